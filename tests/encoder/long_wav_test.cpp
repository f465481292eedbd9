// WAVs of gigabytes. Past 4 GiB with the data's size left open (0 or all ones), as long
// recordings are left: read to the end of the file, or, where the coding cannot be read past
// 4 GiB, with a warning that says where the reading stops. With a LIST/INFO text of a gigabyte:
// cut, with a warning that says so. The files are sparse: a header, real bytes where the test
// looks, and gigabytes of holes between that cost neither disk nor time to write.
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "logic/wav_layout.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;

constexpr std::uint64_t kFourGiB = std::uint64_t(1) << 32;

std::string le16(unsigned v)
{
    return {char(v), char(v >> 8)};
}

std::string le32(std::uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

struct PcmShape {
    int formatTag;   // 1 PCM, 3 float, 0xFFFE extensible (of PCM)
    int channels;
    int rate;
    int bits;
    int frameBytes() const { return channels * bits / 8; }
};

// "RIFF", "WAVE", "fmt " and the "data" chunk's header, both sizes set to `sizeField`.
std::string openHeader(const PcmShape& shape, std::uint32_t sizeField)
{
    const int frame = shape.frameBytes();
    std::string format = le16(unsigned(shape.formatTag)) + le16(unsigned(shape.channels)) + le32(std::uint32_t(shape.rate)) +
                         le32(std::uint32_t(shape.rate * frame)) + le16(unsigned(frame)) + le16(unsigned(shape.bits));
    if (shape.formatTag == 0xFFFE) {
        // Valid bits, the speakers' mask (front left, front right), and the PCM sub-format's GUID.
        format += le16(22) + le16(unsigned(shape.bits)) + le32(0x3) +
                  std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    return "RIFF" + le32(sizeField) + "WAVE" + "fmt " + le32(std::uint32_t(format.size())) + format + "data" +
           le32(sizeField);
}

// The integer a test sample frame holds in each channel, full scale for `bits`, never 0.
std::int32_t sampleAt(std::uint64_t frame, int channel, int bits)
{
    const std::int64_t top = (std::int64_t(1) << (bits - 1)) - 1;
    return std::int32_t((std::int64_t(frame * 7919 + std::uint64_t(channel) * 104729) % (2 * top)) - top + 1);
}

std::string pcmBytes(const PcmShape& shape, std::uint64_t first, std::uint64_t count)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * std::size_t(shape.frameBytes()));
    for (std::uint64_t f = first; f < first + count; ++f) {
        for (int c = 0; c < shape.channels; ++c) {
            // 8-bit WAV samples are unsigned, 128 their zero.
            const std::int32_t v = sampleAt(f, c, shape.bits) + (shape.bits == 8 ? 128 : 0);
            for (int b = 0; b < shape.bits / 8; ++b)
                bytes += char(std::uint32_t(v) >> (8 * b));
        }
    }
    return bytes;
}

void writeAt(int fd, std::uint64_t offset, const std::string& bytes)
{
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
}

// A file of `totalBytes` that starts with `header`: holes (zeros) but for `edges` at the start
// and at the end of what follows it.
void writeSparse(const std::string& path, const std::string& header, std::uint64_t totalBytes,
                 const std::string& start, const std::string& end)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(totalBytes)), 0);
    writeAt(fd, 0, header);
    writeAt(fd, header.size(), start);
    writeAt(fd, totalBytes - end.size(), end);
    ASSERT_EQ(::close(fd), 0);
}

// ---------------------------------------------------------------- the reader

