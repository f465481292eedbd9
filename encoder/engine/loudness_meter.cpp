#include "engine/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>

namespace nuxa::encoder {

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State()
    {
        if (meter)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int rateHz, std::uint64_t at, std::uint64_t from, std::uint64_t to)
    : channels_(channels), position_(at), from_(from), to_(to)
{
    if (channels < 1 || rateHz < 1) {
        failed_ = true;
        return;
    }
    state_ = std::make_unique<State>();
    state_->meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rateHz),
                                 EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    failed_ = state_->meter == nullptr;
    if (!failed_ && channels == 1)
        failed_ = ebur128_set_channel(state_->meter, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* samples, std::size_t frames)
{
    const std::uint64_t begin = std::max(position_, from_);
    const std::uint64_t end = std::min(position_ + frames, to_);
    if (!failed_ && begin < end) {
        const float* first = samples + (begin - position_) * static_cast<std::uint64_t>(channels_);
        if (ebur128_add_frames_float(state_->meter, first, static_cast<std::size_t>(end - begin)) != EBUR128_SUCCESS)
            failed_ = true;
    }
    position_ += frames;
}

std::optional<ReplayGain> LoudnessMeter::replayGain(const std::vector<const LoudnessMeter*>& parts)
{
    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const LoudnessMeter* part : parts) {
        if (!part || part->failed_)
            return std::nullopt;
        states.push_back(part->state_->meter);
        for (int c = 0; c < part->channels_; ++c) {
            double channelPeak = 0;
            if (ebur128_sample_peak(part->state_->meter, static_cast<unsigned>(c), &channelPeak) != EBUR128_SUCCESS)
                return std::nullopt;
            peak = std::max(peak, channelPeak);
        }
    }
    double lufs = 0;
    if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return replayGainFromLoudness(lufs, peak);
}

} // namespace nuxa::encoder
