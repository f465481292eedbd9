// Nuxa.exe on the audio files people have: other formats than WAV, their tags, MP3 refused,
// and WAV headers as streaming and careless writers leave them.
#include "encoder_support.h"

#include "files/audio_formats.h"
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"
#include "logic/replay_gain.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

// Writes interleaved float samples to path through libsndfile in the given major format and
// subtype, and sets each string tag after opening and before writing. The frame count is
// samples.size() divided by channels, so 441000 floats in stereo make 220500 frames; a failed
// open, tag or close fails the test.
void writeAudio(const std::string& path, int format, int channels, int rate, const std::vector<float>& samples,
                const std::map<int, std::string>& tags = {})
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle yet, sf_strerror(nullptr) reports why the last open failed.
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    for (const auto& [which, text] : tags)
        ASSERT_EQ(sf_set_string(file, which, text.c_str()), 0) << sf_strerror(file);
    // Interleaved samples: one frame holds one float per channel.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);
}

// The frames of ID3v2 an independent reader (mutagen) finds, one "ID[:description]" each with
// its text and encoding (0 Latin-1, 1 UTF-16); "none" when the file has no tag. In a RIFF/WAVE
// file, mutagen reads the "id3 " chunk (and names the year TDRC, as ID3v2.4 does).
std::map<std::string, std::pair<std::string, int>> id3Frames(const std::string& path)
{
    // The script prints a "version" line, then one tab-separated line per frame: key, text with
    // several values joined by "/", and encoding. A RIFF file is read through mutagen's WAVE
    // reader; anything else is read as a bare ID3 tag with translate=False, so frames keep the ids
    // the file stores, such as TYER.
    static const char* const kScript = R"(import sys
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.wave import WAVE
with open(sys.argv[1], "rb") as f:
    riff = f.read(4) == b"RIFF"
try:
    tag = WAVE(sys.argv[1]).tags if riff else ID3(sys.argv[1], translate=False)
except ID3NoHeaderError:
    tag = None
if tag is None:
    sys.stdout.buffer.write(b"none\n")
    sys.exit(0)
out = "version\t%d.%d\t0\n" % tag.version[:2]
for frame in tag.values():
    key = frame.FrameID + (":" + frame.desc if frame.FrameID == "TXXX" else "")
    out += "%s\t%s\t%d\n" % (key, "/".join(str(t) for t in frame.text), int(frame.encoding))
sys.stdout.buffer.write(out.encode("utf-8"))
)";
    // The file path reaches the script as sys.argv[1].
    const RunResult r = run({MUTAGEN_PYTHON, "-c", kScript, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::pair<std::string, int>> frames;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A file without a tag gives the single key "none", with an empty text and encoding 0.
        if (line == "none") {
            frames["none"] = {};
            continue;
        }
        // The key ends at the first tab and the encoding follows the last, so a text holding a tab
        // still lands whole in the middle: "version\t2.3\t0" gives key "version", text "2.3" and
        // encoding 0.
        const std::size_t a = line.find('\t');
        const std::size_t b = line.rfind('\t');
        frames[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), std::stoi(line.substr(b + 1))};
    }
    return frames;
}

// One row per input kind; format joins libsndfile's major format and subtype with a bitwise or.
struct FormatCase {
    const char* name;
    int format;
    int channels;
    int rate;
    const char* shown;   // how the encoder names the input
};

// gtest prints the row's name in failure messages instead of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputFormats : public ::testing::TestWithParam<FormatCase> {};

// Decoded back to the input's length on one thread and on two, which read the file from
// several places at once: the two decodes must agree.
TEST_P(InputFormats, EncodeToTheInputsLengthOnOneThreadAndOnTwo)
{
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("entrada.") + c.name);
    ToneWav tone{c.channels, c.rate, c.format, 5.0};
    writeAudio(input, c.format, c.channels, c.rate, toneSamples(tone));
    // Expected length in frames: 5.0 s at 44100 Hz is 220500, at 8000 Hz 40000; the decode must
    // match exactly, with no extra frames at either end.
    const std::size_t frames = static_cast<std::size_t>(tone.seconds * c.rate);
    std::vector<Decoded> decodes;
    // Each thread count writes its own output, and both decodes are kept for the comparison after
    // the loop.
    for (const char* threads : {"1", "2"}) {
        const std::string out = dir.file(std::string("salida") + threads + ".mp3");
        const RunResult r = runEncoder({"-b", "160", "-m", "s", "--threads", threads, input, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // c.shown is the start of how the encoder describes the input on stderr, such as "(FLAC,
        // PCM de 16 bits".
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        // A warning that quotes the file begins this way; none is expected for these inputs.
        EXPECT_EQ(r.err.find("Aviso: \""), std::string::npos) << "nothing to say about the file\n" << r.err;
        decodes.push_back(decodeWithMpg123(out, dir.file("dec.wav")));
        const Decoded& d = decodes.back();
        ASSERT_TRUE(d.ok) << d.errors;
        EXPECT_EQ(d.rate, c.rate);
        ASSERT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.frames(), frames) << threads << " threads: the input's length";
        // Each channel's tone must come back within 20 percent of its level, measured at that
        // channel's own frequency.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(toneAmplitude(d.samples, c.channels, ch, c.rate, kToneHz[ch]), kToneLevel[ch],
                        0.2 * kToneLevel[ch]);
    }
    // An SNR above 30 dB between the two decodes means both thread counts read the same samples.
    EXPECT_GT(snrDb(decodes[0].samples, decodes[1].samples), 30.0) << "two threads read the same samples";
}

