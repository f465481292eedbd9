#pragma once

#include "logic/loudness_blocks.h"
#include "logic/replay_gain.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace nuxa::encoder {

// The stretch of a track a meter answers for, in sample frames: its gating blocks are those
// that end inside it, its peak that of its own samples.
struct TrackStretch {
    std::uint64_t from = 0;
    std::uint64_t to = std::numeric_limits<std::uint64_t>::max();
};

// The EBU R128 loudness of a track or of a stretch of it, with libebur128's K-weighting. A
// stretch is measured on its own as the whole track's meter would measure it: the meter starts
// far enough before it, on the track's 100 ms grid, for the filter to settle and the first block
// to be whole. Stretches that together make the track merge into the track's very figure.
class LoudnessMeter {
public:
    // A mono input counts twice, as it sounds from two speakers.
    LoudnessMeter(int channels, int rateHz, TrackStretch own = {});
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The first sample frame a meter of the stretch from `ownFrom` on needs, at that rate.
    static std::uint64_t feedStart(int rateHz, std::uint64_t ownFrom);
    // This meter's: it takes every sample frame from there, in order.
    std::uint64_t feedFrom() const { return feedFrom_; }
    // The track's frames [at, at + frames), interleaved; what lies before feedFrom() or past the
    // stretch is passed over. Frames come in order, with no gap from feedFrom() on.
    void add(std::uint64_t at, const float* samples, std::size_t frames);
    // The next `frames` frames.
    void add(const float* samples, std::size_t frames) { add(position_, samples, frames); }
    // The stretch is measured up to here: nothing more needed.
    bool complete() const { return position_ >= own_.to; }

    bool failed() const { return failed_; }
    const LoudnessBlocks& blocks() const { return blocks_; }

    // The track's ReplayGain, from a meter of the whole track; empty when the meter could not be
    // set up or the track is silent or too short to measure.
    std::optional<ReplayGain> replayGain() const;

private:
    struct State; // libebur128's, whose type cannot be declared ahead
    void filter(const float* samples, std::size_t frames);
    void keepPeak(const float* samples, std::size_t frames);

    std::unique_ptr<State> state_;
    int channels_ = 0;
    std::uint64_t blockStep_ = 1;     // frames in 100 ms, as libebur128 rounds them
    TrackStretch own_;
    std::uint64_t feedFrom_ = 0;
    std::uint64_t position_ = 0;      // the next frame the meter takes
    LoudnessBlocks blocks_;
    bool failed_ = false;
};

// ReplayGain from a whole track's blocks; empty when silent or shorter than one block.
std::optional<ReplayGain> replayGainOf(const LoudnessBlocks& track);

} // namespace nuxa::encoder
