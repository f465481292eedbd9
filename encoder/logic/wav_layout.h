#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nuxa::encoder {

// What a WAV file's own chunks declare, read from its first bytes.
struct WavLayout {
    bool rf64 = false;
    int formatTag = 0;                // 1 PCM, 3 float, 0xFFFE extensible, ...
    int channels = 0;
    int blockAlign = 0;
    std::optional<std::uint64_t> dataBytes; // empty when the header leaves the size open
    std::uint64_t dataOffset = 0;

    // The sample frames the header promises, when it says how many.
    std::optional<std::uint64_t> declaredFrames() const;
};

// Walks "RIFF"/"RF64" ... "WAVE" up to the "data" chunk. Empty for anything else, or when the
// "fmt " or "data" chunk does not begin within `size` bytes.
std::optional<WavLayout> readWavLayout(const std::uint8_t* bytes, std::size_t size);

} // namespace nuxa::encoder
