// Nuxa.exe under hostile input and faults: samples the library cannot take, a file-size
// limit, names at the length limit, and outputs it replaces with their
// protections, links and rights. Where permissions matter the encoder runs as `nobody`.
#include "encoder_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder::testing;
namespace fs = std::filesystem;

// The encoder's path, as the build defines it, heads every argv this file hands to run().
const std::string kEncoder = NUXA_ENCODER_EXE;
// Rate of every WAV written here; also the time base of the sine and the frame counts below.
constexpr int kRate = 44100;

// Appends v as four bytes, least significant first, the order RIFF fields use: 16 becomes 10 00 00
// 00.
void put32(std::string& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Appends the low two bytes of v, least significant first; higher bits are dropped.
void put16(std::string& bytes, std::uint32_t v)
{
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
}

// A float WAV (format 3) of 32- or 64-bit samples, written byte by byte so that NaN and
// infinities reach the file exactly.
void writeFloatWav(const std::string& path, int channels, int bits, const std::vector<double>& samples)
{
    std::string data;
    for (double s : samples) {
        if (bits == 32) {
            const float f = static_cast<float>(s);
            data.append(reinterpret_cast<const char*>(&f), 4);
        } else {
            data.append(reinterpret_cast<const char*>(&s), 8);
        }
    }
    // Bytes per frame: stereo 32-bit is 2 * 32 / 8 = 8, stereo 64-bit is 16.
    const std::uint32_t block = static_cast<std::uint32_t>(channels * bits / 8);
    std::string bytes = "RIFF";
    // The RIFF size counts what follows it: "WAVE" (4), the fmt chunk (8 + 16) and the data header
    // (8) make 36, plus the samples.
    put32(bytes, static_cast<std::uint32_t>(36 + data.size()));
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 3);
    put16(bytes, static_cast<std::uint32_t>(channels));
    put32(bytes, kRate);
    // Byte rate, rate times bytes per frame: 44100 * 8 = 352800 for stereo 32-bit.
    put32(bytes, kRate * block);
    put16(bytes, block);
    put16(bytes, static_cast<std::uint32_t>(bits));
    bytes += "data";
    put32(bytes, static_cast<std::uint32_t>(data.size()));
    writeFile(path, bytes + data);
}