struct LongCase {
    const char* name;
    PcmShape shape;
    std::uint32_t sizeField;
    std::uint64_t framesPastFourGiB;
    bool countEveryFrame; // read the whole file through, not only its end
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongWavs : public ::testing::TestWithParam<LongCase> {};

// The frames `count` from `first` on, as read() gives them (float, v / 2^(bits-1)).
std::vector<float> expectedFloats(const PcmShape& shape, std::uint64_t first, std::uint64_t count)
{
    std::vector<float> values;
    const double full = double(std::int64_t(1) << (shape.bits - 1));
    for (std::uint64_t f = first; f < first + count; ++f) {
        for (int c = 0; c < shape.channels; ++c)
            values.push_back(static_cast<float>(sampleAt(f, c, shape.bits) / full));
    }
    return values;
}

void expectFramesAt(AudioInput& input, const PcmShape& shape, std::uint64_t first, std::uint64_t count)
{
    ASSERT_TRUE(input.seek(first)) << first;
    std::vector<float> got(static_cast<std::size_t>(count) * std::size_t(shape.channels));
    ASSERT_EQ(input.read(got.data(), static_cast<std::size_t>(count)), static_cast<long long>(count)) << first;
    EXPECT_EQ(got, expectedFloats(shape, first, count)) << "the samples from frame " << first;
}

std::uint64_t framesReadThrough(AudioInput& input)
{
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    std::vector<std::int16_t> block(kBlock * std::size_t(input.channels()));
    std::uint64_t frames = 0;
    EXPECT_TRUE(input.seek(0));
    for (long long n; (n = input.read(block.data(), kBlock)) > 0;)
        frames += static_cast<std::uint64_t>(n);
    return frames;
}

TEST_P(LongWavs, AreReadToTheEndOfTheFile)
{
    const LongCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("larga.wav");
    const std::string header = openHeader(c.shape, c.sizeField);
    const auto frameBytes = static_cast<std::uint64_t>(c.shape.frameBytes());
    const std::uint64_t frames = kFourGiB / frameBytes + c.framesPastFourGiB;
    constexpr std::uint64_t kEdge = 20000;
    writeSparse(path, header, header.size() + frames * frameBytes, pcmBytes(c.shape, 0, kEdge),
                pcmBytes(c.shape, frames - kEdge, kEdge));

    Result<std::unique_ptr<AudioInput>> opened = AudioInput::open(path);
    ASSERT_TRUE(opened) << describe(opened.problem());
    AudioInput& input = **opened;
    ASSERT_TRUE(input.lengthKnown());
    EXPECT_EQ(input.frames(), frames) << "libsndfile alone stops at " << 0xFFFFFFFFu / frameBytes;
    ASSERT_EQ(input.warnings().size(), 1u);
    EXPECT_NE(input.warnings()[0].find("no dice cuánto audio tiene; se codifica hasta el final del archivo"),
              std::string::npos)
        << input.warnings()[0];
    EXPECT_EQ(input.description().find("RF64"), std::string::npos) << "a WAV still: " << input.description();

    expectFramesAt(input, c.shape, 0, kEdge);
    expectFramesAt(input, c.shape, frames - kEdge, kEdge);
    std::vector<float> past(16 * std::size_t(c.shape.channels));
    EXPECT_EQ(input.read(past.data(), 16), 0) << "nothing after the file's last frame";
    // A second reader, as each thread that reads its own segments opens, sees the same file.
    Result<std::unique_ptr<AudioInput>> again = input.reopen();
    ASSERT_TRUE(again) << describe(again.problem());
    EXPECT_EQ((*again)->frames(), frames);
    expectFramesAt(**again, c.shape, frames - kEdge, kEdge);
    if (c.countEveryFrame) {
        EXPECT_EQ(framesReadThrough(input), frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongWavs,
    ::testing::Values(
        // A recorder's: both sizes all ones, 16-bit stereo, 6:45:48 and three seconds more.
        LongCase{"all_ones_16_bit_stereo", {1, 2, 44100, 16}, 0xFFFFFFFFu, 3 * 44100, true},
        LongCase{"zero_16_bit_stereo", {1, 2, 44100, 16}, 0, 44100, false},
        LongCase{"all_ones_24_bit_extensible", {0xFFFE, 2, 48000, 24}, 0xFFFFFFFFu, 48000, false},
        LongCase{"all_ones_8_bit_mono", {1, 1, 8000, 8}, 0xFFFFFFFFu, 7, false}),
    [](const ::testing::TestParamInfo<LongCase>& p) { return std::string(p.param.name); });

// A coding libsndfile reads in a WAV but not past 4 GiB (MS ADPCM): as far as it goes, with the
// point where it stops in the warning.
TEST(LongWavs, ACodingReadOnlyToFourGiBSaysWhereItStops)
{
    TempDir dir;
    const std::string path = dir.file("adpcm.wav");
    writeToneWav(path, {1, 8000, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1.0});
    std::string written = readFile(path);
    const auto layout = readWavLayout(reinterpret_cast<const std::uint8_t*>(written.data()), written.size());
    ASSERT_TRUE(layout);
    written.replace(4, 4, le32(0xFFFFFFFFu));
    written.replace(layout->dataOffset - 4, 4, le32(0xFFFFFFFFu));
    constexpr std::uint64_t kUnread = 200'000'000;
    writeSparse(path, written, layout->dataOffset + 0xFFFFFFFFu + kUnread, "", "");

    SF_INFO info{};
    SNDFILE* library = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(library) << sf_strerror(nullptr);
    sf_close(library);
    Result<std::unique_ptr<AudioInput>> opened = AudioInput::open(path);
    ASSERT_TRUE(opened) << describe(opened.problem());
    EXPECT_EQ((*opened)->frames(), std::uint64_t(info.frames));
    ASSERT_EQ((*opened)->warnings().size(), 1u);
    const std::string& warning = (*opened)->warnings()[0];
    EXPECT_EQ(warning.find("se codifica hasta el final"), std::string::npos) << warning;
    const long long seconds = (info.frames + 4000) / 8000;
    const std::string clock = std::to_string(seconds / 3600) + ":" + std::to_string(seconds / 600 % 6) +
                              std::to_string(seconds / 60 % 10) + ":" + std::to_string(seconds % 60 / 10) +
                              std::to_string(seconds % 10);
    EXPECT_EQ(warning, "Aviso: la cabecera de \"" + path +
                           "\" no dice cuánto audio tiene, y su codificación (MS ADPCM) no se lee más allá de 4 GiB de "
                           "datos: se codifican " + clock + " de audio (" + std::to_string(info.frames) +
                           " muestras por canal) y quedan sin leer los últimos 200,0 MB del archivo.");
}

// ---------------------------------------------------------------- the whole encode

// As many bytes a second as a WAV can hold (64 channels of 64-bit floats at 192 kHz), so that
// 4 GiB are 45 seconds of audio: an encode past 4 GiB in seconds. A tone fills its last half
// second, which the MP3 must end with.
TEST(LongWavs, AreEncodedToTheEndOfTheFile)
{
    TempDir dir;
    const std::string path = dir.file("ancha.wav");
    const PcmShape shape{3, 64, 192000, 64};
    const auto frameBytes = static_cast<std::uint64_t>(shape.frameBytes());
    const std::uint64_t frames = (kFourGiB / frameBytes + 2 * 192000) / 4 * 4;
    constexpr std::uint64_t kToneFrames = 96000;
    std::string tone;
    for (std::uint64_t f = 0; f < kToneFrames; ++f) {
        const double v = 0.5 * std::sin(2 * M_PI * kToneHz[0] * double(f) / 192000);
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &v, 8);
        for (int c = 0; c < shape.channels; ++c)
            tone += bytes;
    }
    const std::string header = openHeader(shape, 0xFFFFFFFFu);
    writeSparse(path, header, header.size() + frames * frameBytes, "", tone);

    // Two threads: one reads the file, both encode.
    for (const char* threads : {"2"}) {
        const RunResult r = runEncoder({"--threads", threads, path, dir.file("ancha.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("se codifica hasta el final del archivo"), std::string::npos) << r.err;
        const Decoded decoded = decodeWithMpg123(dir.file("ancha.mp3"), dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        ASSERT_EQ(decoded.rate, 48000);
        EXPECT_EQ(decoded.frames(), frames / 4) << threads << " threads: the whole file, at a quarter of its rate";
        const std::size_t tail = 2 * 12000;
        ASSERT_GT(decoded.samples.size(), tail);
        const std::vector<float> end(decoded.samples.end() - static_cast<std::ptrdiff_t>(tail), decoded.samples.end());
        EXPECT_NEAR(toneAmplitude(end, 2, 0, 48000, kToneHz[0]), 0.5, 0.05) << threads << " threads: the tone at the end";
    }
}

// ---------------------------------------------------------------- a gigabyte of comment

TEST(LongWavs, ACommentOfAGigabyteIsCutWithAWarning)
{
    TempDir dir;
    const std::string path = dir.file("comentada.wav");
    constexpr std::uint64_t kComment = std::uint64_t(1) << 30;
    const PcmShape shape{1, 2, 44100, 16};
    const std::string samples = pcmBytes(shape, 0, 44100);
    const std::string artist = "IART" + le32(8) + std::string("Artista") + '\0';
    const std::string list = "LIST" + le32(std::uint32_t(4 + 8 + kComment + artist.size())) + "INFO" + "ICMT" +
                             le32(std::uint32_t(kComment));
    const std::string after = artist + "data" + le32(std::uint32_t(samples.size())) + samples;
    std::string header = openHeader(shape, 0);
    header.resize(header.size() - 8); // the data chunk comes after the list
    const std::uint64_t total = header.size() + list.size() + kComment + after.size();
    header.replace(4, 4, le32(std::uint32_t(total - 8)));
    // The comment's first 17 MB are letters; the rest of its gigabyte is a hole.
    writeSparse(path, header + list, total, std::string(17'000'000, 'c'), after);

    const RunResult r = runEncoderMeasured({path, dir.file("comentada.mp3")}, dir.file("pico"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Aviso: el comentario (ICMT) de la lista LIST/INFO de \"" + path +
                         "\" ocupa 1,07 GB; la etiqueta del MP3 lleva solo sus primeros 16,8 MB.\n"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.peakKib, 256 * 1024) << "the comment kept, not the gigabyte";
    const std::string mp3 = readFile(dir.file("comentada.mp3"));
    EXPECT_GT(id3v2TagBytes(mp3), std::size_t(16) << 20) << "the comment's first 16 MiB in the tag";
    EXPECT_NE(mp3.find("Artista"), std::string::npos) << "the text after the comment";
}

} // namespace
