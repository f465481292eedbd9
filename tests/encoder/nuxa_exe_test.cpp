// End to end: Nuxa.exe encodes WAVs written here, mpg123 decodes what it wrote.
#include "encoder_support.h"

#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/riff_wave.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;


// Takes args by value, appends more and returns the result, so callers can extend a shared switch
// list without changing it.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Reads four bytes at at as a little-endian unsigned value; each char is cast to uint8_t first so
// bytes above 0x7F are not sign-extended, and the top byte is widened before the shift by 24 so it
// cannot overflow int. The caller must keep at + 3 inside b.
std::uint32_t le32(const std::string& b, std::size_t at)
{
    return std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8) | (std::uint8_t(b[at + 2]) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// One encode and what its output must show; mode uses the header numbering, where this table gives
// 0 for -m s, 1 for -m j and 3 for mono.
struct EncodeCase {
    const char* name;
    ToneWav input;
    const char* switches;
    int rate;            // expected in every frame
    int mode;            // header channel mode
    int emphasis;
    int cbrKbps;         // 0: VBR
    double minSnrDb;     // against the input, where the rates match; 0: not compared
};

void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Encodes : public ::testing::TestWithParam<EncodeCase> {};

// Encodes a tone WAV, then checks the container, the Info frame, every frame header, the gapless
// length and tones decoded by mpg123, and for RIFF output what libsndfile reads from it.
TEST_P(Encodes, FramesAndDecodedSoundMatchTheSwitches)
{
    const EncodeCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("entrada.wav");
    const std::vector<float> input = writeToneWav(wav, c.input);
    const std::size_t inputFrames = input.size() / static_cast<std::size_t>(c.input.channels);
    // The switches decide the container, and with it the output name the test expects.
    const bool riff = std::string(c.switches).find("-riff wave") != std::string::npos;
    const std::string out = dir.file(riff ? "salida.wav" : "salida.mp3");

    const RunResult r = runEncoder(with(words(c.switches), {wav, out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // An exact listing, so any leftover temporary file beside the two expected names fails the
    // test.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"entrada.wav", riff ? "salida.wav" : "salida.mp3"}))
        << "no temporary file is left";

    // The frames, behind the RIFF/WAVE header if there is one.
    const std::string file = readFile(out);
    // A plain MP3 starts with the ID3v2 tag that carries the ReplayGain.
    std::size_t start = riff ? 0 : id3v2TagBytes(file);
    // Fixed offsets of the wrapper header: the RIFF size at 4 counts everything after the first
    // eight bytes, the format tag at 20 is 0x0055, WAVE_FORMAT_MPEGLAYER3, and the sample rate is
    // at 24.
    if (riff) {
        ASSERT_GE(file.size(), kMp3WaveHeaderBytes);
        EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(le32(file, 4), file.size() - 8) << "RIFF size, every chunk included";
        EXPECT_EQ(le32(file, 20) & 0xFFFF, 0x0055u);
        EXPECT_EQ(le32(file, 24), static_cast<std::uint32_t>(c.rate));
        start = kMp3WaveHeaderBytes;
        // After the data, at most the chunk of the ID3v2 tag that carries the ReplayGain.
        const std::size_t dataEnd = start + le32(file, 66) + (le32(file, 66) & 1);
        if (file.size() > dataEnd) {
            EXPECT_EQ(file.compare(dataEnd, 4, "id3 "), 0);
            // The "id3 " chunk has an 8-byte header with its size at dataEnd + 4 and must reach
            // exactly the end of the file.
            EXPECT_EQ(dataEnd + 8 + le32(file, dataEnd + 4), file.size());
        }
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data()) + start;
    // In a plain MP3 everything after the ID3v2 tag is frames.
    std::size_t streamBytes = riff ? le32(file, 66) : file.size() - start;
    if (riff) {
        // Even, by the last frame itself: the frames must reach the chunk's last byte.
        EXPECT_EQ(streamBytes % 2, 0u) << "a data chunk of even length";
    }
    std::size_t end = 0;
    const auto frames = splitFrames(bytes, streamBytes, &end);
    // end is where the last complete frame stops; equality proves there are no stray bytes after
    // the frames.
    EXPECT_EQ(end, streamBytes) << "frames laid end to end to the last byte";
    ASSERT_GT(frames.size(), 2u);
    // The first frame is the Info frame, so tag->frames counts the frames after it, while
    // tag->bytes covers the whole stream with it.
    const auto tag = parseInfoTag(bytes, streamBytes);
    ASSERT_TRUE(tag) << "Info frame first";
    EXPECT_EQ(tag->vbr, c.cbrKbps == 0);
    EXPECT_EQ(tag->frames, frames.size() - 1);
    EXPECT_EQ(tag->bytes, streamBytes);
    // The tag CRC covers 190 bytes when the side info is 32 bytes and is shortened by the
    // difference otherwise: 17 bytes give 190 − 15 = 175, and 9 bytes give 167.
    EXPECT_EQ(tag->tagCrc, crc16(bytes, 190 - (frames[0].header.sideInfoBytes == 32 ? 0 : 32 - frames[0].header.sideInfoBytes)));
    // The music CRC runs from the first audio frame, frames[1], to the end of the stream.
    EXPECT_EQ(tag->musicCrc, crc16(bytes + frames[1].offset, streamBytes - frames[1].offset));
    std::set<int> bitrates;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameHeader& h = frames[i].header;
        EXPECT_EQ(h.sampleRateHz, c.rate) << "frame " << i;
        EXPECT_EQ(static_cast<int>(h.channelMode), c.mode) << "frame " << i;
        EXPECT_EQ(h.emphasis, c.emphasis) << "frame " << i;
        // Frame 0, the Info frame, is left out of the bitrate set, so CBR means one value across
        // the audio frames and VBR more than one.
        if (i > 0)
            bitrates.insert(h.bitrateKbps);
    }
    if (c.cbrKbps)
        EXPECT_EQ(bitrates, std::set<int>{c.cbrKbps});
    else
        EXPECT_GT(bitrates.size(), 1u) << "VBR varies the bitrate";

    // An independent decoder: gapless length and the tones.
    const Decoded decoded = decodeWithMpg123(out, dir.file("decodificado.wav"));
    ASSERT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.rate, c.rate);
    // Mode 3 is mono and decodes to one channel; every other mode decodes to two.
    const int outChannels = c.mode == 3 ? 1 : 2;
    ASSERT_EQ(decoded.channels, outChannels);
    // With resampling the length scales by the rate ratio, e.g. 44100 input frames at 22050 Hz
    // expect 22050, within two frames; without it the decoded length must equal the input's
    // exactly.
    const double expectedFrames = double(inputFrames) * c.rate / c.input.rate;
    if (c.rate == c.input.rate)
        EXPECT_EQ(decoded.frames(), inputFrames) << "gapless length is the input's";
    else
        EXPECT_NEAR(double(decoded.frames()), expectedFrames, 2.0);

    // Channels are compared one to one when the counts match or when more than two input channels
    // were mixed down to two; otherwise a stereo input went to mono.
    if (outChannels == c.input.channels || c.input.channels > 2) {
        for (int ch = 0; ch < outChannels; ++ch) {
            const double level = toneAmplitude(decoded.samples, outChannels, ch, c.rate, kToneHz[ch]);
            EXPECT_NEAR(level, kToneLevel[ch], 0.3 * kToneLevel[ch]) << "channel " << ch;
        }
    } else {
        // Stereo mixed to mono: both tones at half their level.
        for (int ch = 0; ch < 2; ++ch) {
            const double level = toneAmplitude(decoded.samples, 1, 0, c.rate, kToneHz[ch]);
            // Each tone should arrive at half its level; the 0.15 tolerance is 30 % of that half.
            EXPECT_NEAR(level, kToneLevel[ch] / 2, 0.15 * kToneLevel[ch]) << "tone " << ch;
        }
    }
    // Only cases with matching rates set minSnrDb, since a sample-by-sample SNR needs the decoded
    // samples aligned with the input.
    if (c.minSnrDb > 0) {
        EXPECT_GT(snrDb(input, decoded.samples), c.minSnrDb) << "sample-exact alignment and a faithful signal";
    }

    if (riff) {
        // libsndfile reads the wrapper too, to the same length.
        SF_INFO info{};
        SNDFILE* sf = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_TRUE(sf) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_MPEG_LAYER_III);
        EXPECT_EQ(info.channels, outChannels);
        EXPECT_EQ(info.samplerate, c.rate);
        // libsndfile's frame count may differ from mpg123's gapless length by up to one frame of
        // 1152 samples.
        EXPECT_NEAR(double(info.frames), double(decoded.frames()), 1152.0);
        sf_close(sf);
        // The fact chunk's sample count, at offset 58, must equal the gapless decoded length.
        EXPECT_EQ(le32(file, 58), decoded.frames()) << "fact chunk: the sample count";
        const double seconds = double(decoded.frames()) / c.rate;
        // The byte rate at 28 must be the stream's real average, stream bytes over decoded
        // seconds, within 2 bytes a second.
        EXPECT_NEAR(le32(file, 28), double(streamBytes) / seconds, 2.0) << "the real average byte rate";
    }
}

// Input formats for the table, whose ToneWav fields are channels, rate, format and seconds.
constexpr int kPcmU8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kPcm24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The cases cover CBR and VBR, every channel mode, emphasis, 8-, 16-, 24-bit and float input,
// resampling both ways, the RIFF wrapper and low CBR rates where the encoder writes its own Info
// frame; each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, Encodes,
    ::testing::Values(
        EncodeCase{"cbr128_joint", {2, 44100, kPcm16, 1.3}, "-b 128 -m j -d 44 -lpf on", 44100, 1, 0, 128, 15},
        EncodeCase{"cbr192_stereo_emp5", {2, 44100, kPcm16, 1.0}, "-b 192 -m s -d 44 -lpf off -emp 5", 44100, 0, 1, 192, 15},
        EncodeCase{"vbr2_mono_ccitt_float48", {2, 48000, kFloat, 1.2}, "-b 320 -m m -d 48 -v 2 -nopsy -lpf off -emp c",
                   48000, 3, 3, 0, 0},
        EncodeCase{"mono_input_stays_mono", {1, 22050, kPcmU8, 1.0}, "-b 64 -m j -d 22 -lpf off", 22050, 3, 0, 64, 10},
        EncodeCase{"pcm24_8k", {1, 8000, kPcm24, 1.5}, "-b 32 -m s -d 8 -lpf on -emp n", 8000, 3, 0, 32, 8},
        EncodeCase{"vbr0_32k_pcm24", {2, 32000, kPcm24, 1.0}, "-b 96 -m j -d 32 -v 0", 32000, 1, 0, 0, 15},
        EncodeCase{"resample_down_to_22", {2, 44100, kPcm16, 1.0}, "-b 128 -m j -d 22 -lpf off", 22050, 1, 0, 128, 0},
        EncodeCase{"resample_up_to_48", {2, 16000, kFloat, 1.0}, "-b 160 -m s -d 48 -lpf off", 48000, 0, 0, 160, 0},
        EncodeCase{"riff_mono_11k", {1, 11025, kPcm16, 1.0}, "-b 24 -m m -d 11 -lpf off -riff wave", 11025, 3, 0, 24, 0},
        EncodeCase{"riff_vbr_12k", {2, 12000, kPcm16, 1.4}, "-b 48 -m j -d 12 -v 5 -lpf off -riff wave", 12000, 1, 0, 0, 0},
        // Too small a frame for the library's own Info frame: ours takes its place.
        EncodeCase{"cbr8_16k_own_info_frame", {2, 16000, kFloat, 1.0}, "-b 8 -m j -d 16 -lpf off", 16000, 1, 0, 8, 0},
        EncodeCase{"cbr48_44k_own_info_frame", {2, 44100, kPcm16, 1.0}, "-b 48 -m j -d 44 -lpf off", 44100, 1, 0, 48, 0},
        EncodeCase{"cbr40_24k_emp5", {2, 24000, kPcm16, 1.0}, "-b 40 -m s -d 24 -lpf off -emp 5", 24000, 0, 1, 40, 0}),
    [](const ::testing::TestParamInfo<EncodeCase>& param) { return std::string(param.param.name); });

