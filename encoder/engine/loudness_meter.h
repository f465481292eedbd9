#pragma once

#include "logic/replay_gain.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace nuxa::encoder {

// The EBU R128 loudness of a whole track, as libebur128 measures it, fed in order.
class LoudnessMeter {
public:
    // A mono input counts twice, as it sounds from two speakers.
    LoudnessMeter(int channels, int rateHz);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The next `frames` frames, interleaved.
    void add(const float* samples, std::size_t frames);

    // The track's ReplayGain; empty when the meter could not be set up or the track is silent
    // or too short to measure.
    std::optional<ReplayGain> replayGain() const;

private:
    struct State; // libebur128's, whose type cannot be declared ahead
    std::unique_ptr<State> state_;
    int channels_ = 0;
    bool failed_ = false;
};

} // namespace nuxa::encoder
