#include "logic/wav_layout.h"

#include <algorithm>
#include <cstring>

namespace nuxa::encoder {
namespace {

constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xFFFE;

bool readAll(const ByteReader& readAt, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    return readAt(offset, out, size) == size;
}

void readFormat(const std::uint8_t* body, WavLayout& layout)
{
    layout.formatTag = int(little16(body));
    layout.channels = int(little16(body + 2));
    layout.blockAlign = int(little16(body + 12));
    layout.bitsPerSample = int(little16(body + 14));
}

void takeDataSize(std::uint32_t chunkSize, std::optional<std::uint64_t> ds64DataBytes, WavLayout& layout)
{
    if (layout.rf64 && chunkSize == 0xFFFFFFFFu) {
        layout.dataBytes = ds64DataBytes;
        layout.sizeLeftOpen = !ds64DataBytes;
    } else if (chunkSize == 0 || chunkSize == 0xFFFFFFFFu) {
        layout.sizeLeftOpen = true;
    } else {
        layout.dataBytes = chunkSize;
    }
}

bool printable(const std::uint8_t* id)
{
    return std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool plausibleChunkAt(const ByteReader& readAt, std::uint64_t at, std::uint64_t end)
{
    std::uint8_t head[8];
    return at + 8 <= end && readAll(readAt, at, head, sizeof head) && printable(head) &&
           little32(head + 4) <= end - (at + 8);
}

} // namespace

std::uint64_t nextChunkAt(const ByteReader& readAt, std::uint64_t bodyAt, std::uint64_t size, std::uint64_t end)
{
    const std::uint64_t padded = bodyAt + size + (size & 1);
    if ((size & 1) == 0 || plausibleChunkAt(readAt, padded, end))
        return padded;
    return plausibleChunkAt(readAt, padded - 1, end) ? padded - 1 : padded;
}

int WavLayout::frameBytes() const
{
    const bool plain = formatTag == kFormatPcm || formatTag == kFormatFloat || formatTag == kFormatExtensible;
    if (plain && channels > 0 && bitsPerSample > 0)
        return channels * ((bitsPerSample + 7) / 8);
    return blockAlign;
}

std::optional<std::uint64_t> WavLayout::declaredFrames() const
{
    const int frame = frameBytes();
    if (!dataBytes || frame <= 0)
        return std::nullopt;
    return *dataBytes / std::uint64_t(frame);
}

bool WavLayout::runsPastEnd() const
{
    return fileBytes && dataBytes && dataOffset + *dataBytes > *fileBytes;
}

std::optional<WavLayout> readWavLayout(const ByteReader& readAt, std::uint64_t fileBytes)
{
    std::uint8_t head[12];
    if (!readAll(readAt, 0, head, sizeof head) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavLayout layout;
    layout.fileBytes = fileBytes;
    if (std::memcmp(head, "RF64", 4) == 0)
        layout.rf64 = true;
    else if (std::memcmp(head, "RIFF", 4) != 0)
        return std::nullopt;

    std::optional<std::uint64_t> ds64DataBytes;
    bool haveFormat = false;
    std::uint64_t offset = 12;
    std::uint8_t chunk[8];
    std::uint8_t body[24];
    // Each step moves forward by at least the chunk header, so the walk ends at the file's end;
    // real files hold a handful of chunks before "data", and the bound keeps a file of millions
    // of empty ones from costing as many reads.
    constexpr int kMaxChunks = 4096;
    for (int seen = 0; seen < kMaxChunks && offset + 8 <= fileBytes && readAll(readAt, offset, chunk, sizeof chunk);
         ++seen) {
        const std::uint32_t chunkSize = little32(chunk + 4);
        const std::uint64_t bodyAt = offset + 8;
        if (std::memcmp(chunk, "ds64", 4) == 0 && chunkSize >= 24 && readAll(readAt, bodyAt, body, 24)) {
            ds64DataBytes = little64(body + 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16 && readAll(readAt, bodyAt, body, 16)) {
            readFormat(body, layout);
            layout.formatOffset = bodyAt;
            layout.formatBytes = chunkSize;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            layout.dataOffset = bodyAt;
            takeDataSize(chunkSize, ds64DataBytes, layout);
            return layout;
        }
        offset = nextChunkAt(readAt, bodyAt, chunkSize, fileBytes);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> rf64Head(const std::vector<std::uint8_t>& format, std::uint64_t dataBytes,
                                   std::uint64_t frames)
{
    constexpr std::size_t kDs64Bytes = 28;
    const std::size_t formatChunk = format.size() + (format.size() & 1);
    // "RF64", its size and "WAVE"; ds64's chunk, fmt's, and the data chunk's header.
    std::vector<std::uint8_t> head(12 + (8 + kDs64Bytes) + (8 + formatChunk) + 8);
    std::size_t at = 0;
    const auto text = [&](const char* id) {
        std::memcpy(head.data() + at, id, 4);
        at += 4;
    };
    const auto number = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head[at++] = std::uint8_t(value >> (8 * i));
    };
    text("RF64");
    number(kLargestRiffChunk, 4);
    text("WAVE");
    text("ds64");
    number(kDs64Bytes, 4);
    number(head.size() - 8 + dataBytes, 8);
    number(dataBytes, 8);
    number(frames, 8);
    number(0, 4); // no table of other chunks' sizes
    text("fmt ");
    number(format.size(), 4);
    std::copy(format.begin(), format.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
    at += formatChunk;
    text("data");
    number(kLargestRiffChunk, 4);
    return head;
}

std::optional<WavLayout> readWavLayout(const std::uint8_t* bytes, std::size_t size)
{
    const ByteReader inMemory = memoryReader(bytes, size);
    auto layout = readWavLayout(inMemory, size);
    if (layout)
        layout->fileBytes.reset(); // only the file's start: its end is not known
    return layout;
}

} // namespace nuxa::encoder
