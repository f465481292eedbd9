// Each part of the encoder failing for a real reason: what it returns (the reason, the file, the
// system's error), and the one line Nuxa.exe prints for it, which the window shows. Where
// permissions matter the encoder runs as `nobody`.
#include "encoder_support.h"

#include "engine/audio_input.h"
#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/segment_reader.h"
#include "engine/stream_input.h"
#include "engine/temp_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace nuxa::encoder;
using namespace nuxa::encoder::testing;
namespace fs = std::filesystem;

// Path of the built encoder, given to the test's build as a define.
const std::string kEncoder = NUXA_ENCODER_EXE;

// ---------------------------------------------------------------- the printed line

struct FailedRun {
    // The test name that PrintTo and the suite's name lambda use for this case.
    const char* name;
    // Prepares the folder (anyone may write it; in.wav is a short tone anyone may read) and
    // returns the input and the output.
    std::function<std::pair<std::string, std::string>(const TempDir&)> prepare;
    // When true, the encoder runs as nobody through asNobody, and the case is skipped unless the
    // tests run as root.
    bool unprivileged;
    // The expected exit code: 1 for most failures, 2 for input and output being the same file.
    int exitCode;
    // Every %s in this line stands for the temporary folder's path.
    const char* line; // %s: the folder
};

// Prints only the name, since the prepare function cannot be printed in a readable way.
void PrintTo(const FailedRun& run, std::ostream* out)
{
    *out << run.name;
}

class FailedRuns : public ::testing::TestWithParam<FailedRun> {};

// Each case prepares the folder, runs the encoder once and checks three things. The exit code must
// match. Standard error must hold the one expected line and no other "Error:". The folder must
// list the same names after the run as before it.
TEST_P(FailedRuns, PrintOneLineWithTheReasonAndTheFile)
{
    const FailedRun& c = GetParam();
    // Skipping here, before anything is made, means a plain user's run skips instead of failing at
    // the permission checks.
    if (c.unprivileged)
        NUXA_SKIP_UNLESS_ROOT("the encoder runs as nobody, where the system's permission checks have their say (setpriv)");
    TempDir dir;
    // Opens the folder to everyone, so that under nobody the only refusal is the one the case sets
    // up.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // A 0.3 s stereo 44.1 kHz tone; format 0 means 16-bit PCM WAV, so its header is 44 bytes,
    // which the header cases cut at.
    writeToneWav(dir.file("in.wav"), {2, 44100, 0, 0.3});
    const auto [input, output] = c.prepare(dir);
    // Taken after prepare, so any file the encoder creates or leaves behind shows up as a
    // difference at the end.
    const std::vector<std::string> before = dir.names();

    const std::vector<std::string> argv = {kEncoder, input, output};
    const RunResult r = run(c.unprivileged ? asNobody(argv) : argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The printed line is "Error: " plus the reason plus the full stop that the texts leave out.
    std::string expected = std::string("Error: ") + c.line + ".\n";
    // Replaces every %s, since one line may name the folder more than once.
    for (std::size_t at; (at = expected.find("%s")) != std::string::npos;)
        expected.replace(at, 2, dir.path());
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error:"), r.err.find(expected)) << "one reason, given once: " << r.err;
    EXPECT_EQ(r.err.find("Error:", r.err.find(expected) + 1), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), before) << "nothing written, nothing left";
}

