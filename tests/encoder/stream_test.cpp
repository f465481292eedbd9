// What reaches the encoder, end to end: inputs at any rate converted before the library, an
// input that ends early refused on every path, and memory that does not grow with the length.
#include "encoder_support.h"

#include "logic/chunk_plan.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>

#include <unistd.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

struct LowRateCase {
    int rate;
    int samples;
    const char* threads;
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
    const RunResult r = runEncoder({"-b", "128", "-m", "j", "-d", "44", "--threads", c.threads, wav, dir.file("o.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Decoded d = decodeWithMpg123(dir.file("o.mp3"), dir.file("o.wav"));
    ASSERT_TRUE(d.ok) << d.errors;
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.frames(), resampledLength(static_cast<std::uint64_t>(c.samples), c.rate, 44100));
}

INSTANTIATE_TEST_SUITE_P(Table, LowRates,
                         ::testing::Values(LowRateCase{1, 7, "1"}, LowRateCase{1, 9, "2"}, LowRateCase{100, 333, "1"},
                                           LowRateCase{100, 701, "2"}, LowRateCase{2000, 8999, "1"},
                                           LowRateCase{2000, 12345, "3"}),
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
    EXPECT_NE(r.err.find("Error: la entrada se acaba antes de lo previsto"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Terminado"), std::string::npos);
    EXPECT_FALSE(exists(out));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"menguante.wav"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Threads, ShrinkingInput, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string("threads") + p.param; });

// A WAV of silence of any length that takes no room: the header, then a hole.
void writeSparseWav(const std::string& path, double seconds)
{
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const sf_count_t frames = static_cast<sf_count_t>(seconds * info.samplerate);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    // libsndfile fills in the sizes at the close from what it wrote: one frame at the very end.
    const short last[2] = {0, 0};
    ASSERT_EQ(sf_seek(file, frames - 1, SEEK_SET), frames - 1) << sf_strerror(file);
    ASSERT_EQ(sf_writef_short(file, last, 1), 1);
    ASSERT_EQ(sf_close(file), 0);
}

// Segments are appended as they are done: what the encoder holds does not depend on how long
// the input is. (The figures for an 8-hour encode are in the benchmark.)
TEST(LongEncode, PeakMemoryDoesNotGrowWithTheLength)
{
    TempDir dir;
    long peak[2] = {0, 0};
    const double minutes[2] = {4, 16};
    for (int k = 0; k < 2; ++k) {
        const std::string wav = dir.file("silencio.wav");
        writeSparseWav(wav, minutes[k] * 60);
        const RunResult r = runEncoder({"-b", "320", "-m", "j", "-d", "44", "--threads", "2", wav, dir.file("o.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        peak[k] = r.peakKib;
        RecordProperty("peak_kib_" + std::to_string(int(minutes[k])) + "_min", std::to_string(peak[k]));
    }
    // Twelve more minutes at 320 kbps are 29 MB of MP3: held until the end, they would show.
    EXPECT_LT(peak[1] - peak[0], 12 * 1024) << peak[0] << " KiB, then " << peak[1] << " KiB";
    EXPECT_LT(peak[1], 128 * 1024) << "a generous bound: a few segments in flight";
}

} // namespace
