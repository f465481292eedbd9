// What reaches the encoder, end to end: inputs at any rate converted before the library, an
// input that ends early refused on every path, and memory that does not grow with the length.
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "engine/segment_reader.h"
#include "engine/segment_source.h"
#include "engine/stream_input.h"
#include "logic/chunk_plan.h"
#include "logic/rate_conversion.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

struct LowRateCase {
    int rate;
    int samples;
    const char* threads;
    int outputKhz = 44; // at most eight times the input's rate: a lower one is refused
};

void PrintTo(const LowRateCase& c, std::ostream* os)
{
    *os << c.samples << " samples at " << c.rate << " Hz, " << c.threads << " threads";
}

class LowRates : public ::testing::TestWithParam<LowRateCase> {};

// Such rates were handed to the library, whose output for one call outgrew the buffer.
TEST_P(LowRates, AreConvertedAndEncodedToTheRoundedLength)
{
    const LowRateCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("lento.wav");
    writeToneWav(wav, {2, c.rate, 0, double(c.samples) / c.rate});
    const int outputRate = c.outputKhz == 44 ? 44100 : c.outputKhz * 1000;
    const RunResult r = runEncoder({"-b", "128", "-m", "j", "-d", std::to_string(c.outputKhz), "--threads", c.threads,
                                    wav, dir.file("o.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Decoded d = decodeWithMpg123(dir.file("o.mp3"), dir.file("o.wav"));
    ASSERT_TRUE(d.ok) << d.errors;
    EXPECT_EQ(d.rate, outputRate);
    EXPECT_EQ(d.frames(), resampledLength(static_cast<std::uint64_t>(c.samples), c.rate, outputRate));
}

INSTANTIATE_TEST_SUITE_P(Table, LowRates,
                         ::testing::Values(LowRateCase{6000, 7, "1", 48}, LowRateCase{5513, 9, "2"},
                                           LowRateCase{4000, 333, "1", 32}, LowRateCase{5513, 701, "3"},
                                           LowRateCase{6000, 8999, "2", 48}, LowRateCase{4000, 12345, "3", 32}),
                         [](const ::testing::TestParamInfo<LowRateCase>& p) {
                             return "hz" + std::to_string(p.param.rate) + "_threads" + p.param.threads;
                         });

class ShrinkingInput : public ::testing::TestWithParam<const char*> {};

// The file is cut short while it is read (the frames it declared no longer there): the run
// fails and leaves nothing, whatever the number of threads.
TEST_P(ShrinkingInput, FailsAndLeavesNoOutput)
{
    TempDir dir;
    const std::string wav = dir.file("menguante.wav");
    writeToneWav(wav, {2, 44100, 0, 120.0}); // longer than the segments read ahead
    const std::string out = dir.file("o.mp3");
    bool cut = false;
    const RunResult r = run({NUXA_ENCODER_EXE, "-b", "128", "-m", "j", "-d", "44", "--threads", GetParam(), wav, out},
                            [&](const std::string& err) {
                                if (!cut && err.find("\rTramas ") != std::string::npos)
                                    cut = ::truncate(wav.c_str(), 44 + 44100 * 4 * 2) == 0;
                                return false;
                            });
    ASSERT_TRUE(cut) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Error: la entrada se acaba antes de lo previsto: \"" + wav + "\".\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Terminado"), std::string::npos);
    EXPECT_FALSE(exists(out));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"menguante.wav"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Threads, ShrinkingInput, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string("threads") + p.param; });

// A WAV of silence of any length that takes no room: the header, then a hole.
void writeSparseWav(const std::string& path, double seconds, int rate = 44100, int subtype = SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | subtype;
    const sf_count_t frames = static_cast<sf_count_t>(seconds * info.samplerate);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    // libsndfile fills in the sizes at the close from what it wrote: one frame at the very end.
    const short last[2] = {0, 0};
    ASSERT_EQ(sf_seek(file, frames - 1, SEEK_SET), frames - 1) << sf_strerror(file);
    ASSERT_EQ(sf_writef_short(file, last, 1), 1);
    ASSERT_EQ(sf_close(file), 0);
}

struct SampleWidthCase {
    const char* name;
    int format;
    int channels;
    bool sixteenBit;
    bool readsAnywhere; // stored as they are: a reader may start at any frame
};

