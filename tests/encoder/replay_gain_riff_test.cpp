// The ReplayGain we write against the lame command line's on the same input and in both our
// tags, and -riff wave files as GStreamer-based players open them.
#include "encoder_support.h"

#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/temp_output.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/replay_gain.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

// Something with the dynamics of music, which is what both measures are made for: chords and
// pink noise, loud and quiet passages seven seconds apart, a drum hit every half second.
std::vector<float> dynamicMusic(int channels, int rate, double seconds)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    std::mt19937 random(7);
    std::normal_distribution<double> white(0.0, 1.0);
    double pink[2][7] = {};
    double phase[4] = {};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::pow(10.0, -14.0 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 7)) / 20);
        const double base = 110.0 * std::pow(2.0, (static_cast<int>(t * 2) % 12) / 12.0);
        double tone = 0;
        for (int k = 0; k < 4; ++k) {
            phase[k] += 2 * M_PI * base * (k == 0 ? 1 : k == 1 ? 1.5 : k) / rate;
            tone += std::sin(phase[k]) / (k + 2);
        }
        const double beat = std::fmod(t, 0.5) < 0.03 ? 4.0 : 1.0;
        for (int c = 0; c < channels; ++c) {
            // Paul Kellet's filter: white noise to pink.
            double* b = pink[c % 2];
            const double w = white(random);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double noise = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.02;
            b[6] = w * 0.115926;
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.7 * envelope * (0.3 * tone * (c ? 0.8 : 1.0) + noise * beat));
        }
    }
    return out;
}

// 16-bit, as a WAV holds it.
std::vector<float> writeWav(const std::string& path, int channels, int rate, std::vector<float> samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / std::size_t(channels)));
    sf_close(file);
    for (float& v : samples)
        v = static_cast<float>(std::lrint(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f)) / 32768.0f;
    return samples;
}

// The LAME tag of the stream at `start`, or of a plain MP3's stream after its ID3v2 tag.
std::optional<InfoTag> lameTagOf(const std::string& file, std::size_t start)
{
    if (start == 0)
        start = id3v2TagBytes(file);
    return parseInfoTag(reinterpret_cast<const std::uint8_t*>(file.data()) + start, file.size() - start);
}

struct GainCase {
    const char* name;
    int channels;
    int rate;
    const char* switches;  // ours; lame gets the same bitrate and mode
};