// The last argument names each instance after its row, such as flac16, in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Table, InputFormats,
    ::testing::Values(FormatCase{"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, "(FLAC, PCM de 16 bits"},
                      FormatCase{"flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000, "(FLAC, PCM de 24 bits"},
                      FormatCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, "(AIFF, PCM de 16 bits"},
                      FormatCase{"aifc_float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 32000, "(AIFF, coma flotante"},
                      FormatCase{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, "(Ogg, Vorbis"},
                      FormatCase{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, "(Ogg, Opus"},
                      FormatCase{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, 44100, "(Wave64, PCM de 24 bits"},
                      FormatCase{"caf_alac", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2, 44100, "(CAF, ALAC"},
                      FormatCase{"ulaw_wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, "(mu-law, 8000 Hz"}),
    [](const ::testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// Every extension the window's chooser offers for libsndfile's kinds names a file the encoder
// reads, and names it as the list says: a file of each kind, written by libsndfile under that
// extension, is encoded. (The kinds only FFmpeg reads are made by ffmpeg in ffmpeg_input_test.)
TEST(InputFormatList, EveryExtensionOfferedIsRead)
{
    TempDir dir;
    int files = 0;
    for (const nuxa::AudioFormat& format : nuxa::kAudioInputFormats) {
        // A container of 0 marks a kind that libsndfile does not write; it is left to
        // ffmpeg_input_test.
        if (format.container == 0)
            continue;
        // extensions is one space-separated string, and each word gives its own file and encode.
        std::istringstream extensions{std::string(format.extensions)};
        std::string extension;
        while (extensions >> extension) {
            SCOPED_TRACE(extension);
            int subtype = SF_FORMAT_PCM_16;
            int rate = 44100;
            // Under Ogg, the opus extension gets Opus and any other gets Vorbis, both at 48000 Hz,
            // in place of the 16-bit PCM used for the other containers.
            if (format.container == nuxa::kSndfileOgg) {
                subtype = extension == "opus" ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS;
                rate = 48000;
            }
            const std::string input = dir.file("entrada." + extension);
            ToneWav tone{2, rate, format.container | subtype, 0.5};
            writeAudio(input, format.container | subtype, 2, rate, toneSamples(tone));
            const RunResult r = runEncoder({"-b", "128", "--threads", "1", input, dir.file(extension + ".mp3")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // A kind with an empty name is only checked for a successful encode.
            if (!format.name.empty()) {
                EXPECT_NE(r.err.find("(" + std::string(format.name) + ", "), std::string::npos) << r.err;
            }
            ++files;
        }
    }
    // 13 is the count of extensions across the libsndfile kinds of the list, so adding or removing
    // an extension there must change this number.
    EXPECT_EQ(files, 13);
}

struct TagCase {
    const char* name;
    int format;
    const char* extension;
    bool album;          // AIFF has no place for the album, year, track or genre
};

void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(InputTags, ReachTheMp3AsId3v23WithUtf16ForOtherScripts)
{
    const TagCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("etiquetas.") + c.extension);
    // The title and comment fit Latin-1, while the artist's Cyrillic and CJK and the album's Greek
    // do not; this decides each frame's expected encoding below.
    std::map<int, std::string> tags = {{SF_STR_TITLE, "Canción del año"}, {SF_STR_ARTIST, "Вера Брежнева 歌手"},
                                       {SF_STR_COMMENT, "grabado en directo"}};
    if (c.album)
        tags.insert({{SF_STR_ALBUM, "Ελληνικά"}, {SF_STR_DATE, "2021-06-01"}, {SF_STR_TRACKNUMBER, "7"},
                     {SF_STR_GENRE, "Flamenco"}});
    writeAudio(input, c.format, 2, 44100, toneSamples({2, 44100, c.format, 3.0}), tags);
    for (const char* threads : {"1", "2"}) {
        const std::string out = dir.file(std::string("etiquetas") + threads + ".mp3");
        const RunResult r = runEncoder({"--threads", threads, input, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto frames = id3Frames(out);
        // Whatever the source, FLAC, Ogg or RIFF LIST/INFO, the output tag is ID3v2.3.
        EXPECT_EQ(frames.at("version").first, "2.3");
        EXPECT_EQ(frames.at("TIT2"), std::make_pair(std::string("Canción del año"), 0)) << "Latin-1 where it fits";
        EXPECT_EQ(frames.at("TPE1"), std::make_pair(std::string("Вера Брежнева 歌手"), 1));
        EXPECT_EQ(frames.at("COMM").first, "grabado en directo");
        if (c.album) {
            EXPECT_EQ(frames.at("TALB"), std::make_pair(std::string("Ελληνικά"), 1));
            // ID3v2.3 keeps a year only, so the date "2021-06-01" reaches TYER as "2021".
            EXPECT_EQ(frames.at("TYER").first, "2021");
            EXPECT_EQ(frames.at("TRCK").first, "7");
            EXPECT_EQ(frames.at("TCON").first, "Flamenco");
        }
        // The ReplayGain texts come from the encoder's own measure, not from the input, and the
        // gain carries the unit " dB".
        ASSERT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_GAIN"));
        EXPECT_NE(frames.at("TXXX:REPLAYGAIN_TRACK_GAIN").first.find(" dB"), std::string::npos);
        ASSERT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_PEAK"));
        // The tones reach 0.4 plus a little noise; 16-bit inputs read back a hair lower.
        EXPECT_NEAR(std::stod(frames.at("TXXX:REPLAYGAIN_TRACK_PEAK").first), 0.4, 0.05);
        const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        // 3 s at 44100 Hz is 132300 frames, the same with or without tags.
        EXPECT_EQ(decoded.frames(), std::size_t(3 * 44100)) << "the tag changes nothing of the sound";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputTags,
    ::testing::Values(TagCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", true},
                      TagCase{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", true},
                      TagCase{"wav_list_info", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", true},
                      TagCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", false}),
    [](const ::testing::TestParamInfo<TagCase>& param) { return std::string(param.param.name); });

TEST(InputTags, RiffWaveKeepsThemInAnId3ChunkAfterTheData)
{
    TempDir dir;
    // The source is mono FLAC at 11025 Hz with three tags; the output is a RIFF/WAVE file that
    // holds the MP3 stream.
    const std::string input = dir.file("etiquetas.flac");
    writeAudio(input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 11025, toneSamples({1, 11025, 0, 3.0}),
               {{SF_STR_TITLE, "Canción"}, {SF_STR_ARTIST, "Вера 歌手"}, {SF_STR_DATE, "1999"}});
    for (const char* bitrate : {"40", "48"}) { // streams of either parity
        const std::string out = dir.file(std::string("etiquetas") + bitrate + ".wav");
        const RunResult r = runEncoder({"-b", bitrate, "-m", "m", "-d", "11", "-riff", "wave", input, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto frames = id3Frames(out);
        EXPECT_EQ(frames.at("TIT2").first, "Canción");
        EXPECT_EQ(frames.at("TPE1"), std::make_pair(std::string("Вера 歌手"), 1));
        EXPECT_EQ(frames.at("TDRC").first, "1999");
        EXPECT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_GAIN"));
        const std::string file = readFile(out);
        // Reads a little-endian 32-bit field at a byte offset: bytes 10 00 00 00 give 16.
        const auto le32 = [&file](std::size_t at) {
            std::uint32_t v = 0;
            for (int k = 3; k >= 0; --k)
                v = (v << 8) | std::uint8_t(file[at + std::size_t(k)]);
            return v;
        };
        // The RIFF size leaves out the 8 bytes of "RIFF" and the size itself, and must include the
        // appended id3 chunk.
        EXPECT_EQ(le32(4), file.size() - 8) << "the RIFF size counts the tag's chunk";
        // The data chunk's size sits at byte 66 and its body starts at 70, so the next chunk
        // begins right after the stream. No pad byte is skipped here, so "id3 " is found only if
        // the stream has even length at both bitrates.
        const std::size_t tagAt = 70 + le32(66);
        ASSERT_LT(tagAt + 8, file.size());
        EXPECT_EQ(file.substr(tagAt, 4), "id3 ");
        // The id3 chunk runs to the last byte: its 8-byte header plus its declared size leaves
        // nothing after it.
        EXPECT_EQ(tagAt + 8 + le32(tagAt + 4), file.size());
        EXPECT_EQ(le32(tagAt + 4) % 2, 0u) << "a chunk of even length";
        const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.frames(), std::size_t(3 * 11025));
        // GStreamer's decodebin is a second reader of the wrapped stream and must also give the
        // whole sound: 3 s at 11025 Hz, one channel and 2 bytes a sample is 66150 bytes.
        const RunResult gst = run({GST_LAUNCH_EXE, "-q", "filesrc", "location=" + out, "!", "decodebin", "!",
                                   "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "filesink",
                                   "location=" + dir.file("gst.raw")});
        EXPECT_EQ(gst.exitCode, 0) << gst.err << gst.out;
        EXPECT_EQ(readFile(dir.file("gst.raw")).size(), std::size_t(3 * 11025 * 2)) << "all of the sound";
    }
}

// An input without tags: what its ID3v2 tag holds, or that there is none.
enum class UntaggedTag { ReplayGainOnly, EncoderOnly, None };

// One tagless input: its length, whether its samples are zeroed, whether the output is wrapped in
// RIFF/WAVE, and what the output's ID3v2 tag should hold.
struct UntaggedCase {
    const char* name;
    double seconds;
    bool silent;
    bool riff;
    UntaggedTag expected;
};

void PrintTo(const UntaggedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UntaggedInputs : public ::testing::TestWithParam<UntaggedCase> {};

// Little-endian 32-bit read, the same as the lambda in RiffWaveKeepsThemInAnId3ChunkAfterTheData.
std::uint32_t le32At(const std::string& file, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | std::uint8_t(file[at + std::size_t(k)]);
    return v;
}

// The ReplayGain reaches the ID3v2 tag whenever it is measured, as players and taggers read it
// there; the LAME tag says the same figure.
TEST_P(UntaggedInputs, ReplayGainInTheId3v2TagWheneverItIsMeasured)
{
    const UntaggedCase& c = GetParam();
    TempDir dir;
    std::vector<float> samples = toneSamples({2, 44100, 0, c.seconds});
    // Silence keeps the length but leaves nothing for ReplayGain to measure.
    if (c.silent)
        std::fill(samples.begin(), samples.end(), 0.0f);
    writeAudio(dir.file("sin.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples);
    for (const char* threads : {"1", "2"}) {
        const std::string out = dir.file(c.riff ? "sin.wav" : "sin.mp3");
        std::vector<std::string> args = {"--threads", threads, dir.file("sin.flac"), out};
        // "-riff wave" goes in front of the thread switch and the file names.
        if (c.riff)
            args.insert(args.begin(), {"-riff", "wave"});
        const RunResult r = runEncoder(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto frames = id3Frames(out);
        const std::string file = readFile(out);
        // The MP3 stream starts at byte 70 in the RIFF/WAVE file and after the ID3v2 tag in a
        // plain MP3; the LAME Info frame is parsed from there.
        const std::size_t streamAt = c.riff ? 70 : id3v2TagBytes(file);
        switch (c.expected) {
        case UntaggedTag::ReplayGainOnly: {
            // Exactly three keys, the version line and the two ReplayGain texts, so no other frame
            // is written, not even the encoder's name.
            ASSERT_EQ(frames.size(), 3u) << threads << " threads: the version and the two texts";
            ASSERT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_GAIN"));
            ASSERT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_PEAK"));
            const auto lameTag = parseInfoTag(reinterpret_cast<const std::uint8_t*>(file.data()) + streamAt,
                                              file.size() - streamAt);
            ASSERT_TRUE(lameTag);
            // gainFromLameRadioField turns the LAME tag's radio gain field into decibels; the
            // tolerance of 0.051 covers that field's steps of a tenth of a decibel.
            const auto lameGain = gainFromLameRadioField(lameTag->radioGainField);
            ASSERT_TRUE(lameGain);
            EXPECT_NEAR(std::stod(frames.at("TXXX:REPLAYGAIN_TRACK_GAIN").first), *lameGain, 0.051)
                << "the same figure in both tags";
            // The LAME peak field is scaled by 2^23 = 8388608, so a field of 3355443 is a peak of
            // about 0.4.
            EXPECT_NEAR(std::stod(frames.at("TXXX:REPLAYGAIN_TRACK_PEAK").first), lameTag->peakField / 8388608.0,
                        1e-5);
            break;
        }
        case UntaggedTag::EncoderOnly:
            ASSERT_EQ(frames.size(), 2u) << threads << " threads: the version and the encoder's name";
            // rfind from position 0 only tests a prefix: the TSSE text must start with "LAME".
            EXPECT_EQ(frames.at("TSSE").first.rfind("LAME", 0), 0u) << frames.at("TSSE").first;
            break;
        case UntaggedTag::None:
            EXPECT_TRUE(frames.count("none")) << threads << " threads";
            // With no tag, the data chunk must end the RIFF file, or in a plain MP3 the first byte
            // must be 0xFF, the start of a frame header.
            if (c.riff)
                EXPECT_EQ(70 + le32At(file, 66), file.size()) << "no chunk after the data";
            else
                EXPECT_EQ(std::uint8_t(file[0]), 0xFF) << "the first frame opens the file";
            break;
        }
        const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        // Stereo, so the frame count is half the sample count: 1.0 s gives 44100 frames, 0.3 s
        // gives 13230.
        EXPECT_EQ(decoded.frames(), samples.size() / 2) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UntaggedInputs,
    ::testing::Values(UntaggedCase{"tone", 1.0, false, false, UntaggedTag::ReplayGainOnly},
                      UntaggedCase{"tone_riff_wave", 1.0, false, true, UntaggedTag::ReplayGainOnly},
                      // Nothing to measure in silence: the room held for the figures names the encoder.
                      UntaggedCase{"silence", 2.0, true, false, UntaggedTag::EncoderOnly},
                      UntaggedCase{"silence_riff_wave", 2.0, true, true, UntaggedTag::None},
                      // Shorter than the one 400 ms block a measure needs.
                      UntaggedCase{"too_short_to_measure", 0.3, false, false, UntaggedTag::None}),
    [](const ::testing::TestParamInfo<UntaggedCase>& param) { return std::string(param.param.name); });

TEST(InputTags, OldLatin1ListInfoTextIsReadAsLatin1)
{
    TempDir dir;
    // The title holds the lone byte 0xF3 where the expected text has ó, and the MP3 must carry it
    // as "Canción".
    writeAudio(dir.file("viejo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, toneSamples({1, 22050, 0, 1.0}),
               {{SF_STR_TITLE, "Canci\xF3n"}});
    ASSERT_EQ(runEncoder({dir.file("viejo.wav"), dir.file("viejo.mp3")}).exitCode, 0);
    EXPECT_EQ(id3Frames(dir.file("viejo.mp3")).at("TIT2").first, "Canción");
}

// Runs a few lines of Python with Debian's mutagen on a file: the taggers' own way of writing.
void tagWithMutagen(const std::string& path, const std::string& lines)
{
    // The lines run after "import sys", so they can read the file path as sys.argv[1]; a failing
    // script fails the test.
    const RunResult r = run({MUTAGEN_PYTHON, "-c", "import sys\n" + lines, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string le32Text(std::uint32_t v)
{
    // Four bytes, least significant first: 16 gives 10 00 00 00.
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A chunk appended to a RIFF/WAVE file, its RIFF size grown to match; the chunk declares
// `declared` bytes, or its true size.
void appendChunk(const std::string& path, const std::string& id, const std::string& body,
                 std::optional<std::uint32_t> declared = std::nullopt)
{
    std::string file = readFile(path);
    // The declared size is the body's length unless the caller gives one; a given value is written
    // as it is, even one past the file's end.
    file += id + le32Text(declared.value_or(std::uint32_t(body.size()))) + body;
    // RIFF chunks start on even offsets, so an odd body is followed by a zero byte that its
    // declared size does not count.
    if (body.size() % 2)
        file += '\0';
    // Bytes 4 to 7 get the new RIFF size: the whole file less its first 8 bytes.
    file.replace(4, 4, le32Text(std::uint32_t(file.size() - 8)));
    writeFile(path, file);
}

// A LIST/INFO chunk appended to a RIFF/WAVE file.
void appendInfoList(const std::string& path, const std::vector<std::pair<std::string, std::string>>& texts)
{
    // Each INFO subchunk declares its text plus the closing NUL and is padded to even length:
    // "Coro" declares 5 and takes 6 bytes after its header.
    std::string body = "INFO";
    for (const auto& [id, text] : texts) {
        std::string value = text + std::string(1, '\0');
        if (value.size() % 2)
            value += '\0';
        body += id + le32Text(std::uint32_t(text.size() + 1)) + value;
    }
    appendChunk(path, "LIST", body);
}

struct TagSourceCase {
    const char* name;
    const char* extension;
    int format;
    // Writes the tags into the audio file just written.
    std::function<void(const std::string&)> tag;
    std::map<std::string, std::string> expected; // frame (as id3Frames names it) and text
    // Extra command-line words, split by words(); any word containing "-riff" makes the output
    // RIFF/WAVE and turns on the stream checks.
    const char* switches = "";
    bool oddStream = false; // the library's stream has an odd length (-riff wave evens it)
};

void PrintTo(const TagSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagSources : public ::testing::TestWithParam<TagSourceCase> {};

// Tags where libsndfile does not find them reach the MP3, on one thread and on two, and the
// sound is the input's whole length as libsndfile reads it.
TEST_P(TagSources, ReachTheMp3WithTheWholeSound)
{
    const TagSourceCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("entrada.") + c.extension);
    // Opus is written at 48000 Hz, every other row at 44100 Hz.
    const int rate = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
    writeAudio(input, c.format, 2, rate, toneSamples({2, rate, c.format, 2.0}));
    // The tags go in after libsndfile has closed the file, the way a tagger adds them.
    c.tag(input);
    // Opening the tagged file again checks that libsndfile still reads it, and info.frames gives
    // the length the decode must match.
    SF_INFO info{};
    SNDFILE* file = sf_open(input.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    sf_close(file);
    const bool riff = std::string(c.switches).find("-riff") != std::string::npos;
    for (const char* threads : {"1", "2"}) {
        const std::string out = dir.file(std::string("salida") + threads + (riff ? ".wav" : ".mp3"));
        std::vector<std::string> args = words(c.switches);
        args.insert(args.end(), {"--threads", threads, input, out});
        const RunResult r = runEncoder(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // No warning at all: tags that libsndfile does not find must be read without complaint.
        EXPECT_EQ(r.err.find("Aviso"), std::string::npos) << r.err;
        const auto frames = id3Frames(out);
        for (const auto& [id, text] : c.expected) {
            ASSERT_TRUE(frames.count(id)) << threads << " threads: " << id;
            EXPECT_EQ(frames.at(id).first, text) << threads << " threads: " << id;
        }
        EXPECT_TRUE(frames.count("TXXX:REPLAYGAIN_TRACK_GAIN")) << threads << " threads";
        const Decoded decoded = decodeWithMpg123(out, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.frames(), std::size_t(info.frames)) << threads << " threads: the input's whole length";
        if (!riff)
            continue;
        // The same encode as a plain MP3 gives the stream as the library made it; an odd one
        // is evened by its last frame, with no byte after that frame.
        const std::string plain = dir.file("plano.mp3");
        // The plain run repeats every switch and file except "-riff" and "wave", and writes
        // plano.mp3 in place of the wave output.
        std::vector<std::string> plainArgs;
        for (const std::string& arg : args) {
            if (arg != "-riff" && arg != "wave")
                plainArgs.push_back(arg == out ? plain : arg);
        }
        ASSERT_EQ(runEncoder(plainArgs).exitCode, 0);
        // Both streams are taken out of their files so that they can be compared byte for byte.
        const std::string made = mp3StreamOf(readFile(plain));
        const std::string data = mp3StreamOf(readFile(out));
        // An oddStream row must really give an odd stream when plain; otherwise the evening in the
        // RIFF file goes untested.
        EXPECT_EQ(made.size() % 2, c.oddStream ? 1u : 0u) << threads << " threads: the row's stream";
        EXPECT_EQ(data.size() % 2, 0u) << threads << " threads";
        std::size_t end = 0;
        // end is where frame splitting stopped; it must be the last byte of the data, so the added
        // byte lies inside the last frame and not after it.
        const auto spans = splitFrames(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &end);
        EXPECT_EQ(end, data.size()) << threads << " threads: frames to the chunk's last byte";
        // Evening the stream must not change the number of frames.
        ASSERT_EQ(spans.size(), splitFrames(reinterpret_cast<const std::uint8_t*>(made.data()), made.size()).size());
        const std::size_t last = spans.back().offset;
        // The Info frames differ in their byte count and CRCs; the audio frames before the last not at all.
        const std::size_t audioAt = spans[1].offset;
        EXPECT_EQ(data.substr(audioAt, last - audioAt), made.substr(audioAt, last - audioAt)) << threads << " threads";
        const RunResult gst = run({GST_LAUNCH_EXE, "-q", "filesrc", "location=" + out, "!", "decodebin", "!",
                                   "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "filesink",
                                   "location=" + dir.file("gst.raw")});
        EXPECT_EQ(gst.exitCode, 0) << gst.err << gst.out;
        // S16LE stereo is 4 bytes a frame, counted over the length libsndfile read.
        EXPECT_EQ(readFile(dir.file("gst.raw")).size(), std::size_t(info.frames) * 2 * 2) << "all of the sound";
    }
}

// A 4000-byte title that must reach TIT2 whole.
const std::string kLongTitle(4000, 'T');

INSTANTIATE_TEST_SUITE_P(
    Table, TagSources,
    ::testing::Values(
        // mutagen's WAVE tagging: an ID3v2.4 tag in an "id3 " chunk after the data.
        TagSourceCase{"wav_id3_chunk", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // The two-value artist must come back as "Вера/歌手" through id3Frames'
                          // join, and the v2.4 date 2019-04-01 as TYER "2019" in the v2.3 output.
                          tagWithMutagen(path, R"(from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, TALB, TDRC, TRCK, TCON, COMM
w = WAVE(sys.argv[1]); w.add_tags()
w.tags.add(TIT2(encoding=3, text="Canción del año"))
w.tags.add(TPE1(encoding=3, text=["Вера", "歌手"]))
w.tags.add(TALB(encoding=1, text="Ελληνικά"))
w.tags.add(TDRC(encoding=3, text="2019-04-01"))
w.tags.add(TRCK(encoding=3, text="3/9"))
w.tags.add(TCON(encoding=3, text="Flamenco"))
w.tags.add(COMM(encoding=3, lang="spa", desc="", text="en directo"))
w.save())");
                      },
                      {{"TIT2", "Canción del año"}, {"TPE1", "Вера/歌手"}, {"TALB", "Ελληνικά"}, {"TYER", "2019"},
                       {"TRCK", "3/9"}, {"TCON", "Flamenco"}, {"COMM", "en directo"}}},
        // The recorder's LIST/INFO before the audio, a tagger's ID3v2.3 tag after it.
        TagSourceCase{"wav_id3_chunk_over_list_info", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // Two sources at once: LIST/INFO gives the title, artist and comment,
                          // the ID3 chunk only a title; the expected frames take the title from
                          // ID3 and the rest from LIST/INFO.
                          appendInfoList(path, {{"INAM", "Grabación 12"}, {"IART", "Coro"}, {"ICMT", "toma 2"}});
                          // v2_version=3 makes mutagen write an ID3v2.3 tag.
                          tagWithMutagen(path, R"(from mutagen.wave import WAVE
from mutagen.id3 import TIT2
w = WAVE(sys.argv[1]); w.add_tags()
w.tags.add(TIT2(encoding=0, text="Ave María"))
w.save(v2_version=3))");
                      },
                      {{"TIT2", "Ave María"}, {"TPE1", "Coro"}, {"COMM", "toma 2"}}},
        TagSourceCase{"wav_long_list_info_title", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          appendInfoList(path, {{"INAM", kLongTitle}, {"IART", "Artista"}, {"ICMT", "comentario"}});
                      },
                      {{"TIT2", kLongTitle}, {"TPE1", "Artista"}, {"COMM", "comentario"}}},
        TagSourceCase{"wav_id3_chunk_riff_wave", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // With "-riff wave" the output is RIFF/WAVE, so this row also runs the
                          // plain-stream comparison.
                          tagWithMutagen(path, R"(from mutagen.wave import WAVE
from mutagen.id3 import TIT2
w = WAVE(sys.argv[1]); w.add_tags()
w.tags.add(TIT2(encoding=3, text="En RIFF"))
w.save())");
                      },
                      {{"TIT2", "En RIFF"}}, "-b 256 -m s -riff wave"},
        // A broken tagger's chunk: its size claims four gigabytes, its tag 5000 bytes more
        // than it holds. What is there is read; nothing past the file's end.
        TagSourceCase{"wav_id3_chunk_sizes_past_the_end", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // An ID3v2.3 frame built by hand: id TIT2, size 5 in four bytes, two
                          // flag bytes, then encoding 0 and "Roto", 15 bytes in all.
                          const std::string frame = std::string("TIT2") + std::string{0, 0, 0, 5, 0, 0} +
                                                    std::string(1, '\0') + "Roto";
                          // The tag claims 5015 bytes, 15 of them real.
                          const std::uint32_t claimed = std::uint32_t(frame.size() + 5000);
                          // The tag header is "ID3", version 3, revision 0, flags 0, then a
                          // synchsafe size of seven bits a byte: 5015 is 39 * 128 + 23, written as
                          // 0, 0, 39, 23.
                          const std::string tag = std::string("ID3") + std::string{3, 0, 0} +
                                                  std::string{char((claimed >> 21) & 0x7F), char((claimed >> 14) & 0x7F),
                                                              char((claimed >> 7) & 0x7F), char(claimed & 0x7F)} +
                                                  frame;
                          // The chunk declares 0xFFFFFFF0 bytes though it holds far fewer, while
                          // appendChunk sets the RIFF size to the real file.
                          appendChunk(path, "id3 ", tag, 0xFFFFFFF0u);
                      },
                      {{"TIT2", "Roto"}}},
        // Streams of odd length, their last frame padded by libmp3lame (a) or not (b).
        TagSourceCase{"wav_id3_chunk_riff_wave_odd_a", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // At 128 kbit/s joint stereo the plain stream must come out odd, as the
                          // row's oddStream flag says.
                          tagWithMutagen(path, R"(from mutagen.wave import WAVE
from mutagen.id3 import TIT2
w = WAVE(sys.argv[1]); w.add_tags()
w.tags.add(TIT2(encoding=3, text="Impar"))
w.save())");
                      },
                      {{"TIT2", "Impar"}}, "-b 128 -m j -riff wave", true},
        TagSourceCase{"ogg_description_riff_wave_odd_b", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                      [](const std::string& path) {
                          // f.delete() drops the file's earlier comments, so DESCRIPTION alone
                          // must reach COMM.
                          tagWithMutagen(path, R"(from mutagen.oggvorbis import OggVorbis
f = OggVorbis(sys.argv[1]); f.delete()
f["DESCRIPTION"] = "impar"
f.save())");
                      },
                      {{"COMM", "impar"}}, "-b 64 -m j -v 6 -riff wave", true},
        // ffmpeg writes a comment as DESCRIPTION, which libsndfile does not read.
        TagSourceCase{"ogg_description", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                      [](const std::string& path) {
                          tagWithMutagen(path, R"(from mutagen.oggvorbis import OggVorbis
f = OggVorbis(sys.argv[1]); f.delete()
f["TITLE"] = "Título"; f["DESCRIPTION"] = "descrito así"
f.save())");
                      },
                      {{"TIT2", "Título"}, {"COMM", "descrito así"}}},
        TagSourceCase{"opus_description", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,
                      [](const std::string& path) {
                          // The key is lower case here; Vorbis comment field names match
                          // regardless of case.
                          tagWithMutagen(path, R"(from mutagen.oggopus import OggOpus
f = OggOpus(sys.argv[1]); f.delete()
f["description"] = "de ffmpeg"
f.save())");
                      },
                      {{"COMM", "de ffmpeg"}}},
        TagSourceCase{"flac_description", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                      [](const std::string& path) {
                          // A FLAC Vorbis comment block: ARTIST must reach TPE1 and DESCRIPTION
                          // COMM.
                          tagWithMutagen(path, R"(from mutagen.flac import FLAC
f = FLAC(sys.argv[1]); f.delete()
f["ARTIST"] = "Artista"; f["DESCRIPTION"] = "descrito"
f.save())");
                      },
                      {{"TPE1", "Artista"}, {"COMM", "descrito"}}}),
    [](const ::testing::TestParamInfo<TagSourceCase>& param) { return std::string(param.param.name); });

// An MP3 is encoded again, with a warning that it loses quality, to the length of the sound the
// first encode was made from: its LAME delay and padding are dropped, as a gapless decoder drops
// them. Also an MP3 under another name, and one inside a RIFF/WAVE file.
TEST(Mp3Input, IsEncodedAgainWithAWarningToItsOriginalLength)
{
    TempDir dir;
    // lame makes the source MP3 from a 1 s stereo tone, so its delay and padding are lame's own.
    writeToneWav(dir.file("tono.wav"), {2, 44100, 0, 1.0});
    ASSERT_EQ(run({LAME_EXE, "--quiet", dir.file("tono.wav"), dir.file("tema.mp3")}).exitCode, 0);
    // The same MP3 bytes under a .wav name: the input must be known by its content, not by its
    // extension.
    writeFile(dir.file("disfrazado.wav"), readFile(dir.file("tema.mp3")));
    // The encoder's own RIFF/WAVE output, an MP3 stream inside a wave file.
    ASSERT_EQ(runEncoder({"-riff", "wave", dir.file("tono.wav"), dir.file("envuelto.wav")}).exitCode, 0);
    for (const char* input : {"tema.mp3", "disfrazado.wav", "envuelto.wav"}) {
        SCOPED_TRACE(input);
        const std::string output = dir.file(std::string("nuevo-") + input + ".mp3");
        const RunResult r = runEncoder({"-b", "128", dir.file(input), output});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Aviso: se vuelve a codificar un archivo MP3: se pierde calidad."), std::string::npos)
            << r.err;
        // All three inputs must be described as MP3 at 44100 Hz stereo, even the one wrapped in
        // RIFF/WAVE.
        EXPECT_NE(r.err.find("MP3, 44100 Hz, estéreo)"), std::string::npos) << r.err;
        const Decoded decoded = decodeWithMpg123(output, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        // 1 s at 44100 Hz is 44100 frames, so the first encode's delay and padding are gone.
        EXPECT_EQ(decoded.frames(), 44100u);
        EXPECT_NEAR(toneAmplitude(decoded.samples, 2, 0, 44100, kToneHz[0]), kToneLevel[0], 0.2 * kToneLevel[0]);
    }
}

// WAV headers as they are found: each shape read to what the file holds, with a warning
// where the header says something else.
struct HeaderCase {
    const char* name;
    std::uint32_t junkBefore;      // bytes of another chunk between "fmt " and "data"
    std::optional<std::uint32_t> declaredSize; // empty: the true size
    int blockAlign;                // 0: the right one
    std::size_t extraDeclared;     // bytes declared past the file's end
    const char* warning;           // nullptr: none
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class WavHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaders, ReadToWhatTheFileHolds)
{
    const HeaderCase& c = GetParam();
    // 5 s at 44100 Hz: 220500 frames, which the decode must give whatever the header claims.
    constexpr std::uint32_t kFrames = 5 * 44100;
    std::string body;
    const auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto u16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
    // A 16-byte PCM fmt chunk: format 1, 2 channels, 44100 Hz, 176400 bytes a second, block align
    // 4 unless the row sets another value, and 16 bits.
    body += "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) + u32(44100 * 4) + u16(c.blockAlign ? c.blockAlign : 4) + u16(16);
    // The junk chunk sits between fmt and data, so the reader must skip it by its declared size to
    // find the samples.
    if (c.junkBefore)
        body += "junk" + u32(c.junkBefore) + std::string(c.junkBefore, '\0');
    std::string samples;
    for (float v : toneSamples({2, 44100, 0, 5.0}))
        samples += u16(unsigned(std::lrint(v * 32767)) & 0xFFFF);
    // Without a declared size, the data size is the real one plus extraDeclared: 882000 + 40000
    // bytes claim 230500 frames of 4 bytes where 220500 are present, the figures in the
    // runs_past_the_end warning.
    const std::uint32_t size = c.declaredSize ? *c.declaredSize : std::uint32_t(samples.size() + c.extraDeclared);
    body += "data" + u32(size) + samples;
    TempDir dir;
    // The RIFF size counts everything after its own 8 bytes, which is the body starting at "WAVE".
    writeFile(dir.file("cabecera.wav"), "RIFF" + u32(std::uint32_t(body.size())) + body);

    // Two threads read the file from two places, each through its own view of the header.
    for (const char* threads : {"1", "2"}) {
        const RunResult r = runEncoder({"--threads", threads, dir.file("cabecera.wav"), dir.file("cabecera.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (c.warning)
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("Aviso"), std::string::npos) << r.err;
        // The "2 hilos" text must appear on the two-thread run and on no other.
        EXPECT_EQ(r.err.find("2 hilos") != std::string::npos, threads[0] == '2') << r.err;
        const Decoded decoded = decodeWithMpg123(dir.file("cabecera.mp3"), dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.frames(), kFrames);
        // The tolerance here is 10 percent, tighter than the 20 percent used for the other
        // formats.
        EXPECT_NEAR(toneAmplitude(decoded.samples, 2, 0, 44100, kToneHz[0]), kToneLevel[0], 0.1 * kToneLevel[0]);
    }
}

// Rows: a zero size and an all-ones size both mean an unknown length, read to the file's end; 3u
// << 19 puts 1.5 MiB of junk before a zero size; the block-align rows must encode with no warning
// at all.
INSTANTIATE_TEST_SUITE_P(
    Table, WavHeaders,
    ::testing::Values(
        HeaderCase{"plain", 0, std::nullopt, 0, 0, nullptr},
        HeaderCase{"two_megabytes_of_chunks_before_data", 2u << 20, std::nullopt, 0, 0, nullptr},
        HeaderCase{"size_zero", 0, 0u, 0, 0, "no dice cuánto audio tiene; se codifica hasta el final del archivo"},
        HeaderCase{"size_all_ones", 0, 0xFFFFFFFFu, 0, 0,
                   "no dice cuánto audio tiene; se codifica hasta el final del archivo"},
        HeaderCase{"size_zero_behind_a_megabyte", 3u << 19, 0u, 0, 0, "no dice cuánto audio tiene"},
        HeaderCase{"runs_past_the_end", 0, std::nullopt, 0, 40000,
                   "tiene 220500 muestras por canal de las 230500 que declara su cabecera; se codifican las que hay"},
        HeaderCase{"block_align_too_small", 0, std::nullopt, 3, 0, nullptr},
        HeaderCase{"block_align_odd_and_large", 0, std::nullopt, 5, 0, nullptr}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

} // namespace
