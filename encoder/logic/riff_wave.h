#pragma once

#include <cstdint>
#include <vector>

namespace nuxa::encoder {

// What the RIFF/WAVE wrapper around an MP3 stream says about it.
struct Mp3WaveFormat {
    int channels = 2;
    int sampleRateHz = 44100;
    std::uint32_t averageBytesPerSecond = 0;
    int blockSize = 0;                // a typical frame's size in bytes
    int codecDelay = 0;               // samples the decoder drops at the start
    std::uint32_t sampleCount = 0;    // per channel, after the delay and padding are cut off
    std::uint32_t dataBytes = 0;      // the MP3 stream, Info frame included
    std::uint32_t trailingBytes = 0;  // whole chunks after the data chunk (an "id3 " one)
};

// The bytes in front of the stream: "RIFF", "fmt " (format 0x0055 with the MPEG layer III
// fields), "fact" and the "data" chunk header. A stream of odd length takes one pad byte
// after it, which the RIFF size counts, as it counts the chunks after that.
std::vector<std::uint8_t> mp3WaveHeader(const Mp3WaveFormat& format);

// The header's size does not depend on the values, so the stream's place is known up front.
constexpr std::size_t kMp3WaveHeaderBytes = 12 + 8 + 30 + 8 + 4 + 8;

// The largest stream that fits in one RIFF file.
constexpr std::uint64_t kMaxMp3WaveDataBytes = 0xFFFFFFFFull - (kMp3WaveHeaderBytes - 8) - 1;

// The real average rate: for VBR the maximum would make players misjudge the duration.
std::uint32_t averageBytesPerSecond(std::uint64_t streamBytes, std::uint64_t sampleCount, int sampleRateHz);

} // namespace nuxa::encoder
