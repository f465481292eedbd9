#pragma once

#include "engine/audio_source.h"
#include "logic/error_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct soxr;

namespace nuxa::encoder {

// The input's samples at the rate the MP3 is written, read once, in order: converted with
// libsoxr when the rates differ, so the encoder only ever sees its own rate and every piece
// of the stream can be encoded on its own. The stream is exactly `frames()` long: the input's
// length times the ratio, rounded.
class StreamInput {
public:
    // `input` must outlive this. Without conversion when both rates are equal.
    static Result<std::unique_ptr<StreamInput>> open(AudioSource& input, int outputRateHz);
    ~StreamInput();

    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;

    int channels() const { return channels_; }
    int rateHz() const { return outputRate_; }
    int inputRateHz() const { return inputRate_; }
    bool resamples() const { return resampler_ != nullptr; }
    // Every sample a whole multiple of 1/32768, as a 16-bit file holds them (never converted).
    bool sixteenBit() const { return !resampler_ && input_.sixteenBit(); }
    // The stream's length; 0 where the input's length cannot be told (see AudioSource).
    std::uint64_t frames() const { return frames_; }
    bool lengthKnown() const { return input_.lengthKnown(); }
    std::uint64_t position() const { return delivered_; }
    // The input gave its last frame before the length its header gave: the stream ended there.
    bool endedEarly() const { return endedEarly_; }
    std::uint64_t inputFramesRead() const { return consumed_; }

    // Fills `out` with up to `count` frames (interleaved); fewer only at the stream's end, which
    // comes early where the input ends before the length its header gave (a file cut short, or
    // cut while it is read): see endedEarly(). -1 on a read failure, with the reason in `problem()`.
    long long read(float* out, std::size_t count);
    // The same as 16-bit values, where sixteenBit(): the floats times 32768.
    long long read(std::int16_t* out, std::size_t count);
    const Problem& problem() const { return problem_; }
    // The reason in words without the input's name, for the segment pipeline, which hands
    // reasons over as text and leaves naming the input to the run.
    std::string error() const;

    // Called with every block read, in stream order: a measure of the whole stream (its
    // loudness) sees each sample once, whichever path and however many threads encode it.
    void observe(std::function<void(const float* samples, std::size_t frames)> observer)
    {
        observer_ = std::move(observer);
    }

private:
    StreamInput(AudioSource& input) : input_(input) {}
    template <typename Sample>
    long long readInput(Sample* out, std::size_t count);
    long long convert(float* out, std::size_t count);
    long long fail(Problem why);

    AudioSource& input_;
    soxr* resampler_ = nullptr;
    int channels_ = 2;
    int inputRate_ = 0;
    int outputRate_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t consumed_ = 0;      // input frames read
    std::uint64_t delivered_ = 0;     // output frames handed out
    bool flushed_ = false;            // the resampler has been told the input ended
    bool endedEarly_ = false;
    std::vector<float> pending_;      // input frames not yet taken by the resampler
    std::size_t pendingFrom_ = 0;
    Problem problem_;
    std::function<void(const float*, std::size_t)> observer_;
    std::vector<float> widened_;      // 16-bit samples as the observer sees them
};

} // namespace nuxa::encoder
