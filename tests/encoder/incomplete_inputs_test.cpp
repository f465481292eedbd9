// The files people really have: a FLAC written to a pipe (no length in its header), an Ogg or
// an Opus download cut short, a FLAC cut after its header was written, a header that claims a
// rate no audio has. Every sample the library reads is encoded, in bounded memory, on one thread
// and on two, and a cancel is honoured however the length is known.
#include "encoder_support.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

using namespace nuxa::encoder::testing;
namespace fs = std::filesystem;

const std::string kEncoder = NUXA_ENCODER_EXE;

// Clears a FLAC's total-samples field, as a writer that cannot seek back leaves it: 36 bits
// from the low nibble of byte 21 (after "fLaC", the block header and STREAMINFO's first 10 bytes
// and its rate, channels and depth).
void forgetFlacLength(const std::string& path)
{
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    bytes[21] = static_cast<char>(static_cast<unsigned char>(bytes[21]) & 0xF0);
    for (int i = 22; i < 26; ++i)
        bytes[i] = 0;
    writeFile(path, bytes);
}

void keepFirst(const std::string& path, double share)
{
    const auto size = fs::file_size(path);
    fs::resize_file(path, static_cast<std::uintmax_t>(double(size) * share));
}

// What libsndfile reads of the file, frame by frame, to its end: frames delivered with a decoder's
// complaint count, as the encoder takes them.
struct Readable {
    sf_count_t declared = 0;
    std::size_t frames = 0;
    int rate = 0;
};

Readable readableFrames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    Readable readable{info.frames, 0, info.samplerate};
    if (!file)
        return readable;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
        readable.frames += static_cast<std::size_t>(n);
    sf_close(file);
    return readable;
}

struct Incomplete {
    const char* name;
    int format;
    int rate;
    double seconds;
    void (*spoil)(const std::string& path);
    bool lengthUnknown;   // what libsndfile says of the spoiled file
    const char* warning;  // what the encoder says of it
};

void PrintTo(const Incomplete& c, std::ostream* os)
{
    *os << c.name;
}

const Incomplete kIncomplete[] = {
    {"flac_from_a_pipe", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 20, forgetFlacLength, true,
     "no dice cuánto audio tiene"},
    {"ogg_cut_short", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 60, [](const std::string& p) { keepFirst(p, 0.6); },
     true, "no dice cuánto audio tiene"},
    {"opus_cut_short", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 60, [](const std::string& p) { keepFirst(p, 0.6); }, true,
     "no dice cuánto audio tiene"},
    {"flac_cut_after_its_header", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 20,
     [](const std::string& p) { keepFirst(p, 0.5); }, false, "está incompleto"},
};

class IncompleteFiles : public ::testing::TestWithParam<std::tuple<Incomplete, int>> {};

TEST_P(IncompleteFiles, EncodeEverySampleTheLibraryReadsInBoundedMemory)
{
    const auto& [c, threads] = GetParam();
    TempDir dir;
    const std::string in = dir.file(std::string("entrada.") + (c.format & SF_FORMAT_OGG ? "ogg" : "flac"));
    writeToneWav(in, ToneWav{2, c.rate, c.format, c.seconds});
    c.spoil(in);
    const Readable readable = readableFrames(in);
    ASSERT_EQ(readable.declared == SF_COUNT_MAX, c.lengthUnknown) << readable.declared;
    ASSERT_GT(readable.frames, std::size_t(c.rate)) << "a real part of the audio is there";
    ASSERT_LE(readable.frames, std::size_t(c.seconds * c.rate));

    const RunResult r =
        runEncoderMeasured({"--threads", std::to_string(threads), in, dir.file("salida.mp3")}, dir.file("peak"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(r.peakKib, 0);
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Terminado: "), std::string::npos) << r.err;
    EXPECT_LT(r.peakKib, 64 * 1024) << "a plan for a length nobody knows must cost nothing";
    const Decoded decoded = decodeWithMpg123(dir.file("salida.mp3"), dir.file("dec.wav"));
    ASSERT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.rate, readable.rate);
    EXPECT_EQ(decoded.frames(), readable.frames);
    std::vector<std::string> names = {fs::path(in).filename().string(), "dec.wav", "peak", "salida.mp3"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Inputs, IncompleteFiles, ::testing::Combine(::testing::ValuesIn(kIncomplete),
                                                                      ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Incomplete, int>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_threads" +
                                    std::to_string(std::get<1>(p.param));
                         });

TEST(IncompleteInputs, ACancelIsHonouredWhileALengthNobodyKnowsIsEncoded)
{
    TempDir dir;
    const std::string in = dir.file("largo.flac");
    writeToneWav(in, ToneWav{2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 300});
    forgetFlacLength(in);
    for (int threads : {1, 2}) {
        const RunResult r = run({kEncoder, "--threads", std::to_string(threads), in, dir.file("salida.mp3")},
                                [](const std::string& err) { return err.find("\rTramas ") != std::string::npos; },
                                SIGTERM);
        EXPECT_EQ(r.signal, SIGTERM) << r.err;
        EXPECT_NE(r.err.find("Cancelado"), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"largo.flac"}) << threads;
    }
}

TEST(IncompleteInputs, ARateNoAudioHasIsRefusedBeforeAnythingIsWritten)
{
    struct Row {
        int rate;
        std::vector<std::string> switches;
        const char* error; // empty: encoded
    };
    const Row rows[] = {
        {1, {}, "Error: la frecuencia de muestreo de \"%s\" (1 Hz) es demasiado baja para pasarla a 8 kHz: se "
                "multiplicaría por 8000, y como mucho se multiplica por 8.\n"},
        {4000, {"-d", "44"}, "Error: la frecuencia de muestreo de \"%s\" (4000 Hz) es demasiado baja para pasarla a "
                             "44,1 kHz: se multiplicaría por 11,0, y como mucho se multiplica por 8.\n"},
        {4000, {}, ""},           // to 8 kHz: twice
        {6000, {"-d", "48"}, ""}, // eight times
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string in = dir.file("raro.wav");
        writeToneWav(in, ToneWav{1, row.rate, 0, row.rate == 1 ? 44100.0 : 2.0});
        std::vector<std::string> args = row.switches;
        args.insert(args.end(), {in, dir.file("raro.mp3")});
        const RunResult r = runEncoder(args);
        std::string expected = row.error;
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, in);
        if (expected.empty()) {
            EXPECT_EQ(r.exitCode, 0) << row.rate << ": " << r.err;
            EXPECT_TRUE(exists(dir.file("raro.mp3")));
        } else {
            EXPECT_EQ(r.exitCode, 1) << row.rate;
            EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
            EXPECT_EQ(dir.names(), std::vector<std::string>{"raro.wav"});
        }
    }
}

} // namespace
