#pragma once

#include "engine/temp_output.h"
#include "logic/mp3_frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The MP3 stream as it goes into the output: behind a RIFF/WAVE header for -riff wave, and
// led by an Info frame that holds its place until the stream is complete.
class Mp3Stream {
public:
    Mp3Stream(TempOutput& output, bool riff) : output_(output), riff_(riff) {}

    // `ownInfoFrame` empty: the first frame the library hands over is its own placeholder.
    // Otherwise that frame is written first and later filled in by finish().
    bool begin(std::vector<std::uint8_t> ownInfoFrame);

    // Library output, in stream order.
    bool append(const std::uint8_t* data, std::size_t size);
    bool append(const std::vector<std::uint8_t>& bytes) { return append(bytes.data(), bytes.size()); }

    // Why append() failed, in words for the user.
    std::string failure() const;

    std::uint32_t audioFrames() const { return static_cast<std::uint32_t>(frames_.bitrates().size()); }

    struct Ending {
        std::vector<std::uint8_t> libraryInfoFrame; // empty: fill in our own
        bool rewrite = false;         // fill in the library's frame from the frames written
        int encoderDelay = 0;
        int encoderPadding = -1;      // -1: what the frame count leaves after `samples`
        std::uint64_t samples = 0;
        int channels = 2;
    };
    // Puts the final Info frame in place, and the RIFF/WAVE header in front.
    bool finish(Ending ending, std::string& error);

    // The stream's length in samples per channel once the decoder drops delay and padding.
    std::uint64_t samples() const { return samples_; }

private:
    bool passToScanner(const std::uint8_t* data, std::size_t size);

    TempOutput& output_;
    bool riff_;
    std::vector<std::uint8_t> ownInfoFrame_;
    std::vector<std::uint8_t> head_;   // the library placeholder's first bytes
    std::uint64_t skip_ = 0;           // placeholder bytes not yet passed over
    bool skipKnown_ = false;
    std::uint64_t infoBytes_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t samples_ = 0;
    FrameScanner frames_;
};

} // namespace nuxa::encoder
