// The loudness meter behind the ReplayGain: mono as two speakers, silence and short inputs.
#include "engine/loudness_meter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <random>

namespace {

using namespace nuxa::encoder;

// Noise whose level swings by 20 dB every few seconds: a gating measure sees the difference
// wherever a block is lost or counted twice.
std::vector<float> swingingNoise(int channels, int rate, double seconds)
{
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double level = std::pow(10.0, -std::fabs(std::sin(double(i) / rate)) * 1.0);
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(level) * noise(random);
    }
    return out;
}

TEST(LoudnessMeter, MonoCountsAsItSoundsFromTwoSpeakers)
{
    const std::vector<float> mono = swingingNoise(1, 44100, 5.0);
    std::vector<float> stereo;
    for (float v : mono)
        stereo.insert(stereo.end(), {v, v});
    LoudnessMeter one(1, 44100);
    one.add(mono.data(), mono.size());
    LoudnessMeter two(2, 44100);
    two.add(stereo.data(), mono.size());
    EXPECT_NEAR(one.replayGain()->gainDb, two.replayGain()->gainDb, 0.01);
}

TEST(LoudnessMeter, SilenceAndTooShortHaveNoGain)
{
    const std::vector<float> silence(2 * 44100 * 2, 0.0f);
    LoudnessMeter quiet(2, 44100);
    quiet.add(silence.data(), 44100 * 2);
    EXPECT_FALSE(quiet.replayGain());
    const std::vector<float> blip = swingingNoise(2, 44100, 0.2);
    LoudnessMeter shortOne(2, 44100);
    shortOne.add(blip.data(), blip.size() / 2);
    EXPECT_FALSE(shortOne.replayGain()) << "shorter than one 400 ms block";
    LoudnessMeter broken(0, 44100);
    EXPECT_FALSE(broken.replayGain());
}

TEST(LoudnessMeter, HoldsTheSameRoomWhateverTheLength)
{
    // Blocks of 400 ms every 100 ms: kept one by one, a day-long recording would hold 864,000.
    const std::vector<float> tenSeconds = swingingNoise(2, 44100, 10.0);
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    LoudnessMeter meter(2, 44100);
    for (int k = 0; k < 6; ++k)
        meter.add(tenSeconds.data(), tenSeconds.size() / 2);
    const std::size_t before = heapInUse();
    for (int k = 0; k < 54; ++k)
        meter.add(tenSeconds.data(), tenSeconds.size() / 2);
    const std::size_t after = heapInUse();
    EXPECT_LT(after, before + 16 * 1024) << before << " bytes in use after a minute, " << after << " after ten";
    ASSERT_TRUE(meter.replayGain());
}

} // namespace
