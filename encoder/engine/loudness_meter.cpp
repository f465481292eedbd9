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

std::vector<std::unique_ptr<LoudnessMeter>> loudnessMetersFor(const std::vector<EncodeChunk>& chunks,
                                                              int samplesPerFrame, int channels, int rateHz)
{
    // The measure is made of 400 ms blocks, one every 100 ms. A meter whose stretch starts on
    // the whole track's 100 ms grid, fed the 300 ms before it, makes exactly the blocks a
    // single meter would make from there to the end of its stretch: the pieces, merged, measure
    // what one meter over the whole track does. The hop is counted as libebur128 counts it.
    const std::uint64_t hop = (static_cast<std::uint64_t>(rateHz) + 5) / 10;
    const std::uint64_t frame = static_cast<std::uint64_t>(samplesPerFrame);
    std::vector<std::uint64_t> starts; // each piece's stretch, on the grid
    for (const EncodeChunk& chunk : chunks) {
        const std::uint64_t kept = chunk.firstSample + static_cast<std::uint64_t>(chunk.warmupFrames) * frame;
        starts.push_back(hop > 0 ? kept / hop * hop : kept);
    }
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // A piece reads its warm-up, far longer than 300 ms, before its first kept frame.
        const std::uint64_t from = starts[k] > 3 * hop ? starts[k] - 3 * hop : 0;
        const std::uint64_t to = k + 1 < chunks.size() ? starts[k + 1] : std::numeric_limits<std::uint64_t>::max();
        meters.push_back(std::make_unique<LoudnessMeter>(channels, rateHz, chunks[k].firstSample, from, to));
    }
    return meters;
}

} // namespace nuxa::encoder