// Files of our temporary shape, ".<name>.nuxa-<pid>.XXXXXX" or ".nuxa-<pid>.XXXXXX".
std::vector<std::string> tempNames(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Any name holding ".nuxa-" anywhere counts, so both the long and the short form are
        // caught; the tests call this only on folders they made themselves.
        if (name.find(".nuxa-") != std::string::npos || name.rfind(".nuxa-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// ---------------------------------------------------------------- samples

struct BrokenSamples {
    const char* name;
    // 32 or 64, the float width writeFloatWav stores each sample in.
    int bits;
    double value;             // every `every`-th sample of a 0.3 sine; every sample when 1
    std::size_t every;
    const char* warning;      // what the warning line must hold
};

// Google Test prints the parameter with this in failure messages; the case's name is enough to
// tell which one failed.
void PrintTo(const BrokenSamples& c, std::ostream* os)
{
    *os << c.name;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 441000 frames and 882000 samples, the count each every-sample case must report in its warning.
constexpr std::size_t kStereoFrames = 10 * kRate; // long enough for four chunks
constexpr std::size_t kSamples = 2 * kStereoFrames;

// The parameter is a broken-sample case together with the encoder's thread count.
class BrokenFloats : public ::testing::TestWithParam<std::tuple<BrokenSamples, int>> {};

TEST_P(BrokenFloats, AreRepairedCountedOnceAndSaidInOneLine)
{
    const auto& [c, threads] = GetParam();
    TempDir dir;
    std::vector<double> samples(kSamples);
    // Samples whose index is a multiple of `every` are broken. The rest are a 440 Hz sine at 0.3,
    // with i / 2 giving both channels of a frame the same value. With every 1001 that breaks 882
    // samples (0 to 881881); with every 999, 883 samples.
    for (std::size_t i = 0; i < kSamples; ++i)
        samples[i] = i % c.every == 0 ? c.value : 0.3 * std::sin(2 * M_PI * 440.0 * double(i / 2) / kRate);
    writeFloatWav(dir.file("roto.wav"), 2, c.bits, samples);

    const RunResult r =
        runEncoder({"--threads", std::to_string(threads), dir.file("roto.wav"), dir.file("roto.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole warning must appear, input path and counts included, and end with its full stop
    // and newline.
    EXPECT_NE(r.err.find("Aviso: \"" + dir.file("roto.wav") + "\" tiene muestras que no se pueden codificar: " +
                         c.warning + ".\n"),
              std::string::npos)
        << r.err;
    // Only the input and the output remain, so no temporary file is left behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"roto.mp3", "roto.wav"}));
    const Decoded decoded = decodeWithMpg123(dir.file("roto.mp3"), dir.file("dec.wav"));
    ASSERT_TRUE(decoded.ok) << decoded.errors;
    // However the samples were repaired, the decoded length must equal the input's 441000 frames.
    EXPECT_EQ(decoded.frames(), kStereoFrames);
    // Only when some samples are left whole is there a tone to measure. With every sample broken,
    // the output is silence or a clipped constant.
    if (c.every > 1) {
        EXPECT_NEAR(toneAmplitude(decoded.samples, 2, 0, kRate, 440.0), 0.3, 0.05) << "the music around them stays";
    }
}

// Each case with `every` 1 breaks all 882000 samples. NaN and infinities are counted as non-finite
// and zeroed; finite values beyond full scale are counted as clipped.
const BrokenSamples kBroken[] = {
    {"NaN32", 32, kNaN, 1, "882000 no numéricas o infinitas, puestas a 0"},
    {"Inf64", 64, kInf, 1, "882000 no numéricas o infinitas, puestas a 0"},
    {"MinusInf32", 32, -kInf, 1, "882000 no numéricas o infinitas, puestas a 0"},
    {"Huge32", 32, 1e10, 1, "882000 fuera de escala, recortadas al máximo"},
    {"HugeNegative64", 64, -1e30, 1, "882000 fuera de escala, recortadas al máximo"},
    // Past a float's range: the samples are read as floats, and arrive infinite.
    {"PastFloat64", 64, -1e300, 1, "882000 no numéricas o infinitas, puestas a 0"},
    {"SomeNaN32", 32, kNaN, 1001, "882 no numéricas o infinitas, puestas a 0"},
    {"SomeHuge64", 64, 4e9, 999, "883 fuera de escala, recortadas al máximo"},
};

// Eight cases times three thread counts make 24 tests, named like "NaN32_4hilos".
INSTANTIATE_TEST_SUITE_P(Threads, BrokenFloats, ::testing::Combine(::testing::ValuesIn(kBroken), ::testing::Values(1, 2, 4)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::to_string(std::get<1>(test.param)) + "hilos";
                         });

TEST(BrokenFloats, BothKindsInOneFileShareTheLine)
{
    TempDir dir;
    std::vector<double> samples(kSamples, 0.1);
    // Samples 10 and 11 are frame 5's two channels, one NaN and one at 2.0. With the last sample
    // at -inf, the counts come to 2 non-finite and 1 clipped, both in one line.
    samples[10] = kNaN;
    samples[11] = 2.0;
    samples[kSamples - 1] = -kInf;
    writeFloatWav(dir.file("roto.wav"), 2, 32, samples);
    const RunResult r = runEncoder({"--threads", "2", dir.file("roto.wav"), dir.file("roto.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("codificar: 2 no numéricas o infinitas, puestas a 0, y 1 fuera de escala, recortadas al "
                         "máximo.\n"),
              std::string::npos)
        << r.err;
}

TEST(BrokenFloats, AFileWithinFullScaleGetsNoWarning)
{
    TempDir dir;
    std::vector<double> samples(kSamples);
    // Exactly -1.0 and 1.0 alternate: full scale itself is within range, so nothing is counted and
    // no warning line may appear.
    for (std::size_t i = 0; i < kSamples; ++i)
        samples[i] = i % 2 ? 1.0 : -1.0;
    writeFloatWav(dir.file("pleno.wav"), 2, 32, samples);
    const RunResult r = runEncoder({dir.file("pleno.wav"), dir.file("pleno.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Aviso"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- limits and leftovers

std::vector<std::string> withThreads(int threads, const std::string& in, const std::string& out)
{
    // A full argv starting with the encoder's path, so that it can follow a prefix command.
    return {kEncoder, "--threads", std::to_string(threads), in, out};
}

// The prefix is taken by value and extended: prefixed({"a"}, {"b", "c"}) gives {"a", "b", "c"}.
std::vector<std::string> prefixed(std::vector<std::string> prefix, const std::vector<std::string>& argv)
{
    prefix.insert(prefix.end(), argv.begin(), argv.end());
    return prefix;
}

class FileSizeLimit : public ::testing::TestWithParam<int> {};

TEST_P(FileSizeLimit, FailsCleanlyAndLeavesTheOldOutputWhole)
{
    TempDir dir;
    writeMusicWav(dir.file("largo.wav"), 2, kRate, 20.0); // about 320 KB of MP3
    // The old output is larger than the 65536-byte limit, so it can only survive if the encoder
    // never rewrites it in place.
    const std::string old(200000, 'v');                    // an old output past the limit itself
    writeFile(dir.file("largo.mp3"), old);

    // prlimit sets the soft and the hard file-size limit to 64 KiB. Writing past it raises
    // SIGXFSZ, which by default kills the process, so the encoder must instead fail the write with
    // exit code 1 and the EFBIG text.
    const RunResult r = run(prefixed({"/usr/bin/prlimit", "--fsize=65536:65536"},
                                     withThreads(GetParam(), dir.file("largo.wav"), dir.file("largo.mp3"))));
    EXPECT_EQ(r.signal, 0) << "SIGXFSZ must not end the encoder";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Error: no se puede escribir la salida: el archivo supera el tamaño máximo permitido.\n"),
              std::string::npos)
        << r.err;
    // The old output must be byte for byte as it was: a failed encode replaces nothing.
    EXPECT_EQ(readFile(dir.file("largo.mp3")), old);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"largo.mp3", "largo.wav"})) << "no temporary file is left";
}

// One and two encoder threads.
INSTANTIATE_TEST_SUITE_P(Threads, FileSizeLimit, ::testing::Values(1, 2));

// ---------------------------------------------------------------- names

TEST(LongNames, UpToTheLimitAreWrittenPastItRefusedInSpanish)
{
    TempDir dir;
    writeToneWav(dir.file("in.wav"), ToneWav{});
    // The lengths run from where the temporary name's long form still fits beside the output name,
    // through the short form, up to the 255-byte limit.
    for (std::size_t length : {237, 238, 247, 248, 250, 254, 255}) {
        // length - 4 letters plus ".mp3", so the whole name is exactly `length` bytes.
        const std::string name = std::string(length - 4, 'n') + ".mp3";
        const RunResult r = runEncoder({dir.file("in.wav"), dir.file(name)});
        EXPECT_EQ(r.exitCode, 0) << length << ": " << r.err;
        EXPECT_TRUE(exists(dir.file(name))) << length;
        EXPECT_TRUE(tempNames(dir.path()).empty()) << length;
    }
    // 256 bytes is one past the limit; the refusal must carry the ENAMETOOLONG text.
    const RunResult r = runEncoder({dir.file("in.wav"), dir.file(std::string(256, 'n'))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(": el nombre es demasiado largo.\n"), std::string::npos) << r.err;
    const RunResult noFolder = runEncoder({dir.file("in.wav"), dir.file("no/hay/out.mp3")});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.err.find(": no existe el archivo o la carpeta.\n"), std::string::npos) << noFolder.err;
}

TEST(OutputNames, ThatCannotBeMadeSayWhyInSpanish)
{
    TempDir dir;
    writeToneWav(dir.file("in.wav"), ToneWav{});
    // Two links pointing at each other, so opening either ends in ELOOP.
    fs::create_symlink("bucle2.mp3", dir.file("bucle1.mp3"));
    fs::create_symlink("bucle1.mp3", dir.file("bucle2.mp3"));
    struct Row {
        std::string output;
        std::string error;
    };
    const Row rows[] = {
        {dir.file(std::string(256, 'n')), "no se puede crear \"%s\": el nombre es demasiado largo"},
        {dir.file("in.wav/out.mp3"), "no se puede crear \"%s\": una parte de la ruta no es una carpeta"},
        {dir.file("bucle1.mp3"), "no se puede seguir el enlace \"%s\": hay demasiados enlaces simbólicos en la ruta"},
    };
    for (const Row& row : rows) {
        std::string expected = "Error: " + row.error + ".\n";
        // Puts the output path in place of the first "%s" only.
        expected.replace(expected.find("%s"), 2, row.output);
        const RunResult r = runEncoder({dir.file("in.wav"), row.output});
        EXPECT_EQ(r.exitCode, 1) << row.output;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    }
    // No row creates anything, and the looping links are left as they were.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"bucle1.mp3", "bucle2.mp3", "in.wav"}));
}

// ---------------------------------------------------------------- an output replaced

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kUsers = 100;

struct Existing {
    std::string path;
    std::string bytes = "contenido anterior";
};

// A folder anyone may write, with an input anyone may read.
struct SharedDir {
    TempDir dir;
    SharedDir()
    {
        // Mode 0777 lets nobody create the output and temporary files in this folder.
        chmod(dir.path().c_str(), 0777);
        writeToneWav(dir.file("in.wav"), ToneWav{});
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    // The argv for one encode of in.wav with the encoder's default thread count.
    std::vector<std::string> encode(const std::string& out) const { return {kEncoder, file("in.wav"), out}; }
};

// chown comes before chmod, so the requested mode is what ends up on the file. An ASSERT failure
// here returns from place alone, not from the calling test.
void place(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    writeFile(path, "contenido anterior");
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct stat infoOf(const std::string& path)
{
    // lstat describes a symbolic link itself, not its target; on failure the check is recorded and
    // a zeroed stat is returned.
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool isMp3(const std::string& path)
{
    // Skips any ID3v2 tag, then asks for more than 1000 bytes whose first is 0xFF, the start of an
    // MPEG frame. The 18-byte old content fails this check.
    const std::string bytes = readFile(path);
    const std::size_t start = id3v2TagBytes(bytes);
    return bytes.size() > start + 1000 && static_cast<unsigned char>(bytes[start]) == 0xFF;
}

TEST(ReplacedOutput, KeepsItsMode)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    // A new SharedDir for each mode, so each run starts with only in.wav and its own output.
    for (mode_t mode : {0600, 0640, 0604, 0660, 0666}) {
        SharedDir dir;
        place(dir.file("out.mp3"), kNobody, kNogroup, mode);
        const RunResult r = run(asNobody(dir.encode(dir.file("out.mp3"))));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const struct stat info = infoOf(dir.file("out.mp3"));
        // The 07777 mask compares permission and special bits only, not the file type.
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(info.st_uid, kNobody);
        EXPECT_TRUE(isMp3(dir.file("out.mp3")));
    }
}

TEST(ReplacedOutput, KeepsItsGroupWhereTheUserMayGiveIt)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    // nobody, a member of `users`, replaces a root-owned file it may write through that group.
    SharedDir dir;
    // The file is owned by root and writable only through group kUsers, with mode 0664.
    place(dir.file("grupo.mp3"), 0, kUsers, 0664);
    const RunResult r = run(asNobody(dir.encode(dir.file("grupo.mp3")), true));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const struct stat info = infoOf(dir.file("grupo.mp3"));
    EXPECT_EQ(info.st_gid, kUsers);
    // The replacement is a new file created by nobody, so it cannot keep root as its owner.
    EXPECT_EQ(info.st_uid, kNobody) << "only root may give a file away";
    EXPECT_EQ(info.st_mode & 07777, 0664u);

    // Root replacing a user's file leaves it the user's.
    place(dir.file("suyo.mp3"), kNobody, kNogroup, 0640);
    // No asNobody here: the encoder runs as root.
    const RunResult asRoot = run(dir.encode(dir.file("suyo.mp3")));
    ASSERT_EQ(asRoot.exitCode, 0) << asRoot.err;
    const struct stat theirs = infoOf(dir.file("suyo.mp3"));
    EXPECT_EQ(theirs.st_uid, kNobody);
    EXPECT_EQ(theirs.st_gid, kNogroup);
    EXPECT_EQ(theirs.st_mode & 07777, 0640u);
}

TEST(ReplacedOutput, ThatTheUserMayNotWriteIsRefused)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    // In order: nobody's own file with no write bit; a root file writable only by root; a root
    // file writable only by group 0.
    for (const Case& c : {Case{"solo_lectura.mp3", kNobody, 0444}, Case{"de_root.mp3", 0, 0644},
                          Case{"de_root_grupo.mp3", 0, 0464}}) {
        SharedDir dir;
        place(dir.file(c.name), c.owner, 0, c.mode);
        const RunResult r = run(asNobody(dir.encode(dir.file(c.name))));
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find("Error: no se puede sustituir \"" + dir.file(c.name) + "\": permiso denegado.\n"),
                  std::string::npos)
            << r.err;
        // The refused output keeps its content and its mode.
        EXPECT_EQ(readFile(dir.file(c.name)), "contenido anterior") << c.name;
        EXPECT_EQ(infoOf(dir.file(c.name)).st_mode & 07777, c.mode) << c.name;
        std::vector<std::string> names = {c.name, "in.wav"};
        // Sorted like the other listings compared with names().
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.dir.names(), names) << c.name;
    }
}

TEST(ReplacedOutput, AFolderTheUserMayNotWriteIsSaidInSpanish)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    SharedDir dir;
    fs::create_directory(dir.file("cerrada"));
    // Mode 0555 lets nobody enter the folder but not create a file in it.
    chmod(dir.file("cerrada").c_str(), 0555);
    const RunResult r = run(asNobody(dir.encode(dir.file("cerrada/out.mp3"))));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error: no se puede crear un archivo en la carpeta de \"" + dir.file("cerrada/out.mp3") +
                         "\": permiso denegado.\n"),
              std::string::npos)
        << r.err;
}

TEST(ReplacedOutput, AnInputTheUserMayNotReadIsSaidInSpanish)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    SharedDir dir;
    // in.wav belongs to the root running the test; mode 0600 leaves nobody unable to open it.
    chmod(dir.file("in.wav").c_str(), 0600);
    const RunResult r = run(asNobody(dir.encode(dir.file("out.mp3"))));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error: no se puede abrir \"" + dir.file("in.wav") + "\": permiso denegado.\n"),
              std::string::npos)
        << r.err;
}

