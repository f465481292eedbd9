/*
 * Wraps bytes held in memory as a ByteReader, so the parsers can read loaded bytes the same way
 * they read a file.
 */
#include "logic/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace nuxa::encoder {

ByteReader memoryReader(const std::uint8_t* bytes, std::size_t size)
{
    // Captures the pointer and size. An offset at or past the end, or a zero count, gives 0, and a
    // read past the end is cut short: size 10, offset 8, count 5 copies 2 bytes.
    return [bytes, size](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        if (offset >= size || count == 0)
            return std::size_t(0);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        std::memcpy(out, bytes + offset, n);
        return n;
    };
}

} // namespace nuxa::encoder
