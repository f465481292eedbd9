#pragma once

#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/segment_encoder.h"
#include "logic/loudness_blocks.h"
#include "logic/segment_samples.h"
#include "logic/stream_join.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace nuxa::encoder {

// One segment of a parallel encode, from the moment it is queued to its place in the stream.
struct Segment {
    std::size_t index = 0;
    SegmentSpan span;
    std::uint64_t samplesFrom = 0;    // the first sample frame it needs: its encoder's, or its meter's
    std::uint64_t samplesTo = 0;      // and one past its last
    TrackStretch own;                 // from where it takes over to where the next one does
    SegmentSamples samples;           // held from samplesFrom on, where the calling thread reads them
    std::atomic<std::size_t> samplesArrived{0};
    bool holdsSamples = false;        // until its join with the segment before it is settled
    std::unique_ptr<LameEncoder> owned;
    LameEncoder* encoder = nullptr;
    SegmentOutput out;
    NumberedFrames numbered;          // its MP3 frames, by their number in the stream
    std::optional<LoudnessBlocks> loudness; // its own stretch's, measured by its worker
    std::atomic<bool> done{false};
};

} // namespace nuxa::encoder