TEST(ReplacedOutput, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkStays)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link -> what it points to
        const char* target;                                      // relative to the folder
        bool targetExists;
    };
    // "upward" puts the link inside destino, but its target is named relative to the shared
    // folder. "dangling" points at a file that does not exist yet, so the encoder must create it
    // there.
    const Case cases[] = {
        {"relative", {{"out.mp3", "destino/real.mp3"}}, "destino/real.mp3", true},
        {"chain", {{"out.mp3", "uno.mp3"}, {"uno.mp3", "destino/real.mp3"}}, "destino/real.mp3", true},
        {"upward", {{"destino/out.mp3", "../real.mp3"}}, "real.mp3", true},
        {"dangling", {{"out.mp3", "destino/nuevo.mp3"}}, "destino/nuevo.mp3", false},
    };
    for (const Case& c : cases) {
        SharedDir dir;
        fs::create_directory(dir.file("destino"));
        if (c.targetExists)
            place(dir.file(c.target), 0, 0, 0600);
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, dir.file(link));
        const std::string out = dir.file(c.links.front().first);
        // Runs as root, with no asNobody.
        const RunResult r = run(dir.encode(out));
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        // Every link in the chain must still be a link with unchanged text.
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.file(link))) << c.name;
            EXPECT_EQ(fs::read_symlink(dir.file(link)).string(), to) << c.name;
        }
        EXPECT_TRUE(isMp3(dir.file(c.target))) << c.name;
        if (c.targetExists) {
            // An existing target keeps its 0600 mode once replaced.
            EXPECT_EQ(infoOf(dir.file(c.target)).st_mode & 07777, 0600u) << c.name;
        }
        // Both folders are checked, since a temporary file could be left beside the link or beside
        // the target.
        EXPECT_TRUE(tempNames(dir.dir.path()).empty() && tempNames(dir.file("destino")).empty()) << c.name;
    }
}

TEST(ReplacedOutput, AHardLinkedFileIsReplacedUnderItsNameAndTheOtherNameKeepsTheOldData)
{
    NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody on files of other owners (setpriv, chown)");
    SharedDir dir;
    place(dir.file("out.mp3"), 0, 0, 0644);
    // A second name for the same file, so its link count becomes 2.
    ASSERT_EQ(link(dir.file("out.mp3").c_str(), dir.file("copia.mp3").c_str()), 0);
    const RunResult r = run(dir.encode(dir.file("out.mp3")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Aviso: \"" + dir.file("out.mp3") +
                         "\" tiene otro nombre (enlace duro) que conserva el contenido anterior.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(isMp3(dir.file("out.mp3")));
    // The other name still holds the old bytes: out.mp3 now names a new file, and the old one was
    // not rewritten in place.
    EXPECT_EQ(readFile(dir.file("copia.mp3")), "contenido anterior");
}

} // namespace
