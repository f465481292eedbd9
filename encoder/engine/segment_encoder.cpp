/*
 * Encodes one segment into MP3 bytes, handing the encoder one MP3 frame's sample frames per call
 * so that its frame count stops exactly at the segment's end. run() reserves the output and feeds
 * the loudness meter what lies before the segment. With a restart it encodes and drops the
 * warm-up. It then encodes until the warm-up, kept and overlap frames are all done, or to the end
 * of the input for the last segment. Every failure or stop goes through out.fail and returns
 * false.
 */
#include "engine/segment_encoder.h"

#include "engine/cancel.h"
#include "logic/error_text.h"
#include "logic/mp3_frame.h"

#include <algorithm>

namespace nuxa::encoder {

bool SegmentEncoder::run(const SegmentSpan& span, bool restart, SegmentOutput& out)
{
    span_ = span;
    next_ = 0;
    reserve(out);
    if (!measureAhead(out))
        return false;
    const int warmup = span.chunk.warmupMp3Frames;
    if (restart && warmup > 0 && !dropWarmup(warmup, out))
        return false;
    keepAll_ = !restart;
    const bool last = span.chunk.keptMp3Frames == 0;
    // Frames to encode: 4 warm-up, 100 kept and 2 overlap give a target of 106.
    const int target = warmup + static_cast<int>(span.chunk.keptMp3Frames) + span.overlapMp3Frames;
    while (last || lame_.framesEncoded() < target) {
        if (!encodeNextFrame(out))
            return false;
        keepBytes(out);
        const int done = lame_.framesEncoded() - warmup;
        // Progress counts only frames past the warm-up, and reads 0 while the warm-up is still
        // being encoded.
        out.mp3FramesDone.store(done > 0 ? static_cast<std::uint64_t>(done) : 0, std::memory_order_relaxed);
        // For a middle segment, running out of samples before the target is a failure; the last
        // segment simply stops there.
        if (ended()) {
            if (!last)
                return out.fail(kInputEndsEarly);
            break;
        }
    }
    // The last segment ends with the full flush and the others with the no-gap one; both report
    // errors as negative counts.
    const int n = last ? lame_.flush(piece_) : lame_.flushNoGap(piece_);
    if (n < 0)
        return out.fail(encodeErrorText(n));
    if (!last && lame_.framesEncoded() != target)
        return out.fail(failureText(Failure::SegmentEnd));
    keepBytes(out);
    return true;
}

// Room for every frame at the largest size the library makes, so the buffer never moves.
void SegmentEncoder::reserve(SegmentOutput& out) const
{
    const std::size_t largest = static_cast<std::size_t>(largestFrameBytes(static_cast<int>(step_), lame_.outputRateHz()));
    // For example, 10000 sample frames at 1152 per frame give 8 frames, plus 2 for the partial
    // frame and the flush, times the largest frame size.
    out.bytes.reserve((span_.sampleFrames / step_ + 2) * largest);
}

// What the meter needs from before the segment: the warm-up of its filter, and its first block.
bool SegmentEncoder::measureAhead(SegmentOutput& out)
{
    if (!meter_)
        return true;
    for (std::uint64_t at = meter_->feedFrom(); at < span_.chunk.firstSample;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(step_, span_.chunk.firstSample - at));
        const float* pcm = source_.samplesAt(at, count);
        if (!pcm)
            return out.fail(source_.failure());
        meter_->add(at, pcm, count);
        at += count;
    }
    return true;
}

bool SegmentEncoder::dropWarmup(int warmup, SegmentOutput& out)
{
    while (lame_.framesEncoded() < warmup) {
        if (!encodeNextFrame(out))
            return false;
        if (ended())
            return out.fail(kInputEndsEarly);
    }
    if (lame_.framesEncoded() != warmup || lame_.flushNoGap(piece_) < 0)
        return out.fail(failureText(Failure::SegmentStart));
    piece_.clear();
    return true;
}

bool SegmentEncoder::encodeNextFrame(SegmentOutput& out)
{
    if (stop_.load(std::memory_order_relaxed) || cancelRequested())
        return out.fail("");
    const std::size_t count = std::min(step_, span_.sampleFrames - next_);
    if (count == 0) {
        piece_.clear();
        return true;
    }
    const std::uint64_t at = span_.chunk.firstSample + next_;
    const float* pcm = source_.samplesAt(at, count);
    if (!pcm)
        return out.fail(source_.failure());
    if (meter_ && !meter_->complete())
        meter_->add(at, pcm, count);
    const int n = lame_.encode(pcm, static_cast<int>(count), piece_);
    next_ += count;
    if (n < 0)
        return out.fail(encodeErrorText(n));
    if (keepAll_)
        keepBytes(out);
    return true;
}

void SegmentEncoder::keepBytes(SegmentOutput& out)
{
    out.bytes.insert(out.bytes.end(), piece_.begin(), piece_.end());
    piece_.clear();
}

} // namespace nuxa::encoder
