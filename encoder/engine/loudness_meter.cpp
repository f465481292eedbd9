#include "engine/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace nuxa::encoder {
namespace {

// A gating block is 400 ms: four steps of 100 ms.
constexpr std::uint64_t kStepsPerBlock = 4;
// Steps the K-weighting filter is given ahead of a stretch's first block: its 38 Hz high-pass
// forgets where it started within a few tens of milliseconds, to below the last bit of a double
// in half a second.
constexpr std::uint64_t kSettlingSteps = 5;

// 100 ms, as libebur128 rounds it: the track's blocks end on multiples of it.
std::uint64_t stepFrames(int rateHz)
{
    return (static_cast<std::uint64_t>(rateHz) + 5) / 10;
}

} // namespace

std::uint64_t LoudnessMeter::feedStart(int rateHz, std::uint64_t ownFrom)
{
    const std::uint64_t step = stepFrames(std::max(rateHz, 1));
    const std::uint64_t ahead = (kStepsPerBlock + kSettlingSteps) * step;
    return ownFrom > ahead ? (ownFrom - ahead) / step * step : 0;
}

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State()
    {
        if (meter)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int rateHz, TrackStretch own) : channels_(channels), own_(own)
{
    if (channels < 1 || rateHz < 1) {
        failed_ = true;
        return;
    }
    blockStep_ = stepFrames(rateHz);
    feedFrom_ = feedStart(rateHz, own.from);
    position_ = feedFrom_;
    state_ = std::make_unique<State>();
    // Only the momentary mode: the blocks are taken here, one at each 100 ms step, and counted
    // where a stretch can merge them.
    state_->meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rateHz), EBUR128_MODE_M);
    failed_ = state_->meter == nullptr;
    if (!failed_ && channels == 1)
        failed_ = ebur128_set_channel(state_->meter, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(std::uint64_t at, const float* samples, std::size_t frames)
{
    const std::size_t channels = static_cast<std::size_t>(std::max(channels_, 1));
    if (at < position_) {
        const std::uint64_t skip = std::min<std::uint64_t>(position_ - at, frames);
        samples += skip * channels;
        frames -= static_cast<std::size_t>(skip);
        at += skip;
    }
    if (failed_ || frames == 0 || complete())
        return;
    if (at != position_) {
        failed_ = true; // a gap: no figure rather than a wrong one
        return;
    }
    frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, own_.to - position_));
    // The peak of the stretch's own samples.
    if (position_ + frames > own_.from) {
        const std::uint64_t before = own_.from > position_ ? own_.from - position_ : 0;
        keepPeak(samples + before * channels, frames - static_cast<std::size_t>(before));
    }
    filter(samples, frames);
}

// Fed a 100 ms step at a time: at the end of each, from the fourth on, the last 400 ms are a
// block of the track's, counted where it ends inside the stretch.
void LoudnessMeter::filter(const float* samples, std::size_t frames)
{
    const std::size_t channels = static_cast<std::size_t>(channels_);
    while (frames > 0) {
        const std::uint64_t stepEnd = (position_ / blockStep_ + 1) * blockStep_;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, stepEnd - position_));
        if (ebur128_add_frames_float(state_->meter, samples, count) != EBUR128_SUCCESS) {
            failed_ = true;
            return;
        }
        position_ += count;
        samples += count * channels;
        frames -= count;
        if (position_ != stepEnd || position_ < feedFrom_ + kStepsPerBlock * blockStep_ || position_ <= own_.from)
            continue;
        double lufs = 0;
        if (ebur128_loudness_momentary(state_->meter, &lufs) != EBUR128_SUCCESS) {
            failed_ = true;
            return;
        }
        if (std::isfinite(lufs))
            blocks_.addBlock(energyOfLoudness(lufs));
    }
}

void LoudnessMeter::keepPeak(const float* samples, std::size_t frames)
{
    float peak = 0;
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    blocks_.addPeak(peak);
}

std::optional<ReplayGain> LoudnessMeter::replayGain() const
{
    if (failed_)
        return std::nullopt;
    return replayGainOf(blocks_);
}

std::optional<ReplayGain> replayGainOf(const LoudnessBlocks& track)
{
    return replayGainFromLoudness(track.integratedLufs(), track.peak());
}

} // namespace nuxa::encoder
