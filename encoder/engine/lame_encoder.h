#pragma once

#include "logic/error_text.h"
#include "logic/info_tag.h"
#include "logic/switches.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct lame_global_struct;

namespace nuxa::encoder {

struct InputFormat {
    int channels = 2;                 // 1 or 2, after any downmix
    int sampleRateHz = 44100;         // what the library is given
    std::optional<std::uint64_t> frames; // none where the input's length cannot be told
    int sourceRateHz = 0;             // the file's own rate when converted before; 0: the same
};

// One libmp3lame instance, set up from the switches with every setter's result checked.
class LameEncoder {
public:
    // lame_init_params fills tables shared by all instances: call this from one thread at a time.
    static Result<std::unique_ptr<LameEncoder>> create(const EncoderSettings& settings, const InputFormat& input,
                                                       bool writeInfoTag);
    ~LameEncoder();

    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;

    // Things the library changed from what was asked, in words for the user.
    const std::vector<std::string>& warnings() const { return warnings_; }

    int outputRateHz() const;
    int outputChannels() const;
    int bitrateKbps() const;
    int encoderDelay() const;
    int encoderPadding() const;
    int framesEncoded() const;
    int estimatedFrames() const;
    int samplesPerFrame() const;
    bool resamples() const;
    // Whether the library itself puts an Info frame at the stream's start.
    bool writesInfoFrame() const;
    // For an Info frame of our own, as the library would describe this stream.
    InfoFrameFields infoFrameFields() const;

    // Each returns the bytes of MP3 stream now complete, or a negative library code.
    int encode(const float* samples, int frames, std::vector<std::uint8_t>& out);
    int flush(std::vector<std::uint8_t>& out);
    // Completes the frames encoded so far and empties the bit reservoir, keeping the state of
    // the signal analysis: the next frame does not lean on any earlier one.
    int flushNoGap(std::vector<std::uint8_t>& out);
    // The final Info frame, to be written over the placeholder at the stream's start.
    std::vector<std::uint8_t> infoFrame();

private:
    LameEncoder() = default;
    std::uint8_t* scratchOf(std::size_t bytes);
    // Copies the `made` bytes of the last call into `out` (nothing for an error) and returns `made`.
    int handOver(int made, std::vector<std::uint8_t>& out) const;

    lame_global_struct* lame_ = nullptr;
    int inputChannels_ = 2;
    int inputRate_ = 0;
    int sourceRate_ = 0;
    bool writeInfoTag_ = false;
    std::vector<std::string> warnings_;
    // The library writes each call's frames here first: grown when needed, never shrunk, so a
    // call costs a copy of what it made rather than the clearing of the largest it could make.
    std::vector<std::uint8_t> scratch_;
};

// What a negative code from encode() or a flush means.
Problem encodeProblem(int code);
// The same in words, for the segment pipeline, which hands reasons over as text.
std::string encodeErrorText(int code);

} // namespace nuxa::encoder
