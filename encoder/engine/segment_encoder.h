#pragma once

#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/segment_source.h"
#include "logic/chunk_plan.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace nuxa::encoder {

// What a segment's encoder makes: its MP3 bytes, or why it stopped.
struct SegmentOutput {
    std::vector<std::uint8_t> bytes;
    std::string error;                           // empty when it only stopped because the run did
    bool failed = false;
    std::atomic<std::uint64_t> mp3FramesDone{0}; // past its warm-up: the run's progress

    // Stopped, for `why` (empty: only because the run did); false, for the caller to return.
    bool fail(const std::string& why)
    {
        error = why;
        failed = true;
        return false;
    }
};

// The stretch of the stream one segment's encoder reads.
struct SegmentSpan {
    EncodeChunk chunk;
    std::size_t sampleFrames = 0;     // read from chunk.firstSample on
    int overlapMp3Frames = 0;         // encoded past its kept frames, for the join with the next
};

// Feeds the encoder one MP3 frame's worth of sample frames at a time, so its frame counter can
// be stopped exactly where a segment ends. With a loudness meter, the meter sees the samples
// it needs on the way, the ones ahead of the segment first.
class SegmentEncoder {
public:
    SegmentEncoder(LameEncoder& lame, SegmentSource& source, const std::atomic<bool>& stop)
        : lame_(lame), source_(source), stop_(stop), step_(static_cast<std::size_t>(lame.samplesPerFrame()))
    {
    }

    void measure(LoudnessMeter* meter) { meter_ = meter; }

    // With `restart`, the warm-up frames are completed and dropped and the bit reservoir
    // emptied, so the first kept frame needs nothing from before it; without, everything the
    // encoder makes is kept and the join is found later in the bytes.
    bool run(const SegmentSpan& span, bool restart, SegmentOutput& out);

private:
    bool ended() const { return next_ == span_.sampleFrames; }
    void reserve(SegmentOutput& out) const;
    bool measureAhead(SegmentOutput& out);
    bool dropWarmup(int warmup, SegmentOutput& out);
    bool encodeNextFrame(SegmentOutput& out);
    void keepBytes(SegmentOutput& out);

    LameEncoder& lame_;
    SegmentSource& source_;
    const std::atomic<bool>& stop_;
    std::size_t step_;                // sample frames in an MP3 frame
    LoudnessMeter* meter_ = nullptr;
    SegmentSpan span_;
    std::size_t next_ = 0;            // sample frames handed to the encoder
    std::vector<std::uint8_t> piece_;
    bool keepAll_ = false;
};

} // namespace nuxa::encoder
