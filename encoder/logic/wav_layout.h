#pragma once

#include "logic/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// What a WAV file's own chunks declare.
struct WavLayout {
    bool rf64 = false;
    int formatTag = 0;                // 1 PCM, 3 float, 0xFFFE extensible, ...
    int channels = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    std::optional<std::uint64_t> dataBytes; // empty when the header leaves the size open
    bool sizeLeftOpen = false;        // "data" declared 0 or all ones, as streaming writers leave it
    std::uint64_t dataOffset = 0;
    std::uint64_t formatOffset = 0;   // the "fmt " chunk's body
    std::uint32_t formatBytes = 0;
    std::optional<std::uint64_t> fileBytes; // known when read from a whole file

    // The sample frames the header promises, when it says how many.
    std::optional<std::uint64_t> declaredFrames() const;
    // Whether the declared "data" chunk ends past the end of the file.
    bool runsPastEnd() const;
    // The bytes of one sample frame, as the format implies: a header's block align can be wrong.
    int frameBytes() const;
};

// Where the chunk after one whose body of `size` bytes starts at `bodyAt` begins, within `end`
// (the file's, or the enclosing chunk's). RIFF pads a chunk of odd size with one byte, whatever
// its value; some writers leave it out. The padded place is taken unless it holds no plausible
// chunk header (four printable characters and a size that fits before `end`) and the unpadded
// one does.
std::uint64_t nextChunkAt(const ByteReader& readAt, std::uint64_t bodyAt, std::uint64_t size, std::uint64_t end);

// Walks "RIFF"/"RF64" ... "WAVE" chunk by chunk up to the "data" chunk, wherever it lies.
// Empty for anything else, when the "fmt " or "data" chunk is missing, or behind more than
// 4096 other chunks.
std::optional<WavLayout> readWavLayout(const ByteReader& readAt, std::uint64_t fileBytes);

// The same over a file's first bytes, when only those are at hand.
std::optional<WavLayout> readWavLayout(const std::uint8_t* bytes, std::size_t size);

// The most a RIFF chunk's 32-bit size can say; a reader that trusts it stops there.
inline constexpr std::uint64_t kLargestRiffChunk = 0xFFFFFFFFu;

// The head of an RF64 file whose "fmt " chunk has the body `format` and whose "data" chunk holds
// `dataBytes` (its 64-bit size in "ds64"), ending where the samples start: put before a WAV's
// samples, it tells a reader of RF64 a length a RIFF size cannot hold.
std::vector<std::uint8_t> rf64Head(const std::vector<std::uint8_t>& format, std::uint64_t dataBytes,
                                   std::uint64_t frames);

} // namespace nuxa::encoder
