#include "logic/wav_layout.h"

#include <cstring>

namespace nuxa::encoder {
namespace {

std::uint32_t little32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint64_t little64(const std::uint8_t* p)
{
    return std::uint64_t(little32(p)) | (std::uint64_t(little32(p + 4)) << 32);
}

unsigned little16(const std::uint8_t* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

} // namespace

std::optional<std::uint64_t> WavLayout::declaredFrames() const
{
    if (!dataBytes || blockAlign <= 0)
        return std::nullopt;
    return *dataBytes / std::uint64_t(blockAlign);
}

std::optional<WavLayout> readWavLayout(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavLayout layout;
    if (std::memcmp(bytes, "RF64", 4) == 0)
        layout.rf64 = true;
    else if (std::memcmp(bytes, "RIFF", 4) != 0)
        return std::nullopt;

    std::optional<std::uint64_t> ds64DataBytes;
    bool haveFormat = false;
    std::size_t offset = 12;
    while (offset + 8 <= size) {
        const std::uint8_t* chunk = bytes + offset;
        const std::uint32_t chunkSize = little32(chunk + 4);
        const std::size_t body = offset + 8;
        if (std::memcmp(chunk, "ds64", 4) == 0 && chunkSize >= 24 && body + 24 <= size) {
            ds64DataBytes = little64(bytes + body + 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16 && body + 16 <= size) {
            layout.formatTag = int(little16(bytes + body));
            layout.channels = int(little16(bytes + body + 2));
            layout.blockAlign = int(little16(bytes + body + 12));
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            layout.dataOffset = body;
            if (layout.rf64 && chunkSize == 0xFFFFFFFFu)
                layout.dataBytes = ds64DataBytes;
            else if (chunkSize != 0 && chunkSize != 0xFFFFFFFFu)
                layout.dataBytes = chunkSize; // 0 and all ones are what streaming writers leave
            return layout;
        }
        // Chunks are padded to an even length.
        offset = body + std::size_t(chunkSize) + (chunkSize & 1);
    }
    return std::nullopt;
}

} // namespace nuxa::encoder