// Shared prepare step: the untouched in.wav as input and the given name in the folder as output.
std::pair<std::string, std::string> inTo(const TempDir& d, const std::string& output)
{
    return {d.file("in.wav"), d.file(output)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedRuns,
    ::testing::Values(
        // The input.
        FailedRun{"input_missing", [](const TempDir& d) { return std::pair{d.file("falta.wav"), d.file("o.mp3")}; },
                  false, 1, "no existe el archivo de entrada \"%s/falta.wav\""},
        FailedRun{"input_unreadable_to_the_user",
                  [](const TempDir& d) {
                      // Owner-only, and the owner is the test's user, so nobody is refused the
                      // open with EACCES.
                      chmod(d.file("in.wav").c_str(), 0600);
                      return inTo(d, "o.mp3");
                  },
                  true, 1, "no se puede abrir \"%s/in.wav\": permiso denegado"},
        FailedRun{"input_in_a_folder_the_user_may_not_enter",
                  [](const TempDir& d) {
                      // Here the file itself stays readable, but the folder's 0700 stops nobody
                      // from entering it. The expected line therefore says "no se puede leer"
                      // rather than "no se puede abrir".
                      fs::create_directory(d.file("privada"));
                      fs::rename(d.file("in.wav"), d.file("privada/in.wav"));
                      chmod(d.file("privada").c_str(), 0700);
                      return std::pair{d.file("privada/in.wav"), d.file("o.mp3")};
                  },
                  true, 1, "no se puede leer \"%s/privada/in.wav\": permiso denegado"},
        // Not audio the encoder reads: what it looks like, in our words; the library's text only
        // where ours cannot say more, marked as its, the line ending with one full stop.
        FailedRun{"input_of_text",
                  [](const TempDir& d) {
                      // Text under a .wav name: the line names what the bytes look like, not the
                      // extension.
                      writeFile(d.file("texto.wav"), "esto no es audio\n");
                      return std::pair{d.file("texto.wav"), d.file("o.mp3")};
                  },
                  false, 1,
                  "\"%s/texto.wav\" no está en ningún formato de audio que lea el codificador: parece un archivo de "
                  "texto"},
        FailedRun{"input_wav_cut_in_its_header",
                  [](const TempDir& d) {
                      // Keeps only the first 30 of the 44 header bytes, so the file still looks
                      // like a WAV but ends inside its header.
                      writeFile(d.file("cortado.wav"), readFile(d.file("in.wav")).substr(0, 30));
                      return std::pair{d.file("cortado.wav"), d.file("o.mp3")};
                  },
                  false, 1, "\"%s/cortado.wav\" parece un archivo WAV, pero está dañado o incompleto"},
        FailedRun{"input_wav_of_a_coding_unknown",
                  [](const TempDir& d) {
                      // Bytes 20 and 21, where a 44-byte header keeps its format tag, get a coding
                      // the library does not read. Its own text then appears in parentheses
                      // without its full stop.
                      std::string bytes = readFile(d.file("in.wav"));
                      bytes.replace(20, 2, std::string("\x34\x12", 2));
                      writeFile(d.file("raro.wav"), bytes);
                      return std::pair{d.file("raro.wav"), d.file("o.mp3")};
                  },
                  false, 1,
                  "\"%s/raro.wav\" parece un archivo WAV, pero no se puede leer (libsndfile: Error in WAV/W64/RF64 "
                  "file. Malformed 'fmt ' chunk)"},
        FailedRun{"input_with_no_samples",
                  [](const TempDir& d) {
                      // Keeps the 44-byte header and none of the sample bytes after it.
                      writeFile(d.file("cero.wav"), readFile(d.file("in.wav")).substr(0, 44));
                      return std::pair{d.file("cero.wav"), d.file("o.mp3")};
                  },
                  false, 1, "\"%s/cero.wav\" no contiene muestras"},
        // The run's own checks.
        FailedRun{"output_is_a_folder",
                  [](const TempDir& d) {
                      // A folder named like an mp3 is refused by the run's own checks, before
                      // anything is encoded.
                      fs::create_directory(d.file("carpeta.mp3"));
                      return inTo(d, "carpeta.mp3");
                  },
                  false, 1, "la salida \"%s/carpeta.mp3\" no es un archivo normal"},
        FailedRun{"output_is_the_input_by_another_name",
                  [](const TempDir& d) {
                      // A hard link shares the input's file, so the names differ but the file is
                      // the same. The exit code is 2, and the line names the input's path.
                      fs::create_hard_link(d.file("in.wav"), d.file("enlace.mp3"));
                      return inTo(d, "enlace.mp3");
                  },
                  false, 2, "la entrada y la salida son el mismo archivo: \"%s/in.wav\""},
        // The output.
        FailedRun{"output_folder_missing", [](const TempDir& d) { return inTo(d, "no/hay/o.mp3"); }, false, 1,
                  "no se puede crear un archivo en la carpeta de \"%s/no/hay/o.mp3\": no existe el archivo o la carpeta"},
        FailedRun{"output_folder_closed_to_the_user",
                  [](const TempDir& d) {
                      // Read and enter only, so nobody cannot create the temporary output in it.
                      fs::create_directory(d.file("cerrada"));
                      chmod(d.file("cerrada").c_str(), 0555);
                      return inTo(d, "cerrada/o.mp3");
                  },
                  true, 1, "no se puede crear un archivo en la carpeta de \"%s/cerrada/o.mp3\": permiso denegado"},
        FailedRun{"output_the_user_may_not_replace",
                  [](const TempDir& d) {
                      // Made by the test's user and writable only by that user, so nobody may not
                      // replace it; the expected line says so.
                      writeFile(d.file("ajeno.mp3"), "de root");
                      chmod(d.file("ajeno.mp3").c_str(), 0644);
                      return inTo(d, "ajeno.mp3");
                  },
                  true, 1, "no se puede sustituir \"%s/ajeno.mp3\": permiso denegado"}),
    [](const ::testing::TestParamInfo<FailedRun>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- what each part returns

TEST(AudioInputFailure, CarriesTheReasonTheFileAndTheSystemsError)
{
    // Every case below must fail when opened, carrying its reason, the path exactly as given and
    // that path quoted in the line.
    TempDir dir;
    writeFile(dir.file("vacio.wav"), "");
    writeFile(dir.file("texto.wav"), "esto no es audio\n");
    // Bytes of some other kind of file under a .wav name, expected to come back as InputLooksLike.
    writeFile(dir.file("imagen.wav"), std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\0'));
    // A RIFF header that stops right after the "fmt " tag, so it counts as damaged rather than
    // unknown.
    writeFile(dir.file("cortado.wav"), std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
    fs::create_directory(dir.file("carpeta.wav"));
    // A named pipe is not a regular file, and InputNotRegular is expected before any read would
    // block on it.
    ASSERT_EQ(mkfifo(dir.file("tuberia.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        Failure what;
    };
    // A missing parent folder still counts as InputMissing. A path through a regular file counts
    // as InputNotReadable and keeps ENOTDIR, as checked below.
    const Case cases[] = {
        {dir.file("falta.wav"), Failure::InputMissing},     {dir.file("vacio.wav"), Failure::InputEmpty},
        {dir.file("texto.wav"), Failure::InputLooksLike},   {dir.file("carpeta.wav"), Failure::InputIsFolder},
        {dir.file("imagen.wav"), Failure::InputLooksLike},  {dir.file("cortado.wav"), Failure::InputDamaged},
        {dir.file("tuberia.wav"), Failure::InputNotRegular}, {dir.file("falta/x.wav"), Failure::InputMissing},
        {dir.file("vacio.wav/x.wav"), Failure::InputNotReadable},
    };
    for (const Case& c : cases) {
        const Result<std::unique_ptr<AudioInput>> opened = AudioInput::open(c.path);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.problem().what, c.what) << c.path << ": " << describe(opened.problem());
        EXPECT_EQ(opened.problem().file, c.path);
        EXPECT_NE(describe(opened.problem()).find("\"" + c.path + "\""), std::string::npos);
    }
    // A path through a file where a folder should be: the system's reason is kept, in Spanish.
    const Result<std::unique_ptr<AudioInput>> through = AudioInput::open(dir.file("vacio.wav/x.wav"));
    // The errno is kept in the Problem, and its Spanish text ends the line.
    EXPECT_EQ(through.problem().systemError, ENOTDIR);
    EXPECT_EQ(describe(through.problem()),
              "no se puede leer \"" + dir.file("vacio.wav/x.wav") + "\": una parte de la ruta no es una carpeta");
}

// The stream names the input in its reason; the pipeline, which hands reasons over as text and
// compares them with its own names, gets the same words without it.
TEST(StreamInputFailure, AFileCutWhileReadNamesItForTheRunAndNotForThePipeline)
{
    TempDir dir;
    const std::string wav = dir.file("menguante.wav");
    // Two seconds at 44.1 kHz, which is 88200 stereo frames.
    writeToneWav(wav, {2, 44100, 0, 2.0});
    Result<std::unique_ptr<AudioInput>> input = AudioInput::open(wav);
    ASSERT_TRUE(input);
    // The rate asked for equals the file's rate, so no conversion runs.
    Result<std::unique_ptr<StreamInput>> stream = StreamInput::open(**input, 44100);
    ASSERT_TRUE(stream);
    // Cut after opening: 44 header bytes plus 1000 frames of 4 bytes, so the stream expected 88200
    // frames and the file has 1000.
    ASSERT_EQ(::truncate(wav.c_str(), 44 + 4 * 1000), 0);
    // Room for 2 seconds of stereo samples, more than one 44100-frame read needs.
    std::vector<float> samples(2 * 44100 * 2);
    long long got = 0;
    // Up to four reads, stopping at the first negative count.
    for (int i = 0; i < 4 && got >= 0; ++i)
        got = (*stream)->read(samples.data(), 44100);
    // A read returns -1 on failure, and the reason is then read from problem().
    ASSERT_EQ(got, -1);
    EXPECT_EQ((*stream)->problem().what, Failure::InputEndsEarly);
    EXPECT_EQ(describe((*stream)->problem()), "la entrada se acaba antes de lo previsto: \"" + wav + "\"");
    // error() gives the bare pipeline text, without the file, so it matches kInputEndsEarly.
    EXPECT_EQ((*stream)->error(), kInputEndsEarly);
}

TEST(SegmentReaderFailure, AnotherFileUnderTheInputsNameIsRefusedByName)
{
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    writeToneWav(wav, {2, 44100, 0, 0.5});
    Result<std::unique_ptr<AudioInput>> input = AudioInput::open(wav);
    ASSERT_TRUE(input);
    // Opening a second reader on the same unchanged file must work.
    ASSERT_TRUE(openSegmentReader(**input)) << "the file itself is read again";
    // Same tone parameters and the same length, so the check cannot be passing on size alone.
    writeToneWav(dir.file("otro.wav"), {2, 44100, 0, 0.5});
    ASSERT_EQ(std::rename(dir.file("otro.wav").c_str(), wav.c_str()), 0);
    // After the rename the path leads to another file, and the reader refuses it by the input's
    // name.
    const Result<StreamReader> reader = openSegmentReader(**input);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.problem().what, Failure::InputChanged);
    EXPECT_EQ(describe(reader.problem()), "\"" + wav + "\" ha cambiado durante la codificación");
}

TEST(LameEncoderFailure, ASettingTheLibraryRefusesIsNamed)
{
    EncoderSettings settings;
    settings.bitrateKbps = 128;
    // Three input channels with an otherwise valid setting: the library's refusal names the
    // setting in Spanish.
    const Result<std::unique_ptr<LameEncoder>> refused = LameEncoder::create(settings, InputFormat{3, 44100, std::nullopt}, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.problem().what, Failure::LameSetting);
    EXPECT_EQ(describe(refused.problem()), "libmp3lame no acepta el valor de canales de entrada");
    // The same settings with two channels succeed, so the refusal comes from the channel count
    // alone.
    EXPECT_TRUE(LameEncoder::create(settings, InputFormat{2, 44100, std::nullopt}, true)) << "the same settings for two channels";

    // The library's codes from an encode, in words, the pipeline's text the same.
    struct Code {
        int code;
        const char* text;
    };
    // Codes -1 to -4 have texts of their own, while -6 falls back to the code's number.
    // encodeErrorText must equal the text of encodeProblem's line.
    for (const Code& c : {Code{-1, "el búfer de salida es demasiado pequeño"}, Code{-2, "no hay memoria suficiente"},
                          Code{-3, "el codificador no está preparado"}, Code{-4, "fallo en el modelo psicoacústico"},
                          Code{-6, "error -6 de libmp3lame"}}) {
        EXPECT_EQ(describe(encodeProblem(c.code)), c.text) << c.code;
        EXPECT_EQ(encodeErrorText(c.code), c.text) << c.code;
    }
}

TEST(TempOutputFailure, AMissingFolderIsNamedWithTheOutputAndTheSystemsReason)
{
    TempDir dir;
    const std::string out = dir.file("no/o.mp3");
    // The output's folder is missing, so creating the temporary file fails with ENOENT and names
    // the final path.
    const Result<std::unique_ptr<TempOutput>> output = TempOutput::create(out);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.problem().what, Failure::OutputFolder);
    EXPECT_EQ(output.problem().file, out);
    EXPECT_EQ(output.problem().systemError, ENOENT);

    // Committed once, the output refuses a second commit with a reason rather than none.
    Result<std::unique_ptr<TempOutput>> made = TempOutput::create(dir.file("o.mp3"));
    ASSERT_TRUE(made);
    const std::uint8_t byte = 1;
    // One byte appended and committed is the whole file, which the check at the end reads back.
    ASSERT_TRUE((*made)->append(&byte, 1));
    ASSERT_TRUE((*made)->commit());
    // A second commit must fail with a reason of its own and leave the committed file unchanged.
    const Outcome again = (*made)->commit();
    ASSERT_FALSE(again);
    EXPECT_FALSE(describe(again.problem()).empty());
    EXPECT_EQ(readFile(dir.file("o.mp3")), std::string(1, '\1'));
}

TEST(Mp3StreamFailure, BytesThatAreNoFramesAreTheLibrarysFault)
{
    TempDir dir;
    Result<std::unique_ptr<TempOutput>> output = TempOutput::create(dir.file("o.mp3"));
    ASSERT_TRUE(output);
    Mp3Stream stream(**output, false);
    ASSERT_TRUE(stream.begin({}));
    // 4000 bytes of 0x55 are not MP3 frames, so append refuses them as the library's fault.
    const std::vector<std::uint8_t> noise(4000, 0x55);
    EXPECT_FALSE(stream.append(noise));
    EXPECT_EQ(stream.problem().what, Failure::BadFrames);
    EXPECT_EQ(stream.failure(), "libmp3lame ha generado tramas no válidas");
    // The failure sticks: finish reports the same BadFrames reason instead of completing the
    // stream.
    const Outcome finished = stream.finish({});
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.problem().what, Failure::BadFrames);
}

} // namespace
