#pragma once

#include "logic/replay_gain.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// The EBU R128 loudness of a stretch of the input, as libebur128 measures it. A parallel
// encode gives each piece its own meter; the pieces' measures merge into the whole track's.
class LoudnessMeter {
public:
    // Measures the input's frames in [from, to); the samples given to add() start at frame `at`.
    // A mono input counts twice, as it sounds from two speakers.
    LoudnessMeter(int channels, int rateHz, std::uint64_t at = 0, std::uint64_t from = 0,
                  std::uint64_t to = std::numeric_limits<std::uint64_t>::max());
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The next `frames` frames, interleaved; what lies outside the stretch is passed over.
    void add(const float* samples, std::size_t frames);

    // The whole track's ReplayGain from the meters of all its parts; empty when a meter could
    // not be set up or the track is silent or too short to measure.
    static std::optional<ReplayGain> replayGain(const std::vector<const LoudnessMeter*>& parts);

private:
    struct State; // libebur128's, whose type cannot be declared ahead
    std::unique_ptr<State> state_;
    int channels_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    bool failed_ = false;
};

} // namespace nuxa::encoder
