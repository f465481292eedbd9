// The loudness meter behind the ReplayGain: mono as two speakers, silence and short inputs, the
// figure libebur128's own meter gives, and a track measured in stretches on many threads.
#include "encoder_support.h"

#include "engine/encode_run.h"
#include "engine/loudness_meter.h"
#include "logic/switches.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <malloc.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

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

// What libebur128's own meter says of the whole track, as one meter in order measured it
// before the track was measured in stretches: integrated loudness and sample peak.
struct Reference {
    double lufs = 0;
    double peak = 0;
};

Reference libebur128Says(const std::vector<float>& samples, int channels, int rate)
{
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
    EXPECT_TRUE(meter);
    if (channels == 1)
        ebur128_set_channel(meter, 0, EBUR128_DUAL_MONO);
    ebur128_add_frames_float(meter, samples.data(), samples.size() / static_cast<std::size_t>(channels));
    Reference said;
    ebur128_loudness_global(meter, &said.lufs);
    for (int c = 0; c < channels; ++c) {
        double peak = 0;
        ebur128_sample_peak(meter, static_cast<unsigned>(c), &peak);
        said.peak = std::max(said.peak, peak);
    }
    ebur128_destroy(&meter);
    return said;
}

struct Signal {
    const char* name;
    int channels;
    int rate;
    double level;      // times swingingNoise's
};

void PrintTo(const Signal& s, std::ostream* os)
{
    *os << s.name;
}

class Signals : public ::testing::TestWithParam<Signal> {
protected:
    std::vector<float> samples() const
    {
        std::vector<float> out = swingingNoise(GetParam().channels, GetParam().rate, 23.7);
        for (float& v : out)
            v = static_cast<float>(v * GetParam().level);
        return out;
    }
};

TEST_P(Signals, OneMeterGivesLibebur128sFigure)
{
    const Signal& s = GetParam();
    const std::vector<float> track = samples();
    LoudnessMeter meter(s.channels, s.rate);
    meter.add(track.data(), track.size() / static_cast<std::size_t>(s.channels));
    const Reference said = libebur128Says(track, s.channels, s.rate);
    EXPECT_NEAR(meter.blocks().integratedLufs(), said.lufs, 1e-9);
    EXPECT_EQ(meter.blocks().peak(), said.peak);
}

