// One file on several threads against the same file on one: what a listener and a gapless
// decoder get must not tell them apart.
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "engine/encode_run.h"
#include "engine/stream_input.h"
#include "logic/chunk_plan.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/rate_conversion.h"
#include "logic/switches.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;


// Holds a whole MP3 file with `start` set just past any leading ID3v2 tag or RIFF header, so
// `bytes()` and `size()` see only the MPEG stream that the frames and the Info tag describe.
struct Stream {
    std::string file;
    std::size_t start = 0;
    std::vector<FrameSpan> frames;
    std::optional<InfoTag> tag;
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(file.data()) + start; }
    std::size_t size() const { return file.size() - start; }
};

// Reads `path`, skips the ID3v2 tag (or the RIFF header when `riff` is set), splits the rest into
// frames and parses the Info tag from the first one; frames that stop short of the last byte fail
// the test.
Stream readStream(const std::string& path, bool riff)
{
    Stream s;
    s.file = readFile(path);
    s.start = id3v2TagBytes(s.file); // the tag that carries the ReplayGain
    if (riff) {
        // In a RIFF file the stream starts at a fixed offset of 70, replacing the ID3v2 offset
        // found above, and the data chunk's length is the little-endian 32-bit word in the four
        // bytes before it.
        s.start = 70;
        const auto* b = reinterpret_cast<const std::uint8_t*>(s.file.data());
        const std::uint32_t data = b[66] | (b[67] << 8) | (b[68] << 16) | (std::uint32_t(b[69]) << 24);
        // Cutting the file at the end of the data chunk keeps any later chunks out of the frame
        // split and out of `size()`.
        s.file.resize(s.start + data); // even, and the last frame ends it
    }
    std::size_t end = 0;
    s.frames = splitFrames(s.bytes(), s.size(), &end);
    // `end` is where `splitFrames` stopped, so a mismatch means stray or partial bytes after the
    // last frame.
    EXPECT_EQ(end, s.size()) << path << ": frames to the last byte";
    s.tag = parseInfoTag(s.bytes(), s.size());
    return s;
}

// Signal-to-noise in dB over `count` frames starting at frame `from`, with samples interleaved
// `channels` to a frame; it stops at the shorter vector. The 1e-12 terms keep the log finite: a
// silent window decoded as silence gives log10(1) = 0 dB, not NaN.
double windowSnr(const std::vector<float>& ref, const std::vector<float>& x, int channels, std::size_t from,
                 std::size_t count)
{
    double signal = 0;
    double noise = 0;
    const std::size_t c = static_cast<std::size_t>(channels);
    for (std::size_t i = from * c; i < (from + count) * c && i < ref.size() && i < x.size(); ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(x[i]) - ref[i]) * (double(x[i]) - ref[i]);
    }
    return 10 * std::log10((signal + 1e-12) / (noise + 1e-12));
}

struct ParallelCase {
    const char* name;
    int channels;
    int rate;
    double seconds;
    const char* switches;
    int threads;
    int outputRate = 0;    // 0: the input's
    int segmentFrames = 0; // 0: Nuxa.exe as it is; else in this process, cut this fine
};

// The many-segment rows run the engine in this process with short segments.
RunResult encodeInProcess(const std::vector<std::string>& args, int segmentFrames)
{
    // A bad command line throws with the parser's message, so the test reports it as an exception.
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.settings)
        throw std::runtime_error(parsed.error);
    // Only the segment length is changed; `err` stays empty because nothing is captured
    // in-process, which is why the "hilos" line is checked only for child runs.
    EncodeTuning tuning;
    tuning.segmentFrames = segmentFrames;
    RunResult result;
    result.exitCode = nuxa::encoder::runEncoder(*parsed.settings, tuning);
    return result;
}

// Lets gtest print just the case name when it shows a failing parameter.
void PrintTo(const ParallelCase& c, std::ostream* os)
{
    *os << c.name;
}