// Each requested bitrate is outside the MPEG set for the output rate; the warning must name the
// request and the replacement, and the frames must use an allowed bitrate at the requested sample
// rate.
TEST(Encoder, BitrateMpegCannotCarryIsReplacedWithAWarning)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeToneWav(wav, {2, 44100, kPcm16, 0.5});
    struct Case {
        const char* switches;
        int rate;
        int kbps;
    };
    // kbps 0 leaves the replacement for 320 at 8 kHz checked only for being allowed there; the
    // others expect 18 → 32, 20 → 16 and 100 → 96.
    for (const Case& c : {Case{"-b 18 -d 44", 44100, 32}, Case{"-b 20 -d 22", 22050, 16}, Case{"-b 320 -d 8", 8000, 0},
                          Case{"-b 100 -d 48", 48000, 96}}) {
        const std::string out = dir.file("out.mp3");
        const RunResult r = runEncoder(with(words(c.switches), {wav, out}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Index 1 is the value after -b, so every switch string here must begin with "-b".
        const std::string requested = words(c.switches)[1];
        EXPECT_NE(r.err.find("Aviso: MPEG no admite " + requested + " kbps"), std::string::npos) << r.err;
        const std::string file = readFile(out);
        const std::size_t start = id3v2TagBytes(file);
        const auto frames =
            splitFrames(reinterpret_cast<const std::uint8_t*>(file.data()) + start, file.size() - start);
        ASSERT_GT(frames.size(), 1u);
        // The last frame is an audio frame, not the Info frame, so it carries the bitrate actually
        // used.
        const int used = frames.back().header.bitrateKbps;
        EXPECT_EQ(frames.back().header.sampleRateHz, c.rate);
        if (c.kbps) {
            EXPECT_EQ(used, c.kbps) << c.switches;
        }
        EXPECT_NE(r.err.find("se usa " + std::to_string(used) + " kbps"), std::string::npos) << r.err;
        const auto allowed = allowedBitrates(c.rate);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), used), allowed.end());
    }
    // With -v the bitrate is not used at all, so nothing to warn about.
    const RunResult vbr = runEncoder({"-b", "18", "-v", "4", wav, dir.file("vbr.mp3")});
    EXPECT_EQ(vbr.exitCode, 0);
    EXPECT_EQ(vbr.err.find("Aviso"), std::string::npos) << vbr.err;
}