// Cut anywhere, however short the stretches and wherever the 100 ms grid falls, the stretches
// count every block of the whole track once, in its own step, and find its peak.
TEST_P(Signals, StretchesMergeIntoTheWholeTracksBlocks)
{
    const Signal& s = GetParam();
    const std::vector<float> track = samples();
    const std::size_t channels = static_cast<std::size_t>(s.channels);
    const std::uint64_t frames = track.size() / channels;
    LoudnessMeter whole(s.channels, s.rate);
    whole.add(track.data(), frames);
    const std::vector<std::vector<double>> cuts = {
        {0.5}, {10.0}, {0.05, 0.3, 1.0, 1.05, 7.77, 12.5, 20.0}, {3.3, 6.6, 9.9, 13.2, 16.5, 19.8, 23.1}};
    for (const std::vector<double>& seconds : cuts) {
        std::vector<std::uint64_t> at = {0};
        for (double t : seconds)
            at.push_back(static_cast<std::uint64_t>(t * s.rate) + 7);
        at.push_back(frames);
        LoudnessBlocks merged;
        for (std::size_t k = 0; k + 1 < at.size(); ++k) {
            TrackStretch own{at[k], k + 2 == at.size() ? TrackStretch().to : at[k + 1]};
            LoudnessMeter part(s.channels, s.rate, own);
            // Fed from where it asks to a little past its stretch, in pieces of odd lengths.
            const std::uint64_t end = std::min(frames, std::min(own.to, frames) + 5000);
            for (std::uint64_t from = part.feedFrom(); from < end;) {
                const std::uint64_t count = std::min<std::uint64_t>(1237, end - from);
                part.add(from, track.data() + from * channels, count);
                from += count;
            }
            ASSERT_FALSE(part.failed());
            merged.merge(part.blocks());
        }
        EXPECT_EQ(merged.blocks(), whole.blocks().blocks()) << seconds.size() + 1 << " stretches";
        EXPECT_TRUE(merged == whole.blocks()) << seconds.size() + 1 << " stretches";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Signals,
                         ::testing::Values(Signal{"stereo_44k", 2, 44100, 1.0}, Signal{"mono_44k", 1, 44100, 1.0},
                                           Signal{"quiet_48k", 2, 48000, 0.003}, Signal{"loud_48k", 2, 48000, 9.0},
                                           Signal{"mono_11k", 1, 11025, 1.0}, Signal{"stereo_8k", 2, 8000, 0.5}));

TEST(LoudnessMeter, AGapInWhatItIsFedGivesNoFigureRatherThanAWrongOne)
{
    const std::vector<float> track = swingingNoise(2, 44100, 3.0);
    LoudnessMeter meter(2, 44100);
    meter.add(0, track.data(), 44100);
    meter.add(44100 + 10, track.data() + 2 * (44100 + 10), 44100);
    EXPECT_TRUE(meter.failed());
    EXPECT_FALSE(meter.replayGain());
}

// The whole encoder, its segments cut short so that even a few seconds make many of them: the
// ReplayGain it writes is the figure libebur128 gives for the stream it encoded, on any number
// of threads, resampled or not, read by the workers or handed to them.
struct RunCase {
    const char* name;
    int channels;
    int rate;
    double level;
    const char* switches;
    int streamRate;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackLoudness : public ::testing::TestWithParam<RunCase> {};

double writtenGain(const std::string& mp3)
{
    const RunResult r = run({MUTAGEN_PYTHON, "-c",
                             "import sys\nfrom mutagen.id3 import ID3\n"
                             "print(ID3(sys.argv[1])['TXXX:REPLAYGAIN_TRACK_GAIN'].text[0].split()[0])",
                             mp3});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? std::stod(r.out) : NAN;
}

TEST_P(TrackLoudness, TheSameFigureOnAnyNumberOfThreads)
{
    const RunCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    std::vector<float> samples = swingingNoise(c.channels, c.rate, 30.0);
    for (float& v : samples)
        v = static_cast<float>(v * c.level);
    SF_INFO info{};
    info.channels = c.channels;
    info.samplerate = c.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / std::size_t(c.channels)));
    sf_close(file);
    const std::vector<float> stream = streamAt(wav, c.streamRate);
    const double expected = kReplayGainReferenceLufs - libebur128Says(stream, c.channels, c.streamRate).lufs;
    for (int threads : {1, 2, 3, 8}) {
        const std::string out = dir.file("out" + std::to_string(threads) + ".mp3");
        std::vector<std::string> args = words(c.switches);
        args.insert(args.end(), {"--threads", std::to_string(threads), wav, out});
        const ParsedCommandLine parsed = parseCommandLine(args);
        ASSERT_TRUE(parsed.settings) << parsed.error;
        EncodeTuning tuning;
        tuning.segmentFrames = 40; // about a second a segment: many joins, and segments in flight
        ASSERT_EQ(runEncoder(*parsed.settings, tuning), 0) << threads << " threads";
        EXPECT_NEAR(writtenGain(out), expected, 0.0051) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrackLoudness,
    ::testing::Values(RunCase{"stereo", 2, 44100, 1.0, "-b 128", 44100}, RunCase{"mono", 1, 44100, 1.0, "-b 64", 44100},
                      RunCase{"quiet", 2, 44100, 0.01, "-v 2", 44100}, RunCase{"loud", 2, 48000, 8.0, "-b 192", 48000},
                      RunCase{"resampled", 2, 44100, 1.0, "-b 128 -d 48", 48000}));

} // namespace