// The frames and the tag that describes them, against the single-thread encode's.
void expectFramesAndTagAsOneThreads(const std::string& one, const std::string& many, bool riff, int outRate,
                                    std::size_t inputFrames)
{
    // `a` is the single-thread encode and `b` the multi-thread one; every check is on `b`, with
    // `a` as the reference.
    const Stream a = readStream(one, riff);
    const Stream b = readStream(many, riff);
    ASSERT_TRUE(a.tag && b.tag);
    EXPECT_EQ(b.frames.size(), a.frames.size());
    // The tag's frame count leaves out the Info frame itself, hence one fewer than the frames
    // split.
    EXPECT_EQ(b.tag->frames, b.frames.size() - 1);
    // Both byte counts are measured from `start`, so an ID3v2 tag or a RIFF header is not counted.
    EXPECT_EQ(b.tag->bytes, b.size());
    EXPECT_EQ(b.tag->musicLength, b.size());
    EXPECT_EQ(b.tag->encoderDelay, a.tag->encoderDelay);
    EXPECT_EQ(b.tag->encoderPadding, a.tag->encoderPadding);
    EXPECT_EQ(b.tag->vbr, a.tag->vbr);
    // Audio begins at the second frame, and the music CRC covers from there to the end of the
    // stream.
    const std::size_t audio = b.frames[1].offset;
    EXPECT_EQ(b.tag->musicCrc, crc16(b.bytes() + audio, b.size() - audio));
    const auto layout = locateInfoTag(b.bytes(), b.size());
    ASSERT_TRUE(layout && layout->lame);
    // The tag's own CRC covers everything from the stream start up to 34 bytes past the LAME
    // extension's offset.
    EXPECT_EQ(b.tag->tagCrc, crc16(b.bytes(), layout->lame + 34));
    std::vector<int> kbps;
    // Starting at 1 skips the Info frame; the bitrates gathered rebuild the seek table that the
    // tag must carry for this stream's own frames.
    for (std::size_t i = 1; i < b.frames.size(); ++i) {
        kbps.push_back(b.frames[i].header.bitrateKbps);
        EXPECT_EQ(b.frames[i].header.channelMode, a.frames[i].header.channelMode);
        EXPECT_EQ(b.frames[i].header.sampleRateHz, outRate);
    }
    EXPECT_EQ(b.tag->toc, seekTableFromBitrates(kbps));
    // A RIFF output must also open in libsndfile, and its fact sample count (the little-endian
    // word at byte 58) must equal the input's frame count.
    if (riff) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(many.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sf) << sf_strerror(nullptr);
        sf_close(sf);
        const std::string file = readFile(many);
        const auto* h = reinterpret_cast<const std::uint8_t*>(file.data());
        EXPECT_EQ(h[58] | (h[59] << 8) | (h[60] << 16) | (std::uint32_t(h[61]) << 24), inputFrames) << "fact";
    }
}

class Parallel : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(Parallel, MatchesTheSingleThreadEncode)
{
    const ParallelCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeMusicWav(wav, c.channels, c.rate, c.seconds);
    // An `outputRate` of 0 keeps the input rate, and the reference samples are converted to that
    // rate.
    const int outRate = c.outputRate ? c.outputRate : c.rate;
    const std::vector<float> input = streamAt(wav, outRate);
    // Any input with more than one channel is counted as two interleaved channels; mono is counted
    // as one.
    const std::size_t inputFrames = input.size() / static_cast<std::size_t>(c.channels > 1 ? 2 : 1);
    const bool riff = std::string(c.switches).find("-riff") != std::string::npos;

    std::vector<std::string> single = words(c.switches);
    std::vector<std::string> parallel = single;
    // Both runs use the same switches and differ only in thread count and output file.
    single.insert(single.end(), {"--threads", "1", wav, dir.file("uno.mp3")});
    parallel.insert(parallel.end(), {"--threads", std::to_string(c.threads), wav, dir.file("varios.mp3")});
    const RunResult one = runEncoder(single);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // The single-thread run must not print a thread count at all.
    EXPECT_EQ(one.err.find("hilos"), std::string::npos);
    const RunResult many = c.segmentFrames ? encodeInProcess(parallel, c.segmentFrames) : runEncoder(parallel);
    ASSERT_EQ(many.exitCode, 0) << many.err;
    if (!c.segmentFrames) {
        EXPECT_NE(many.err.find("x, " + std::to_string(c.threads) + " hilos).\n"), std::string::npos) << many.err;
    }

    expectFramesAndTagAsOneThreads(dir.file("uno.mp3"), dir.file("varios.mp3"), riff, outRate, inputFrames);

    // Both through a strict, independent decoder.
    const Decoded da = decodeWithMpg123(dir.file("uno.mp3"), dir.file("uno.wav"));
    const Decoded db = decodeWithMpg123(dir.file("varios.mp3"), dir.file("varios.wav"));
    ASSERT_TRUE(da.ok && db.ok) << db.errors;
    EXPECT_EQ(db.errors, "") << "no complaint about any frame";
    ASSERT_EQ(db.channels, da.channels);
    // The reference length must also agree with `resampledLength` applied to the nominal sample
    // count.
    EXPECT_EQ(inputFrames, resampledLength(static_cast<std::uint64_t>(c.seconds * c.rate), c.rate, outRate));
    EXPECT_EQ(da.frames(), inputFrames);
    EXPECT_EQ(db.frames(), inputFrames) << "the same gapless length";
    // When the decoder's channel count differs from the input's, there is no per-channel
    // reference, so SNR checks are skipped.
    if (da.channels != c.channels)
        return; // mixed down: no sample-by-sample reference

    const double whole = snrDb(input, db.samples);
    EXPECT_NEAR(whole, snrDb(input, da.samples), 0.1) << "whole-file SNR";

