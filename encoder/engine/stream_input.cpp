/*
 * Delivers an AudioSource's frames at the output rate, in order and only once. open records both
 * rates and the rounded output length, and creates a soxr resampler only when the rates differ.
 * read then takes frames either straight from the input through readInput or through convert.
 * convert buffers input blocks in pending_ and feeds soxr until it has flushed it. consumed_
 * counts input frames and delivered_ counts output frames, and together they bound every read to
 * the known lengths. A failure is kept in problem_ and reported as -1.
 */
#include "engine/stream_input.h"

#include "logic/error_text.h"
#include "logic/rate_conversion.h"
#include "logic/segment_samples.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

namespace nuxa::encoder {
namespace {

// Input frames handed to the resampler per call.
constexpr std::size_t kInputBlock = 4096;

} // namespace

Result<std::unique_ptr<StreamInput>> StreamInput::open(AudioSource& input, int outputRateHz)
{
    std::unique_ptr<StreamInput> stream(new StreamInput(input));
    stream->channels_ = input.channels();
    stream->inputRate_ = input.sampleRateHz();
    stream->outputRate_ = outputRateHz;
    stream->frames_ = resampledLength(input.frames(), input.sampleRateHz(), outputRateHz);
    // Returning here leaves resampler_ null, so reads take the direct path and the 16-bit read
    // stays possible.
    if (outputRateHz == input.sampleRateHz())
        return stream;
    // High quality (20-bit, linear phase): far below what MP3 itself adds, at a few per cent
    // of the encoder's time.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t failure = nullptr;
    // With no I/O spec, soxr works on interleaved 32-bit floats, which matches the float buffers
    // read and convert pass it.
    stream->resampler_ = soxr_create(input.sampleRateHz(), outputRateHz, static_cast<unsigned>(stream->channels_),
                                     &failure, nullptr, &quality, nullptr);
    if (!stream->resampler_)
        return Problem{Failure::RateConversion, {}, 0, {soxr_strerror(failure)}};
    return stream;
}

StreamInput::~StreamInput()
{
    if (resampler_)
        soxr_delete(resampler_);
}

// Returning -1 lets each caller write `return fail(...)` in one step.
long long StreamInput::fail(Problem why)
{
    problem_ = std::move(why);
    return -1;
}

std::string StreamInput::error() const
{
    Problem unnamed = problem_;
    unnamed.file.clear();
    return describe(unnamed);
}

template <typename Sample>
long long StreamInput::readInput(Sample* out, std::size_t count)
{
    // When the length is known, the request is capped at the input frames left. For example, 10000
    // frames with 9000 consumed and a request of 4096 give 1000. When the length is unknown, only
    // the request bounds the read.
    const std::uint64_t left = lengthKnown() ? input_.frames() - consumed_ : count;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    if (wanted == 0)
        return 0;
    const long long got = input_.read(out, wanted);
    if (got < 0)
        return fail(Problem{Failure::InputUnreadable, input_.path()});
    // Short of its length: a file cut before it was opened is encoded as far as it goes, one cut
    // while it is read is not the file the encode began on.
    if (got == 0 && lengthKnown()) {
        // An input that stops short of its header's length is an error only if the file shrank
        // after it was opened. Otherwise the stream simply ends there, with endedEarly_ set.
        if (input_.shrankSinceOpened())
            return fail(Problem{Failure::InputEndsEarly, input_.path()});
        endedEarly_ = true;
    }
    consumed_ += static_cast<std::uint64_t>(got);
    return got;
}

long long StreamInput::read(float* out, std::size_t count)
{
    // This cap keeps the stream at exactly frames_. For example, frames_ 441000 with 440000
    // delivered turns a request of 4096 into 1000.
    if (lengthKnown())
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - delivered_));
    std::size_t done = 0;
    // Each call may give fewer frames than asked, so the loop keeps reading until the count is met
    // or a call returns 0, which marks the end.
    while (done < count) {
        const long long got = resampler_ ? convert(out + done * static_cast<std::size_t>(channels_), count - done)
                                         : readInput(out + done * static_cast<std::size_t>(channels_), count - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // The converter may stop a sample short of the rounded length: the rest is silence.
    if (done < count && lengthKnown() && !endedEarly_ && consumed_ == input_.frames() && flushed_) {
        std::fill(out + done * static_cast<std::size_t>(channels_), out + count * static_cast<std::size_t>(channels_),
                  0.0f);
        done = count;
    }
    delivered_ += done;
    // The observer runs after padding, so it sees exactly the frames returned.
    if (observer_ && done > 0)
        observer_(out, done);
    return static_cast<long long>(done);
}

long long StreamInput::read(std::int16_t* out, std::size_t count)
{
    // Resampled or non-16-bit samples are not exact multiples of 1/32768, so this path refuses
    // them.
    if (!sixteenBit())
        return fail(Problem{Failure::InputNotSixteenBit, input_.path()});
    const std::size_t width = static_cast<std::size_t>(channels_);
    if (lengthKnown())
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - delivered_));
    std::size_t done = 0;
    while (done < count) {
        const long long got = readInput(out + done * width, count - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    delivered_ += done;
    if (observer_ && done > 0) {
        // widened_ is reused from call to call. The observer always gets floats, whichever read
        // was used.
        widened_.resize(done * width);
        widenSixteenBit(out, done * width, widened_.data());
        observer_(widened_.data(), done);
    }
    return static_cast<long long>(done);
}

// Up to `count` converted frames; 0 once the converter has nothing more to give.
long long StreamInput::convert(float* out, std::size_t count)
{
    const std::size_t width = static_cast<std::size_t>(channels_);
    for (;;) {
        // A new block is read only once soxr has taken all of the last one, and never after the
        // flush. The vector is first sized to a full block, then cut down to the frames that
        // arrived.
        if (pendingFrom_ * width == pending_.size() && !flushed_) {
            pending_.resize(kInputBlock * width);
            pendingFrom_ = 0;
            const long long got = readInput(pending_.data(), kInputBlock);
            if (got < 0)
                return -1;
            pending_.resize(static_cast<std::size_t>(got) * width);
        }
        const std::size_t available = pending_.size() / width - pendingFrom_;
        // With no input left, a null input pointer tells soxr the input has ended, so it gives out
        // the samples it still holds.
        const bool end = available == 0;
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t failure = soxr_process(resampler_, end ? nullptr : pending_.data() + pendingFrom_ * width,
                                                  available, &used, out, count, &made);
        if (failure)
            return fail(Problem{Failure::RateConversion, input_.path(), 0, {failure}});
        pendingFrom_ += used;
        if (end)
            flushed_ = true;
        // soxr may take input without giving output yet, so the loop feeds it more. Once it has
        // been flushed, a result of 0 means the stream is over.
        if (made > 0 || flushed_)
            return static_cast<long long>(made);
    }
}

} // namespace nuxa::encoder