void PrintTo(const SampleWidthCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleWidths : public ::testing::TestWithParam<SampleWidthCase> {};

// A parallel encode holds a 16-bit stream's samples in 16 bits: only sound if every sample read
// from such a file is a whole multiple of 1/32768, whichever container holds it.
TEST_P(SampleWidths, SixteenBitOnlyWhereEverySampleIsAWholeMultipleOfItsStep)
{
    const SampleWidthCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("todos");
    // Every 16-bit value once (the file keeps what its width can), and a little past them.
    std::vector<short> written;
    for (int v = -32768; v <= 32767; ++v)
        for (int k = 0; k < c.channels; ++k)
            written.push_back(static_cast<short>(k % 2 ? -1 - v : v));
    SF_INFO info{};
    info.channels = c.channels;
    info.samplerate = 44100;
    info.format = c.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(written.size()) / c.channels;
    ASSERT_EQ(sf_writef_short(file, written.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);

    std::string error;
    const std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(path), error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->sixteenBit(), c.sixteenBit);
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(input->channels()));
    ASSERT_EQ(input->read(samples.data(), static_cast<std::size_t>(frames)), frames);
    std::set<int> steps;
    bool whole = true;
    for (float sample : samples) {
        const float step = sample * 32768.0f;
        whole = whole && step == std::floor(step) && step >= -32768.0f && step <= 32767.0f;
        steps.insert(static_cast<int>(std::floor(step)));
    }
    if (c.sixteenBit) {
        EXPECT_TRUE(whole);
        const bool eightBit = (c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16;
        EXPECT_EQ(steps.size(), eightBit ? 256u : 65536u) << "every value the file can hold was read";
    }

    // Converted to another rate, the samples are finer whatever the file held.
    for (int rate : {44100, 48000}) {
        const std::unique_ptr<StreamInput> stream = valueOrWhy(StreamInput::open(*input, rate), error);
        ASSERT_TRUE(stream) << error;
        EXPECT_EQ(stream->sixteenBit(), c.sixteenBit && rate == 44100) << rate;
    }

    // Read again as 16-bit values, in uneven blocks: exactly the floats times 32768, the observer
    // shown the same floats; refused where the file holds finer samples.
    const std::unique_ptr<AudioInput> again = valueOrWhy(AudioInput::open(path), error);
    ASSERT_TRUE(again) << error;
    const std::unique_ptr<StreamInput> stream = valueOrWhy(StreamInput::open(*again, 44100), error);
    ASSERT_TRUE(stream) << error;
    std::vector<float> observed;
    stream->observe([&](const float* from, std::size_t count) {
        observed.insert(observed.end(), from, from + count * static_cast<std::size_t>(stream->channels()));
    });
    std::vector<std::int16_t> values(samples.size());
    const std::size_t width = static_cast<std::size_t>(stream->channels());
    std::size_t have = 0;
    for (std::size_t block = 1; have < static_cast<std::size_t>(frames); block = block * 3 + 1) {
        const long long got = stream->read(values.data() + have * width, block);
        if (!c.sixteenBit) {
            EXPECT_EQ(got, -1);
            EXPECT_FALSE(stream->error().empty());
            return;
        }
        ASSERT_GT(got, 0) << stream->error();
        have += static_cast<std::size_t>(got);
    }
    EXPECT_EQ(have, static_cast<std::size_t>(frames));
    EXPECT_EQ(stream->read(values.data(), 1), 0) << "nothing past the end";
    std::size_t differing = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        differing += static_cast<float>(values[i]) != samples[i] * 32768.0f;
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(observed, samples);

    // Another reader of the file, starting here and there: what the reading from the start gave.
    EXPECT_EQ(again->readsAnywhere(), c.readsAnywhere);
    if (!c.readsAnywhere)
        return;
    const std::unique_ptr<AudioInput> elsewhere = valueOrWhy(again->reopen(), error);
    ASSERT_TRUE(elsewhere) << error;
    for (const std::uint64_t from : {std::uint64_t(40000), std::uint64_t(3), std::uint64_t(65535), std::uint64_t(0)}) {
        std::vector<std::int16_t> part(std::min<std::uint64_t>(5000, frames - from) * width);
        ASSERT_TRUE(elsewhere->seek(from)) << from;
        ASSERT_EQ(elsewhere->read(part.data(), part.size() / width), static_cast<long long>(part.size() / width));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), values.begin() + static_cast<std::ptrdiff_t>(from * width)))
            << "from frame " << from;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SampleWidths,
    ::testing::Values(SampleWidthCase{"WAV 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"WAV 16-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, true, true},
                      SampleWidthCase{"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, true, true},
                      SampleWidthCase{"AIFF 8-bit signed", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, true, true},
                      SampleWidthCase{"AIFF 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"Wave64 16-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"CAF 16-bit", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"WAVE_FORMAT_EXTENSIBLE 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"AU 16-bit", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, true, true},
                      SampleWidthCase{"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, true, false},
                      SampleWidthCase{"FLAC 8-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 2, true, false},
                      SampleWidthCase{"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, false, false},
                      SampleWidthCase{"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, false, false},
                      SampleWidthCase{"WAV 16-bit, 3 channels mixed down", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3,
                                      false, false}));

// Segments are appended as they are done: what the encoder holds does not depend on how long
// the input is. (The figures for an 8-hour encode are in the benchmark.)
// Each worker of an encode opens the input again: it must read the file the encode began on,
// however many times it is opened, and not whatever has since been put under its name.
TEST(Reopen, ReadsTheSameFileAndRefusesAnotherInItsPlace)
{
    TempDir dir;
    const std::string path = dir.file("in.wav");
    writeMusicWav(path, 2, 44100, 1.0);
    std::string error;
    const std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(path), error);
    ASSERT_TRUE(input) << error;
    std::vector<std::int16_t> first(2 * 1000);
    ASSERT_EQ(input->read(first.data(), 1000), 1000);
    for (int time = 0; time < 2; ++time) {
        const std::unique_ptr<AudioInput> again = valueOrWhy(input->reopen(), error);
        ASSERT_TRUE(again) << error;
        std::vector<std::int16_t> read(first.size());
        ASSERT_TRUE(again->seek(0));
        ASSERT_EQ(again->read(read.data(), 1000), 1000);
        EXPECT_EQ(read, first) << "opened again, time " << time + 1;
    }

    // The same length and format under the same name, another file.
    const std::string other = dir.file("other.wav");
    writeMusicWav(other, 2, 44100, 1.0);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(valueOrWhy(input->reopen(), error));
    EXPECT_EQ(error, "\"" + path + "\" ha cambiado durante la codificación");
}

// A value no two nearby frames share, for telling where a read came from.
std::int16_t patternAt(std::uint64_t frame, int channel)
{
    return static_cast<std::int16_t>(static_cast<int>((frame * 7919 + std::uint64_t(channel) * 104729) % 65536) - 32768);
}

// A long 16-bit stereo WAV that holds the pattern in the given stretches and silence (a hole) in
// between.
void writePatternWav(const std::string& path, std::uint64_t frames,
                     const std::vector<std::pair<std::uint64_t, std::uint64_t>>& stretches)
{
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    for (const auto& [from, count] : stretches) {
        std::vector<std::int16_t> block(count * 2);
        for (std::uint64_t k = 0; k < count; ++k) {
            block[2 * k] = patternAt(from + k, 0);
            block[2 * k + 1] = patternAt(from + k, 1);
        }
        ASSERT_EQ(sf_seek(file, static_cast<sf_count_t>(from), SEEK_SET), static_cast<sf_count_t>(from));
        ASSERT_EQ(sf_writef_short(file, block.data(), static_cast<sf_count_t>(count)), static_cast<sf_count_t>(count));
    }
    const std::int16_t last[2] = {0, 0};
    ASSERT_EQ(sf_seek(file, static_cast<sf_count_t>(frames - 1), SEEK_SET), static_cast<sf_count_t>(frames - 1));
    ASSERT_EQ(sf_writef_short(file, last, 1), 1);
    ASSERT_EQ(sf_close(file), 0);
}

// A worker's reader, asked for frames in the order a worker asks: each read holds the samples
// of the frames asked for, after a jump forward, on from the last read, and back.
TEST(SegmentReader, ReadsWhatIsAtTheFramesAskedForWhereverTheLastReadEnded)
{
    TempDir dir;
    const std::string wav = dir.file("largo.wav");
    constexpr std::uint64_t kFar = 8354304; // a segment's start three minutes in
    writePatternWav(wav, kFar + 20000, {{0, 5000}, {kFar - 64, 12000}});
    std::string error;
    const std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(wav), error);
    ASSERT_TRUE(input) << error;
    const StreamReader reader = valueOrWhy(openSegmentReader(*input), error);
    ASSERT_TRUE(reader) << error;

    const std::pair<std::uint64_t, std::size_t> reads[] = {
        {0, 4096},          // from the start
        {kFar, 4096},       // a jump forward
        {kFar + 4096, 512}, // on from there
        {kFar - 64, 64},    // back a little
        {1000, 3000},       // back to the start's stretch
        {kFar + 10000, 1900},
    };
    for (const auto& [from, count] : reads) {
        std::vector<std::int16_t> got(count * 2);
        ASSERT_EQ(reader(from, got.data(), count), static_cast<long long>(count)) << from;
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(got[2 * k], patternAt(from + k, 0)) << "frame " << from + k;
            ASSERT_EQ(got[2 * k + 1], patternAt(from + k, 1)) << "frame " << from + k;
        }
    }
}

// Both ways a segment's encoder gets its samples, asked as a segment asks (from its start, one
// MP3 frame at a time, then from a later frame, after a jump forward, and back): each answer is
// the samples at the frames asked for. A reading that skipped a jump would hand over another
// stretch of the stream, and a warm-up would hide it from the MP3.
const std::pair<std::uint64_t, std::size_t> kSegmentReads[] = {
    {0, 1152}, {1152, 1152}, {8354304, 1152}, {8354304 + 1152, 576}, {8354304 - 64, 64}, {1000, 3000},
    {8354304 + 10000, 1900},
};

void expectPattern(const float* got, std::uint64_t from, std::size_t count)
{
    ASSERT_TRUE(got) << from;
    for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(got[2 * k], patternAt(from + k, 0) / 32768.0f) << "frame " << from + k;
        ASSERT_EQ(got[2 * k + 1], patternAt(from + k, 1) / 32768.0f) << "frame " << from + k;
    }
}

TEST(SegmentSources, AWorkerReadingForItselfGetsTheFramesAskedFor)
{
    TempDir dir;
    const std::string wav = dir.file("largo.wav");
    constexpr std::uint64_t kFrames = 8354304 + 20000;
    writePatternWav(wav, kFrames, {{0, 5000}, {8354304 - 64, 12000}});
    std::string error;
    const std::unique_ptr<AudioInput> input = valueOrWhy(AudioInput::open(wav), error);
    ASSERT_TRUE(input) << error;
    const StreamReader reader = valueOrWhy(openSegmentReader(*input), error);
    ASSERT_TRUE(reader) << error;
    ReadingSource source(reader, 2, kFrames);
    for (const auto& [from, count] : kSegmentReads)
        expectPattern(source.samplesAt(from, count), from, count);
    EXPECT_FALSE(source.samplesAt(kFrames - 100, 200)) << "past the segment's end";
    EXPECT_EQ(source.failure(), "la entrada se acaba antes de lo previsto");
}

TEST(SegmentSources, HeldSamplesAreHandedOverAsTheyArriveAndNotBefore)
{
    // A segment held from frame `first` on, read in blocks by another thread while the worker
    // asks: each answer waits for its frames, and is theirs.
    constexpr std::uint64_t kFirst = 8354304 - 100000;
    constexpr std::size_t kFrames = 120000;
    std::vector<float> pattern(kFrames * 2);
    for (std::size_t k = 0; k < kFrames; ++k)
        for (int c = 0; c < 2; ++c)
            pattern[2 * k + std::size_t(c)] = patternAt(kFirst + k, c) / 32768.0f;
    for (bool sixteenBit : {true, false}) {
        SegmentSamples samples(sixteenBit);
        samples.resize(kFrames, 2);
        std::atomic<bool> stop{false};
        Arrivals arrivals(stop);
        std::atomic<std::size_t> arrived{0};
        std::thread reading([&] {
            for (std::size_t at = 0; at < kFrames; at += 7000) {
                const std::size_t count = std::min<std::size_t>(7000, kFrames - at);
                samples.store(at, pattern.data() + at * 2, count);
                arrivals.publish(arrived, at + count);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        HeldSource source(samples, kFirst, arrived, arrivals);
        for (const auto& [from, count] : kSegmentReads) {
            if (from < kFirst || from + count > kFirst + kFrames)
                continue;
            expectPattern(source.samplesAt(from, count), from, count);
        }
        expectPattern(source.samplesAt(kFirst, 1152), kFirst, 1152);
        expectPattern(source.samplesAt(kFirst + kFrames - 1152, 1152), kFirst + kFrames - 1152, 1152);
        reading.join();
        EXPECT_FALSE(source.samplesAt(kFirst + kFrames, 1)) << "past what it holds";
    }
}

TEST(SegmentSources, AWorkerWaitingForHeldSamplesIsLetGoWhenTheRunStops)
{
    SegmentSamples samples(true);
    samples.resize(10000, 2);
    std::atomic<bool> stop{false};
    Arrivals arrivals(stop);
    std::atomic<std::size_t> arrived{0};
    HeldSource source(samples, 0, arrived, arrivals);
    std::thread stopping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.store(true);
        arrivals.stopWaiting();
    });
    EXPECT_FALSE(source.samplesAt(0, 1152));
    EXPECT_EQ(source.failure(), "") << "no reason of its own: the run stopped";
    stopping.join();
}

TEST(LongEncode, PeakMemoryDoesNotGrowWithTheLength)
{
    TempDir dir;
    long peak[2] = {0, 0};
    // Both long enough for segments of their full length, which a shorter input cuts finer.
    const double minutes[2] = {12, 36};
    for (int k = 0; k < 2; ++k) {
        const std::string wav = dir.file("silencio.wav");
        writeSparseWav(wav, minutes[k] * 60);
        // Measured from a process of its own: a child spawned from this one starts out counting
        // the test's own pages, which the tests before it leave as they please.
        const RunResult r = runEncoderMeasured({"-b", "320", "-m", "j", "-d", "44", "--threads", "2", wav,
                                                dir.file("o.mp3")},
                                               dir.file("peak.txt"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        peak[k] = r.peakKib;
        RecordProperty("peak_kib_" + std::to_string(int(minutes[k])) + "_min", std::to_string(peak[k]));
    }
    // 24 more minutes at 320 kbps are 58 MB of MP3: held until the end, they would show.
    EXPECT_LT(peak[1] - peak[0], 12 * 1024) << peak[0] << " KiB, then " << peak[1] << " KiB";
    EXPECT_LT(peak[1], 128 * 1024) << "a generous bound: a few segments in flight";
}

// Where one reader holds each segment's samples (24-bit input, a rate converted), what is held
// in flight is bounded by segments: one per worker and one queued. Each holds 1024 MP3 frames of
// stereo floats; each worker besides has its encoder and its segment's MP3 bytes.
struct HeldSamples {
    const char* name;
    int rate;
    int subtype;
};

void PrintTo(const HeldSamples& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentsInFlight : public ::testing::TestWithParam<std::tuple<HeldSamples, int>> {};

TEST_P(SegmentsInFlight, HoldNoMoreThanOnePerWorkerAndOneQueued)
{
    const auto& [c, threads] = GetParam();
    TempDir dir;
    const std::string wav = dir.file("largo.wav");
    writeSparseWav(wav, 4 * 60, c.rate, c.subtype);
    const auto peakOn = [&](int n) {
        const RunResult r = runEncoderMeasured(
            {"-b", "320", "-m", "j", "-d", "44", "--threads", std::to_string(n), wav, dir.file("o.mp3")}, dir.file("peak"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(n > 1 ? " hilos)" : "x)."), std::string::npos) << r.err;
        return r.peakKib;
    };
    const long alone = peakOn(1);
    const long shared = peakOn(threads);
    constexpr long kSegmentKib = 1024L * 1152 * 2 * 4 / 1024;
    constexpr long kWorkerKib = 5 * 1024;
    const long bound = (threads + 1) * kSegmentKib + threads * kWorkerKib + 2 * 1024;
    RecordProperty("peak_kib_above_one_thread", std::to_string(shared - alone));
    EXPECT_LT(shared - alone, bound) << alone << " KiB on one thread, " << shared << " KiB on " << threads;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SegmentsInFlight,
    ::testing::Combine(::testing::Values(HeldSamples{"pcm24", 44100, SF_FORMAT_PCM_24},
                                         HeldSamples{"resampled", 48000, SF_FORMAT_PCM_16}),
                       ::testing::Values(2, 3)),
    [](const ::testing::TestParamInfo<std::tuple<HeldSamples, int>>& p) {
        return std::string(std::get<0>(p.param).name) + "_threads" + std::to_string(std::get<1>(p.param));
    });

} // namespace