    // Wherever the chunks were joined (somewhere around the planned boundaries, where the two
    // encoders agree best), every stretch of 576 samples is as faithful as the single-thread
    // encode's own, within 0.5 dB.
    const std::size_t windows = inputFrames / 576;
    double worst = 0;
    for (std::size_t w = 0; w < windows; ++w) {
        const double mine = windowSnr(input, db.samples, c.channels, w * 576, 576);
        const double theirs = windowSnr(input, da.samples, c.channels, w * 576, 576);
        EXPECT_NEAR(mine, theirs, 0.5) << "window at sample " << w * 576;
        worst = std::max(worst, std::abs(mine - theirs));
    }
    // The largest gap between the two encodes is written to the test report as a property.
    RecordProperty("worst_window_db", std::to_string(worst));
}

// The lambda names each instance after its case; only rows with a nonzero eighth field run
// in-process with that segment length.
INSTANTIATE_TEST_SUITE_P(
    Table, Parallel,
    ::testing::Values(ParallelCase{"cbr128_two", 2, 44100, 8.0, "-b 128 -m j -d 44 -lpf off", 2},
                      ParallelCase{"cbr128_three", 2, 44100, 8.0, "-b 128 -m j -d 44 -lpf on", 3},
                      ParallelCase{"vbr2_two", 2, 44100, 8.0, "-b 128 -m j -d 44 -v 2 -lpf off", 2},
                      ParallelCase{"nopsy_two", 2, 44100, 8.0, "-b 128 -m s -d 44 -nopsy -lpf off", 2},
                      ParallelCase{"mpeg2_mono_two", 1, 22050, 8.0, "-b 64 -m m -d 22 -lpf off", 2},
                      ParallelCase{"riff_vbr0_48k_four", 2, 48000, 8.0, "-b 320 -m j -d 48 -v 0 -riff wave", 4},
                      ParallelCase{"cbr32_own_info_frame", 2, 44100, 8.0, "-b 32 -m j -d 44 -lpf off", 2},
                      ParallelCase{"mixed_to_mono", 2, 44100, 6.0, "-b 96 -m m -d 44 -emp 5", 2},
                      ParallelCase{"six_channels_mixed_to_stereo", 6, 48000, 6.0, "-b 192 -m s -d 48", 2},
                      ParallelCase{"resampled_up_to_48", 2, 44100, 8.0, "-b 128 -m j -d 48 -lpf on", 2, 48000},
                      ParallelCase{"resampled_down_to_44", 2, 48000, 8.0, "-b 128 -m j -d 44 -lpf on", 2, 44100},
                      ParallelCase{"resampled_down_to_22_vbr", 2, 44100, 8.0, "-b 64 -m j -d 22 -v 4", 3, 22050},
                      // Unconverted 16-bit WAV: the workers read for themselves, in segments four
                      // times the length asked.
                      ParallelCase{"many_segments_cbr", 2, 44100, 12.0, "-b 128 -m j -d 44 -lpf off", 2, 0, 25},
                      ParallelCase{"many_segments_vbr", 2, 44100, 12.0, "-b 128 -m j -d 44 -v 2", 3, 0, 22},
                      ParallelCase{"many_segments_resampled_up", 2, 32000, 10.0, "-b 160 -m s -d 48", 2, 48000, 100},
                      ParallelCase{"many_segments_resampled_down_mono", 1, 48000, 16.0, "-b 96 -m m -d 32", 3,
                                   32000, 160}),
    [](const ::testing::TestParamInfo<ParallelCase>& param) { return std::string(param.param.name); });

// Long inputs resampled to 32 or 22 kHz must report threads, and half-second inputs must not,
// whatever their rate; either way the output must decode with no complaints.
TEST(ParallelFallback, ShortInputsStayOnOneThreadResampledOnesDoNot)
{
    TempDir dir;
    writeMusicWav(dir.file("largo.wav"), 2, 44100, 8.0);
    writeMusicWav(dir.file("corto.wav"), 2, 44100, 0.5);
    struct Case {
        const char* input;
        const char* switches;
        // Whether the " hilos)" report is expected on stderr.
        bool threads;
    };
    for (const Case& c : {Case{"largo.wav", "-b 128 -d 32", true}, Case{"largo.wav", "-b 128 -d 22", true},
                          Case{"corto.wav", "-b 128 -d 44", false}, Case{"corto.wav", "-b 128 -d 48", false}}) {
        std::vector<std::string> args = words(c.switches);
        args.insert(args.end(), {"--threads", "4", dir.file(c.input), dir.file("out.mp3")});
        const RunResult r = runEncoder(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find(" hilos)") != std::string::npos, c.threads) << c.switches << "\n" << r.err;
        const Decoded d = decodeWithMpg123(dir.file("out.mp3"), dir.file("out.wav"));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.errors, "");
    }
}

} // namespace