TEST(Encoder, VbrIgnoresTheBitrateTheWindowAlwaysSends)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeToneWav(wav, {2, 44100, kPcm16, 2.0});
    // Two encodes that differ only in -b must give identical files.
    ASSERT_EQ(runEncoder({"-b", "320", "-v", "6", wav, dir.file("a.mp3")}).exitCode, 0);
    ASSERT_EQ(runEncoder({"-b", "32", "-v", "6", wav, dir.file("b.mp3")}).exitCode, 0);
    const std::string a = readFile(dir.file("a.mp3"));
    EXPECT_EQ(a, readFile(dir.file("b.mp3"))) << "-b has no part in a VBR encode";
    // Two seconds at a constant 320 kbps is 2 × 320000 / 8 = 80000 bytes; the bound of 40000 rules
    // such a stream out.
    EXPECT_LT(a.size(), 2.0 * 320000 / 8 / 2) << "not a constant 320 kbps stream";
}

// Checks the layout of standard error: a first line naming input, default output, rate, mode and
// bitrate with decimal commas, carriage-return progress that reaches 100,0 %, and a last line
// starting "Terminado: ".
TEST(Encoder, ProgressIsSpanishPlainTextOnStandardError)
{
    TempDir dir;
    const std::string wav = dir.file("pista 1.wav");
    writeToneWav(wav, {2, 44100, kPcm16, 3.0});
    // With no output name, the default sits beside the input with its extension changed to .mp3,
    // spaces kept.
    const RunResult r = runEncoder({"-b", "128", "-m", "j", "-d", "44", "-lpf", "on", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(dir.file("pista 1.mp3"))) << "default output name";
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no terminal escapes";
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first.rfind("Codificando \"" + wav + "\"", 0), 0u) << first;
    for (const std::string& piece : {"\"" + dir.file("pista 1.mp3") + "\"", std::string("44,1 kHz"),
                              std::string("estéreo conjunto"), std::string("128 kbps")})
        EXPECT_NE(first.find(piece), std::string::npos) << piece << " in " << first;
    EXPECT_NE(r.err.find("\rTramas "), std::string::npos);
    EXPECT_NE(r.err.find("100,0 %"), std::string::npos) << "the last status shows the end";
    // Searching back from size − 2 skips the final newline, so this finds the start of the last
    // line.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("Terminado: ", 0), 0u) << last;
    EXPECT_EQ(r.err.back(), '\n');
}

