// The loudness measured in pieces, as a parallel encode measures it, against one meter.
#include "engine/loudness_meter.h"

#include <gtest/gtest.h>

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

struct PieceCase {
    int channels;
    int rate;
    int samplesPerFrame;
    int threads;
};

TEST(LoudnessMeter, PiecesMergedMeasureWhatOneMeterDoes)
{
    for (const PieceCase& c : {PieceCase{2, 44100, 1152, 3}, PieceCase{1, 48000, 1152, 4},
                               PieceCase{2, 22050, 576, 2}, PieceCase{2, 11025, 576, 5}}) {
        const std::vector<float> samples = swingingNoise(c.channels, c.rate, 23.0);
        const std::uint64_t frames = samples.size() / std::size_t(c.channels);
        const std::vector<EncodeChunk> chunks = planChunks(frames, c.samplesPerFrame, c.threads, 64, 80);
        ASSERT_EQ(chunks.size(), std::size_t(c.threads));

        LoudnessMeter whole(c.channels, c.rate);
        whole.add(samples.data(), frames);
        const auto one = LoudnessMeter::replayGain({&whole});
        ASSERT_TRUE(one);

        // Each piece reads from its warm-up to past its end, in reads of a few frames.
        const auto meters = loudnessMetersFor(chunks, c.samplesPerFrame, c.channels, c.rate);
        std::vector<const LoudnessMeter*> parts;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const std::uint64_t spf = std::uint64_t(c.samplesPerFrame);
            std::uint64_t end = frames;
            if (chunks[k].keptFrames > 0)
                end = chunks[k].firstSample + (chunks[k].warmupFrames + chunks[k].keptFrames + 16) * spf;
            for (std::uint64_t at = chunks[k].firstSample; at < end; at += 8 * spf) {
                const std::uint64_t n = std::min<std::uint64_t>(8 * spf, end - at);
                meters[k]->add(samples.data() + at * std::size_t(c.channels), n);
            }
            parts.push_back(meters[k].get());
        }
        const auto merged = LoudnessMeter::replayGain(parts);
        ASSERT_TRUE(merged);
        EXPECT_NEAR(merged->gainDb, one->gainDb, 0.01) << c.rate << " Hz, " << c.threads << " pieces";
        EXPECT_DOUBLE_EQ(merged->peak, one->peak);
    }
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
    EXPECT_NEAR(LoudnessMeter::replayGain({&one})->gainDb, LoudnessMeter::replayGain({&two})->gainDb, 0.01);
}

TEST(LoudnessMeter, SilenceAndTooShortHaveNoGain)
{
    const std::vector<float> silence(2 * 44100 * 2, 0.0f);
    LoudnessMeter quiet(2, 44100);
    quiet.add(silence.data(), 44100 * 2);
    EXPECT_FALSE(LoudnessMeter::replayGain({&quiet}));
    const std::vector<float> blip = swingingNoise(2, 44100, 0.2);
    LoudnessMeter shortOne(2, 44100);
    shortOne.add(blip.data(), blip.size() / 2);
    EXPECT_FALSE(LoudnessMeter::replayGain({&shortOne})) << "shorter than one 400 ms block";
    LoudnessMeter broken(0, 44100);
    EXPECT_FALSE(LoudnessMeter::replayGain({&broken}));
}

} // namespace
