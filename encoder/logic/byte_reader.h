#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nuxa::encoder {

// Reads up to `size` bytes at `offset` into `out`; returns how many it read. The parsers of a
// file's own structures (WAV chunks, tags) take one, so they read a file on disk and bytes in
// memory alike.
using ByteReader = std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// A reader of `size` bytes held in memory, which must outlive it.
ByteReader memoryReader(const std::uint8_t* bytes, std::size_t size);

// Little-endian numbers as RIFF, Ogg and Vorbis comments store them.
inline unsigned little16(const std::uint8_t* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

inline std::uint32_t little32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline std::uint64_t little64(const std::uint8_t* p)
{
    return std::uint64_t(little32(p)) | (std::uint64_t(little32(p + 4)) << 32);
}

} // namespace nuxa::encoder