TEST(Encoder, HelpGoesToStandardOutput)
{
    const RunResult r = runEncoder({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Uso: Nuxa.exe"), std::string::npos);
    for (const char* sw : {"-b ", "-m ", "-d ", "-v ", "-nopsy", "-lpf ", "-riff wave", "-emp "})
        EXPECT_NE(r.out.find(sw), std::string::npos) << sw;
}

TEST(Encoder, HelpWithAnythingElseIsAUsageError)
{
    // -h after a file name or after another switch is a usage error: exit code 2 and nothing on
    // standard output.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h", "x.wav"},
                                                 std::vector<std::string>{"-b", "128", "-h"}}) {
        const RunResult r = runEncoder(args);
        EXPECT_EQ(r.exitCode, 2) << args.front();
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("va solo"), std::string::npos) << r.err;
    }
}

// Files whose names begin with "-": after "--" and after the input's name they are names.
TEST(Encoder, NamesThatLookLikeSwitches)
{
    TempDir dir;
    // Relative names, so that they do begin with "-": the encoder runs in the folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{previous};
    writeToneWav("-h", {1, 44100, kPcm16, 0.2});
    writeFile("-nopsy", "viejo");
    // After "--" both words are file names: "-h" is the input and "-nopsy" the output, which is
    // overwritten, and no default "-h.mp3" is made.
    RunResult r = runEncoder({"--", "-h", "-nopsy"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile("-nopsy"), "viejo");
    EXPECT_FALSE(std::filesystem::exists("-h.mp3"));

    // With no output given, the default name is derived from "-h", giving "-h.mp3".
    r = runEncoder({"-b", "64", "--", "-h"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists("-h.mp3"));
}

TEST(Encoder, ReplacesAnExistingOutputWithNormalRights)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeToneWav(wav, {1, 44100, kPcm16, 0.5});
    writeFile(dir.file("out.mp3"), "viejo");
    // A 022 umask makes 0644 the mode of a newly created file; the old mask is restored before any
    // assertion can return.
    const mode_t mask = umask(022);
    const RunResult r = runEncoder({wav, dir.file("out.mp3")});
    umask(mask);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(dir.file("out.mp3")), "viejo");
    struct stat info {};
    ASSERT_EQ(stat(dir.file("out.mp3").c_str(), &info), 0);
    // The replaced output gets the rights a newly created file would get.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(Encoder, TruncatedDataIsEncodedAsFarAsItGoesWithAWarning)
{
    TempDir dir;
    const std::string full = dir.file("full.wav");
    writeToneWav(full, {2, 44100, kPcm16, 1.0});
    std::string bytes = readFile(full);
    const std::size_t keptFrames = 10000;
    // 44 header bytes, 10000 frames of 4 bytes (two 16-bit channels) and 2 more bytes, half a
    // frame; the header still declares the full 44100 frames.
    bytes.resize(44 + keptFrames * 4 + 2); // half a frame more, which cannot be read
    writeFile(dir.file("cut.wav"), bytes);
    const RunResult r = runEncoder({dir.file("cut.wav"), dir.file("cut.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("tiene 10000 muestras por canal de las 44100 que declara"), std::string::npos) << r.err;
    const Decoded decoded = decodeWithMpg123(dir.file("cut.mp3"), dir.file("dec.wav"));
    ASSERT_TRUE(decoded.ok);
    // The gapless decode holds exactly the frames that could be read.
    EXPECT_EQ(decoded.frames(), keptFrames);
}

TEST(Encoder, ReadsExtensibleRf64AndManyChannels)
{
    TempDir dir;
    for (const ToneWav& tone : {ToneWav{2, 44100, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0},
                                ToneWav{1, 48000, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 1.0},
                                ToneWav{6, 48000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1.0},
                                ToneWav{2, 44100, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1.0}}) {
        const std::string wav = dir.file("in.wav");
        writeToneWav(wav, tone);
        const RunResult r = runEncoder({"-b", "192", "-m", "s", "-d", "48", wav, dir.file("out.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Decoded decoded = decodeWithMpg123(dir.file("out.mp3"), dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok);
        // Inputs with more than two channels come out as stereo.
        const int channels = tone.channels == 1 ? 1 : 2;
        ASSERT_EQ(decoded.channels, channels);
        // At -d 48 only the 48 kHz inputs avoid resampling, so only they keep the exact length.
        if (tone.rate == 48000) {
            EXPECT_EQ(decoded.frames(), std::size_t(tone.seconds * tone.rate));
        }
        if (tone.channels == 6) {
            // Left gets channels 0, 2 (centre, -3 dB) and 4; each tone sits in its own place.
            const double left440 = toneAmplitude(decoded.samples, 2, 0, 48000, 440);
            const double right440 = toneAmplitude(decoded.samples, 2, 1, 48000, 440);
            EXPECT_GT(left440, 0.05);
            EXPECT_GT(right440, 0.02) << "the centre channel reaches both sides";
            EXPECT_GT(left440, right440);
        }
    }
}

// Bad runs: each gives its message and exit code, writes nothing and leaves the existing
// output as it was.
struct BadRun {
    const char* name;
    std::function<std::string(const TempDir&)> prepare; // returns the input name
    std::vector<std::string> switches;
    int exitCode;
    const char* message;
    // The output defaults to keep.mp3, the file every case must leave untouched; a value starting
    // with "/" is used as it stands, any other is placed in the test folder.
    const char* output = "keep.mp3";
};

void PrintTo(const BadRun& c, std::ostream* os)
{
    *os << c.name;
}

class BadRuns : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadRuns, LeaveNoFileAndDamageNothing)
{
    // keep.mp3 is written before prepare, so the same-file cases can use it as their input.
    const BadRun& c = GetParam();
    TempDir dir;
    writeFile(dir.file("keep.mp3"), "precioso");
    const std::string input = c.prepare(dir);
    // Taken after prepare, so the listing already includes what prepare made and any file the run
    // leaves behind fails the comparison.
    const std::vector<std::string> before = dir.names();
    const std::string output = c.output[0] == '/' ? c.output : dir.file(c.output);
    const RunResult r = runEncoder(with(c.switches, {input, output}));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Without the "Codificando" banner the run was refused before encoding began.
    EXPECT_EQ(r.err.find("Codificando"), std::string::npos) << "refused before starting";
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(readFile(dir.file("keep.mp3")), "precioso");
}

std::string toneWav(const TempDir& dir)
{
    writeToneWav(dir.file("in.wav"), {2, 44100, kPcm16, 0.3});
    return dir.file("in.wav");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadRuns,
    ::testing::Values(
        BadRun{"empty_file", [](const TempDir& d) { writeFile(d.file("e.wav"), ""); return d.file("e.wav"); }, {}, 1,
               "está vacío"},
        BadRun{"text_file",
               [](const TempDir& d) { writeFile(d.file("t.wav"), "esto no es audio\n"); return d.file("t.wav"); }, {}, 1,
               "no está en ningún formato de audio que lea el codificador: parece un archivo de texto"},
        BadRun{"header_cut_short",
               [](const TempDir& d) {
                   const std::string wav = toneWav(d);
                   writeFile(d.file("h.wav"), readFile(wav).substr(0, 30));
                   // The complete WAV is removed so the folder holds only the damaged input.
                   std::remove(wav.c_str());
                   return d.file("h.wav");
               },
               {}, 1, "parece un archivo WAV, pero está dañado o incompleto"},
        BadRun{"no_samples",
               [](const TempDir& d) {
                   const std::string wav = toneWav(d);
                   writeFile(d.file("z.wav"), readFile(wav).substr(0, 44));
                   std::remove(wav.c_str());
                   return d.file("z.wav");
               },
               {}, 1, "no contiene muestras"},
        BadRun{"missing_file", [](const TempDir& d) { return d.file("no_existe.wav"); }, {}, 1,
               "no existe el archivo de entrada"},
        BadRun{"folder",
               [](const TempDir& d) {
                   std::filesystem::create_directory(d.file("carpeta"));
                   return d.file("carpeta");
               },
               {}, 1, "es una carpeta"},
        BadRun{"output_is_a_folder",
               [](const TempDir& d) {
                   std::filesystem::create_directory(d.file("carpeta.mp3"));
                   return toneWav(d);
               },
               {}, 1, "no es un archivo normal", "carpeta.mp3"},
        BadRun{"same_input_and_output", [](const TempDir& d) { return d.file("keep.mp3"); }, {}, 2, "mismo archivo"},
        BadRun{"same_file_by_another_name",
               [](const TempDir& d) {
                   // A hard link gives keep.mp3 a second name; the same-file check must still see
                   // one file.
                   std::filesystem::create_hard_link(d.file("keep.mp3"), d.file("enlace.wav"));
                   return d.file("enlace.wav");
               },
               {}, 2, "mismo archivo"},
        BadRun{"unknown_switch", toneWav, {"-b", "128", "-q", "2"}, 2, "Opción desconocida: \"-q\""},
        BadRun{"missing_vbr_quality", toneWav, {"-b", "128", "-v", "-lpf", "on"}, 2, "Falta el valor de -v"},
        BadRun{"missing_emphasis_mode", toneWav, {"-b", "128", "-emp"}, 2, "Falta el valor de -emp"},
        BadRun{"bitrate_out_of_range", toneWav, {"-b", "400"}, 2, "Valor no válido para -b"},
        BadRun{"frequency_out_of_range", toneWav, {"-d", "96"}, 2, "Valor no válido para -d"},
        BadRun{"vbr_quality_out_of_range", toneWav, {"-v", "12"}, 2, "Valor no válido para -v"},
        BadRun{"mode_out_of_range", toneWav, {"-m", "x"}, 2, "Valor no válido para -m"}),
    [](const ::testing::TestParamInfo<BadRun>& param) { return std::string(param.param.name); });

TEST(Encoder, UsageErrorsPrintTheUsage)
{
    // With no arguments at all: exit code 2, the missing-input message and then the usage.
    const RunResult r = runEncoder({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Falta el archivo de entrada"), std::string::npos);
    EXPECT_NE(r.err.find("Uso: Nuxa.exe"), std::string::npos);
}

// A long enough input that the encode is still running when the signal comes.
struct CancelCase {
    int signal;
    const char* threads;
};

class Cancel : public ::testing::TestWithParam<CancelCase> {
protected:
    // The 60-second input is written once for every parameter and deleted after the suite; all
    // cases read the same file.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        writeToneWav(dir_->file("largo.wav"), {2, 44100, kPcm16, 60.0});
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* Cancel::dir_ = nullptr;

TEST_P(Cancel, SignalMidEncodeLeavesTheOldOutputAndNoTemporaryFile)
{
    const std::string output = dir_->file("salida.mp3");
    writeFile(output, "precioso");
    const std::vector<std::string> before = dir_->names();
    // The predicate matches the first progress status, and the process is then expected to end by
    // the signal passed here, leaving the old output and the folder as they were.
    const RunResult r = run({NUXA_ENCODER_EXE, "-b", "320", "-m", "s", "-v", "0", "--threads", GetParam().threads,
                             dir_->file("largo.wav"), output},
                            [](const std::string& err) { return err.find("\rTramas ") != std::string::npos; },
                            GetParam().signal);
    EXPECT_EQ(r.signal, GetParam().signal) << "ends by the signal it got; exit " << r.exitCode << "\n" << r.err;
    EXPECT_NE(r.err.find("Cancelado: no se ha escrito"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(output), "precioso");
    EXPECT_EQ(dir_->names(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Cancel,
                         ::testing::Values(CancelCase{SIGTERM, "1"}, CancelCase{SIGINT, "1"}, CancelCase{SIGTERM, "2"},
                                           CancelCase{SIGINT, "3"}),
                         [](const ::testing::TestParamInfo<CancelCase>& param) {
                             // Test names combine the signal and the thread count, e.g.
                             // SIGINT_threads3.
                             return std::string(param.param.signal == SIGTERM ? "SIGTERM" : "SIGINT") + "_threads" +
                                    param.param.threads;
                         });

// The tag rewrite, checked against the library's own: filled in from the frames of a
// single-thread encode, the Info frame comes out byte for byte as libmp3lame wrote it.
TEST(InfoTagRewrite, ReproducesTheLibrarysOwnTag)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    // 25 s at 44.1 kHz is about 957 frames of 1152 samples, above the 400 asserted below.
    writeToneWav(wav, {2, 44100, kPcm16, 25.0}); // > 400 frames: the seek table thins its samples
    for (const char* switches : {"-b 128 -m j", "-v 2 -m j", "-b 64 -m m -d 22 -v 7", "-b 256 -m s -d 32"}) {
        const std::string out = dir.file("out.mp3");
        // One thread, so the tag in the file is the one the library wrote itself.
        ASSERT_EQ(runEncoder(with(words(switches), {"--threads", "1", wav, out})).exitCode, 0);
        const std::string whole = readFile(out);
        const std::string file = whole.substr(id3v2TagBytes(whole));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
        const auto frames = splitFrames(bytes, file.size());
        ASSERT_GT(frames.size(), 400u);
        const auto original = parseInfoTag(bytes, file.size());
        ASSERT_TRUE(original);

        std::vector<int> kbps;
        // Audio frames only, from index 1 in order; their bitrates rebuild the seek table.
        for (std::size_t i = 1; i < frames.size(); ++i)
            kbps.push_back(frames[i].header.bitrateKbps);
        StreamSummary summary;
        summary.frames = static_cast<std::uint32_t>(frames.size() - 1);
        // The byte count covers the whole stream after the ID3v2 tag, the Info frame included.
        summary.bytes = static_cast<std::uint32_t>(file.size());
        summary.toc = seekTableFromBitrates(kbps);
        // Delay and padding are copied from the library's tag; only the other fields are rebuilt
        // from the frames.
        summary.encoderDelay = original->encoderDelay;
        summary.encoderPadding = original->encoderPadding;
        summary.musicCrc = crc16(bytes + frames[1].offset, file.size() - frames[1].offset);

        // The Info frame alone: the bytes up to the first audio frame.
        std::vector<std::uint8_t> tag(bytes, bytes + frames[1].offset);
        std::vector<std::uint8_t> blank = tag;
        // Writing an all-zero summary must change the frame, which shows the rewrite touches its
        // fields; writing the real summary over that must then restore every byte.
        StreamSummary zero;
        ASSERT_TRUE(rewriteInfoTag(blank.data(), blank.size(), zero));
        ASSERT_NE(blank, tag);
        ASSERT_TRUE(rewriteInfoTag(blank.data(), blank.size(), summary));
        EXPECT_EQ(blank, tag) << switches;
    }
}

} // namespace
