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

LoudnessMeter::LoudnessMeter(int channels, int rateHz) : channels_(channels)
{
    if (channels < 1 || rateHz < 1) {
        failed_ = true;
        return;
    }
    state_ = std::make_unique<State>();
    // The histogram keeps the same room however long the track: without it every 100 ms block
    // is kept to the end (a megabyte an hour). Its blocks fall in steps of a tenth of a dB, the
    // LAME tag's own step for the gain.
    state_->meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rateHz),
                                 EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
    failed_ = state_->meter == nullptr;
    if (!failed_ && channels == 1)
        failed_ = ebur128_set_channel(state_->meter, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* samples, std::size_t frames)
{
    if (!failed_ && frames > 0 && ebur128_add_frames_float(state_->meter, samples, frames) != EBUR128_SUCCESS)
        failed_ = true;
}

std::optional<ReplayGain> LoudnessMeter::replayGain() const
{
    if (failed_)
        return std::nullopt;
    double peak = 0;
    for (int c = 0; c < channels_; ++c) {
        double channelPeak = 0;
        if (ebur128_sample_peak(state_->meter, static_cast<unsigned>(c), &channelPeak) != EBUR128_SUCCESS)
            return std::nullopt;
        peak = std::max(peak, channelPeak);
    }
    double lufs = 0;
    if (ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS)
        return std::nullopt;
    return replayGainFromLoudness(lufs, peak);
}

} // namespace nuxa::encoder