void PrintTo(const GainCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplayGainAgainstLame : public ::testing::TestWithParam<GainCase> {};

TEST_P(ReplayGainAgainstLame, WithinOneDecibelOnOneThreadOrThree)
{
    const GainCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("musica.wav");
    const std::vector<float> input = writeWav(wav, c.channels, c.rate, dynamicMusic(c.channels, c.rate, 21.0));
    float peak = 0;
    for (float v : input)
        peak = std::max(peak, std::fabs(v));
    ASSERT_LT(peak, 1.0f) << "no sample clipped on its way into the file";

    const RunResult theirs = run({LAME_EXE, "--quiet", "-b", "128", wav, dir.file("lame.mp3")});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    const auto lameTag = lameTagOf(readFile(dir.file("lame.mp3")), 0);
    ASSERT_TRUE(lameTag);
    const auto lameGain = gainFromLameRadioField(lameTag->radioGainField);
    ASSERT_TRUE(lameGain) << "lame computes ReplayGain by default";

    std::vector<double> gains;
    for (const char* threads : {"1", "3"}) {
        std::vector<std::string> args = words(c.switches);
        args.insert(args.end(), {"--threads", threads, wav, dir.file("nuxa.mp3")});
        const RunResult r = runEncoder(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto tag = lameTagOf(readFile(dir.file("nuxa.mp3")), 0);
        ASSERT_TRUE(tag);
        const auto gain = gainFromLameRadioField(tag->radioGainField);
        ASSERT_TRUE(gain) << threads << " threads";
        EXPECT_NEAR(*gain, *lameGain, 1.0) << threads << " threads: ours " << *gain << " dB, lame's " << *lameGain;
        EXPECT_NEAR(tag->peakField / 8388608.0, peak, 1e-4) << "the input's highest sample";
        gains.push_back(*gain);
        const Decoded decoded = decodeWithMpg123(dir.file("nuxa.mp3"), dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors << ": the CRC of the LAME tag still holds";
    }
    EXPECT_EQ(gains[0], gains[1]) << "pieces measured apart and merged: the whole track's figure";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayGainAgainstLame,
    ::testing::Values(GainCase{"stereo_44k", 2, 44100, "-b 128 -m j"},
                      GainCase{"mono_48k", 1, 48000, "-b 128 -m j -d 48"},
                      GainCase{"stereo_32k_vbr", 2, 32000, "-b 128 -m j -d 32 -v 4"}),
    [](const ::testing::TestParamInfo<GainCase>& param) { return std::string(param.param.name); });

std::uint32_t le32(const std::string& b, std::size_t at)
{
    return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8) | (std::uint8_t(b[at + 2]) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// Every -riff wave output opens in GStreamer and decodes whole in mpg123 and sox, whether the
// library's MP3 stream has an even length or an odd one: an odd stream is evened by its last
// frame (its padding byte set, or cleared where that byte holds nothing), with nothing after
// that frame in the data chunk.
TEST(RiffWave, StreamEvenedByItsLastFrameAndEveryDecoderPlaysItWhole)
{
    TempDir dir;
    struct Shape {
        int channels;
        int rate;
        const char* switches;
    };
    int even = 0;
    int paddingSet = 0;
    int paddingCleared = 0;
    for (const Shape& s : {Shape{1, 11025, "-b 40 -m m -d 11"}, Shape{1, 11025, "-b 48 -m m -d 11"},
                           Shape{1, 11025, "-b 24 -m m -d 11"}, Shape{2, 44100, "-b 128 -m j -d 44"},
                           Shape{2, 44100, "-b 192 -m s -d 44 -v 3"}, Shape{2, 22050, "-b 56 -m j -d 22"},
                           Shape{2, 48000, "-b 96 -m j -d 48 --threads 2"}, Shape{2, 44100, "-b 160 -m j -d 44"},
                           Shape{2, 44100, "-b 128 -m j -d 44 -v 4 --threads 2"}, Shape{2, 44100, "-b 192 -m j -d 44"},
                           Shape{2, 44100, "-b 112 -m j -d 44"}, Shape{1, 44100, "-b 64 -m m -d 44"},
                           Shape{2, 32000, "-b 112 -m j -d 32"}}) {
        const std::string wav = dir.file("in.wav");
        writeToneWav(wav, {s.channels, s.rate, 0, 3.0});
        std::vector<std::string> args = words(s.switches);
        args.insert(args.end(), {wav, dir.file("plain.mp3")});
        ASSERT_EQ(runEncoder(args).exitCode, 0);
        args.back() = dir.file("out.wav");
        args.insert(args.begin(), {"-riff", "wave"});
        const RunResult r = runEncoder(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string file = readFile(dir.file("out.wav"));
        const std::uint32_t data = le32(file, 66);
        EXPECT_EQ(data % 2, 0u) << s.switches;
        EXPECT_EQ(le32(file, 4), file.size() - 8) << s.switches;
        // After the data, the chunk of the ID3v2 tag that carries the ReplayGain, and nothing more.
        ASSERT_LE(70 + data + 8, file.size()) << s.switches;
        EXPECT_EQ(file.substr(70 + data, 4), "id3 ") << s.switches;
        EXPECT_EQ(70 + data + 8 + le32(file, 70 + data + 4), file.size()) << s.switches;

        const std::string stream = mp3StreamOf(file);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
        std::size_t end = 0;
        const auto frames = splitFrames(bytes, stream.size(), &end);
        EXPECT_EQ(end, stream.size()) << s.switches << ": the last frame ends the data chunk";
        const auto tag = lameTagOf(stream, 0);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->bytes, data) << s.switches << ": the Info frame counts the stream written";
        EXPECT_EQ(tag->frames + 1, frames.size()) << s.switches;
        EXPECT_EQ(tag->musicCrc, crc16(bytes + frames[1].offset, stream.size() - frames[1].offset)) << s.switches;

        // The library's stream, as the plain MP3 holds it: the same frames but for the last.
        const std::string made = mp3StreamOf(readFile(dir.file("plain.mp3")));
        const auto madeFrames = splitFrames(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
        ASSERT_EQ(madeFrames.size(), frames.size()) << s.switches;
        const std::size_t audio = frames[1].offset;
        const std::size_t last = frames.back().offset;
        EXPECT_EQ(stream.substr(audio, last - audio), made.substr(audio, last - audio)) << s.switches;
        if (made.size() % 2 == 0) {
            ++even;
            EXPECT_EQ(stream.substr(audio), made.substr(audio)) << s.switches << ": an even stream as it was";
        } else {
            const bool padded = frames.back().header.padding;
            EXPECT_NE(padded, madeFrames.back().header.padding) << s.switches;
            EXPECT_EQ(stream.size(), made.size() + (padded ? 1 : -1)) << s.switches;
            ++(padded ? paddingSet : paddingCleared);
        }

        const auto header = parseFrameHeader(bytes, stream.size());
        ASSERT_TRUE(header);
        const unsigned codecDelay = std::uint8_t(file[48]) | (std::uint8_t(file[49]) << 8);
        EXPECT_EQ(codecDelay, unsigned(header->samplesPerFrame + tag->encoderDelay + 529))
            << "the Info frame, the encoder's delay and the decoder's";

        const std::size_t inputFrames = std::size_t(3 * s.rate);
        const std::string raw = dir.file("gst.raw");
        const RunResult gst = run({GST_LAUNCH_EXE, "-q", "filesrc", "location=" + dir.file("out.wav"), "!", "decodebin",
                                   "!", "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "filesink",
                                   "location=" + raw});
        EXPECT_EQ(gst.exitCode, 0) << s.switches << "\n" << gst.err << gst.out;
        EXPECT_EQ(readFile(raw).size(), inputFrames * 2 * std::size_t(s.channels)) << s.switches << ": all of the sound";
        const Decoded decoded = decodeWithMpg123(dir.file("out.wav"), dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.frames(), inputFrames) << s.switches;
        // sox (libmad) reads no RIFF-wrapped MP3: the stream alone, to as much sound as the
        // library's own stream gives, without a word.
        std::size_t soxBytes[2] = {};
        for (int k = 0; k < 2; ++k) {
            writeFile(dir.file("stream.mp3"), k == 0 ? stream : made);
            const RunResult sox = run({SOX_EXE, dir.file("stream.mp3"), "-t", "raw", "-e", "signed", "-b", "16",
                                       dir.file("sox.raw")});
            EXPECT_EQ(sox.exitCode, 0) << sox.err;
            EXPECT_EQ(sox.err, "") << s.switches;
            soxBytes[k] = readFile(dir.file("sox.raw")).size();
        }
        EXPECT_EQ(soxBytes[0], soxBytes[1]) << s.switches;
        EXPECT_GE(soxBytes[0], inputFrames * 2 * std::size_t(s.channels)) << s.switches;
    }
    EXPECT_GT(even, 0);
    EXPECT_GT(paddingSet, 0) << "a stream of odd length whose last frame was not padded";
    EXPECT_GT(paddingCleared, 0) << "a stream of odd length whose last frame was";
}

// ---------------------------------------------------------------- one figure in both tags

// A second of tone written as the run writes it, with `gain` for its ReplayGain.
void writeWithGain(const std::string& path, bool riff, const ReplayGain& gain)
{
    EncoderSettings settings;
    settings.outputRateHz = 44100;
    settings.riffWave = riff;
    const std::vector<float> samples = toneSamples({2, 44100, 0, 1.0});
    const InputFormat format{2, 44100, samples.size() / 2, 0};
    std::string error;
    const std::unique_ptr<LameEncoder> lame = valueOrWhy(LameEncoder::create(settings, format, true), error);
    ASSERT_TRUE(lame) << error;
    const std::unique_ptr<TempOutput> output = valueOrWhy(TempOutput::create(path), error);
    ASSERT_TRUE(output) << error;
    Mp3Stream stream(*output, riff);
    stream.expectReplayGain("LAME3.100");
    ASSERT_TRUE(stream.begin(lame->writesInfoFrame() ? std::vector<std::uint8_t>() : buildInfoFrame(lame->infoFrameFields())));
    std::vector<std::uint8_t> mp3;
    ASSERT_GE(lame->encode(samples.data(), static_cast<int>(samples.size() / 2), mp3), 0);
    ASSERT_TRUE(stream.append(mp3));
    ASSERT_GE(lame->flush(mp3), 0);
    ASSERT_TRUE(stream.append(mp3));
    Mp3Stream::Ending ending;
    ending.encoderDelay = lame->encoderDelay();
    ending.encoderPadding = lame->encoderPadding();
    ending.channels = lame->outputChannels();
    if (lame->writesInfoFrame())
        ending.libraryInfoFrame = lame->infoFrame();
    ending.replayGain = gain;
    const Outcome finished = stream.finish(std::move(ending));
    ASSERT_TRUE(finished) << describe(finished.problem());
    const Outcome committed = output->commit();
    ASSERT_TRUE(committed) << describe(committed.problem());
}

// The number after REPLAYGAIN_TRACK_GAIN in a file's ID3v2 tag ("+5.06 dB").
double id3TextGain(const std::string& file)
{
    const std::string description = std::string("REPLAYGAIN_TRACK_GAIN") + '\0';
    const std::size_t at = file.find(description);
    return at == std::string::npos ? NAN : std::stod(file.substr(at + description.size(), 16));
}

struct WrittenGain {
    double gainDb;
    std::uint16_t field; // what the LAME tag must hold: tenths, rounded to the nearest
};

// The gains between tenths, rounded up and down either side of zero: a field truncated rather
// than rounded would stand 0.1 dB from the ID3v2 text, which the comparison with lame's figure
// (to 1 dB) does not see.
TEST(ReplayGainWritten, TheLameTagRoundsTheFigureTheId3v2TextSays)
{
    TempDir dir;
    for (const bool riff : {false, true}) {
        for (const WrittenGain& c : {WrittenGain{5.06, 0x2C33}, WrittenGain{-2.66, 0x2E1B}, WrittenGain{5.04, 0x2C32},
                                     WrittenGain{-2.64, 0x2E1A}, WrittenGain{-0.06, 0x2E01}}) {
            const std::string path = dir.file(riff ? "tono.wav" : "tono.mp3");
            writeWithGain(path, riff, ReplayGain{c.gainDb, 0.5});
            const std::string file = readFile(path);
            const auto tag = lameTagOf(riff ? mp3StreamOf(file) : file, 0);
            ASSERT_TRUE(tag) << c.gainDb;
            EXPECT_EQ(tag->radioGainField, c.field) << c.gainDb << (riff ? " dB, -riff wave" : " dB");
            EXPECT_NEAR(id3TextGain(file), *gainFromLameRadioField(tag->radioGainField), 0.0551)
                << c.gainDb << " dB: the REPLAYGAIN_TRACK_GAIN text and the LAME tag agree to 0.1 dB";
            EXPECT_NEAR(id3TextGain(file), c.gainDb, 0.005);
        }
    }
}

} // namespace
