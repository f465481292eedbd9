// The encoder's reasons for failing: one text each, and the lines they make with a file and the
// system's error, as the window and the user read them.
#include "logic/error_text.h"
#include "logic/unreadable_input.h"
#include "run/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace {

using namespace nuxa::encoder;

// Walks every Failure from 0 up to kFailureCount, so the reasons must be numbered without gaps.
// Each text must be non-empty and unused so far. It must hold no ". " inside it, so it is one
// sentence. It must not end in a full stop, because the run adds that one when it prints the line.
TEST(FailureTexts, EveryReasonHasATextOfItsOwn)
{
    std::set<std::string> seen;
    for (std::size_t i = 0; i < kFailureCount; ++i) {
        const std::string text = failureText(static_cast<Failure>(i));
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_TRUE(seen.insert(text).second) << "said twice: " << text;
        EXPECT_EQ(text.find(". "), std::string::npos) << "one sentence, ended by the run: " << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    // Only holds when every insert above found a new text, so a repeated text shows up here as
    // well as in the loop.
    EXPECT_EQ(seen.size(), kFailureCount);
}

// The names the segment pipeline compares its reasons with are the table's texts.
TEST(FailureTexts, ThePipelinesNamesAreTheTablesTexts)
{
    // The pipeline passes reasons around as plain text and matches them against these two
    // constants, so each is pinned word for word and then checked against the table's entry for
    // its Failure.
    EXPECT_STREQ(kInputEndsEarly, "la entrada se acaba antes de lo previsto");
    EXPECT_STREQ(kInputUnreadable, "no se puede leer la entrada");
    EXPECT_EQ(kInputEndsEarly, failureText(Failure::InputEndsEarly));
    EXPECT_EQ(kInputUnreadable, failureText(Failure::InputUnreadable));
}

// One row of the table below: a test name, the Problem to describe and the exact line describe
// must give for it.
struct Line {
    const char* name;
    Problem problem;
    std::string expected;
};

// Lets googletest print a row by its name when a case fails, instead of dumping the struct's
// bytes.
void PrintTo(const Line& line, std::ostream* out)
{
    *out << line.name;
}

class Lines : public ::testing::TestWithParam<Line> {};

// The lines the encoder printed before its reasons had names, word for word: the window shows
// them, and its tests and ours look for them.
TEST_P(Lines, ReadAsBefore)
{
    // The whole check is the full line, compared exactly, so a change to a single word or quote
    // mark in any text fails its row.
    EXPECT_EQ(describe(GetParam().problem), GetParam().expected);
}

// The paths have an accented letter and a blank, so each row also checks that describe quotes the
// name and leaves its bytes unchanged.
const std::string kIn = "/música/pista 1.wav";
const std::string kOut = "/música/pista 1.mp3";

// A Problem is built as {reason, file, system error, texts}. The rows show three shapes. Some
// lines put the quoted file after a colon. Others set it inside the sentence. Lines with a system
// error end with that error's Spanish text. Rows without a file, such as input_ends_early_unnamed,
// get no file part at all. The lambda at the end names each case after its row, so those names
// must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        Line{"input_ends_early", {Failure::InputEndsEarly, kIn},
             "la entrada se acaba antes de lo previsto: \"/música/pista 1.wav\""},
        Line{"input_ends_early_unnamed", {Failure::InputEndsEarly}, "la entrada se acaba antes de lo previsto"},
        Line{"input_unreadable", {Failure::InputUnreadable, kIn},
             "no se puede leer la entrada: \"/música/pista 1.wav\""},
        Line{"input_missing", {Failure::InputMissing, kIn},
             "no existe el archivo de entrada \"/música/pista 1.wav\""},
        Line{"input_not_opened", {Failure::InputNotOpened, kIn, EACCES},
             "no se puede abrir \"/música/pista 1.wav\": permiso denegado"},
        Line{"input_folder", {Failure::InputIsFolder, "/música"}, "\"/música\" es una carpeta, no un archivo de audio"},
        Line{"input_empty", {Failure::InputEmpty, kIn}, "\"/música/pista 1.wav\" está vacío"},
        Line{"input_no_samples", {Failure::InputNoSamples, kIn}, "\"/música/pista 1.wav\" no contiene muestras"},
        Line{"input_mp3", {Failure::InputIsMp3, kIn},
             "\"/música/pista 1.wav\" es audio MP3, que se lee con FFmpeg, no con libsndfile"},
        Line{"input_unknown_format", {Failure::InputUnknownFormat, kIn},
             "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador"},
        Line{"input_looks_like", {Failure::InputLooksLike, kIn, 0, {"un documento PDF"}},
             "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador: parece un documento PDF"},
        Line{"input_damaged", {Failure::InputDamaged, kIn, 0, {"un archivo WAV"}},
             "\"/música/pista 1.wav\" parece un archivo WAV, pero está dañado o incompleto"},
        Line{"input_not_read_as", {Failure::InputNotReadAs, kIn, 0, {"un archivo FLAC", "Bad block"}},
             "\"/música/pista 1.wav\" parece un archivo FLAC, pero no se puede leer (libsndfile: Bad block)"},
        Line{"input_not_audio", {Failure::InputNotAudio, kIn, 0, {"Bad block"}},
             "\"/música/pista 1.wav\" no se puede leer como audio (libsndfile: Bad block)"},
        Line{"input_no_audio_stream", {Failure::InputNoAudioStream, "/vídeos/mudo.mp4"},
             "\"/vídeos/mudo.mp4\" no tiene ninguna pista de audio"},
        Line{"input_no_decoder", {Failure::InputNoDecoder, kIn, 0, {"dst"}},
             "no se puede descodificar el audio de \"/música/pista 1.wav\" (formato dst)"},
        Line{"input_changed", {Failure::InputChanged, kIn},
             "\"/música/pista 1.wav\" ha cambiado durante la codificación"},
        Line{"rate_too_low", {Failure::RateTooLow, kIn, 0, {"4000", "48 kHz", "12", "8"}},
             "la frecuencia de muestreo de \"/música/pista 1.wav\" (4000 Hz) es demasiado baja para pasarla a 48 kHz: "
             "se multiplicaría por 12, y como mucho se multiplica por 8"},
        Line{"same_file", {Failure::SameFile, kIn}, "la entrada y la salida son el mismo archivo: \"/música/pista 1.wav\""},
        Line{"output_not_regular", {Failure::OutputNotRegular, kOut},
             "la salida \"/música/pista 1.mp3\" no es un archivo normal"},
        Line{"output_folder", {Failure::OutputFolder, kOut, ENOENT},
             "no se puede crear un archivo en la carpeta de \"/música/pista 1.mp3\": no existe el archivo o la carpeta"},
        Line{"output_link_loop", {Failure::OutputLinkLoop, kOut, ELOOP},
             "no se puede seguir el enlace \"/música/pista 1.mp3\": hay demasiados enlaces simbólicos en la ruta"},
        Line{"output_not_replaced", {Failure::OutputNotReplaced, kOut, EACCES},
             "no se puede sustituir \"/música/pista 1.mp3\": permiso denegado"},
        Line{"output_write_full", {Failure::OutputWrite, {}, ENOSPC},
             "no se puede escribir la salida: no queda espacio en el disco"},
        Line{"output_write_limit", {Failure::OutputWrite, {}, EFBIG},
             "no se puede escribir la salida: el archivo supera el tamaño máximo permitido"},
        Line{"output_rename", {Failure::OutputRename, kOut, EROFS},
             "no se puede dar a la salida el nombre \"/música/pista 1.mp3\": el sistema de archivos es de solo lectura"},
        Line{"lame_setting", {Failure::LameSetting, {}, 0, {"canales de entrada"}},
             "libmp3lame no acepta el valor de canales de entrada"},
        Line{"lame_code", {Failure::LameCode, {}, 0, {"-7"}}, "error -7 de libmp3lame"},
        Line{"bad_frames", {Failure::BadFrames}, "libmp3lame ha generado tramas no válidas"},
        Line{"as_given", {Failure::AsGiven, {}, 0, {"no se pueden unir los fragmentos del MP3"}},
             "no se pueden unir los fragmentos del MP3"}),
    [](const ::testing::TestParamInfo<Line>& p) { return std::string(p.param.name); });

// Names as users give them: the marks the words use, in a file's name, are the name's own.
// The window and the encoder say a system error in the same words: the window's text begins a
// sentence, the encoder's stands inside one.
TEST(SystemErrors, ReadTheSameInTheWindowAndTheEncoder)
{
    // Each errno below must read the same on both sides once the window's capital is dropped; any
    // code only one side knows would show up here.
    for (int number : {ENOENT, EACCES, EPERM, ENOTDIR, EISDIR, ENAMETOOLONG, ELOOP, EBUSY, ETXTBSY, ENOMEM, EMFILE,
                       EIO, ENOSPC, EDQUOT, EFBIG, EROFS, ENXIO}) {
        const std::string encoder = systemErrorText(number);
        // The window's text starts with a capital because it opens a sentence. Lowering its first
        // letter must give exactly the encoder's text.
        std::string window = nuxa::platform::systemErrorText(number);
        ASSERT_FALSE(window.empty()) << number;
        // The byte goes through unsigned char because std::tolower is undefined for negative char
        // values other than EOF.
        window[0] = char(std::tolower(static_cast<unsigned char>(window[0])));
        EXPECT_EQ(window, encoder) << number;
    }
    // Pins one concrete text on each side, so both cannot drift together to other words and still
    // agree.
    EXPECT_EQ(nuxa::platform::systemErrorText(EDQUOT), "Se ha agotado la cuota de disco");
    EXPECT_EQ(systemErrorText(EROFS), "el sistema de archivos es de solo lectura");
}

// Braces in a file name or in a given text are not treated as slots to fill. In the RateConversion
// row the given text comes before the quoted file, and both stay exactly as written.
TEST(Describe, TakesAFilesNameAsItIs)
{
    EXPECT_EQ(describe({Failure::InputEmpty, "pista {1} {file}.wav"}), "\"pista {1} {file}.wav\" está vacío");
    EXPECT_EQ(describe({Failure::InputEndsEarly, "{2}.wav"}), "la entrada se acaba antes de lo previsto: \"{2}.wav\"");
    EXPECT_EQ(describe({Failure::RateConversion, "a.wav", 0, {"{file} {1}"}}),
              "no se puede convertir la frecuencia de muestreo: {file} {1}: \"a.wav\"");
}

TEST(Result, HoldsAValueOrTheReason)
{
    // A move-only value shows that Result can hold such types: ** reaches the value, and value()
    // can be moved out.
    Result<std::unique_ptr<int>> made(std::make_unique<int>(7));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(**made, 7);
    const std::unique_ptr<int> taken = std::move(made.value());
    EXPECT_EQ(*taken, 7);

    // Built from a Problem, a Result tests false, and problem() hands back the same reason and
    // file.
    const Result<int> refused(Problem{Failure::InputEmpty, "x.wav"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.problem().what, Failure::InputEmpty);
    EXPECT_EQ(refused.problem().file, "x.wav");

    // A default Outcome counts as success. Assigning a Problem turns it into a failure, whose line
    // then carries the system error's text.
    Outcome done;
    EXPECT_TRUE(done.ok());
    done = Problem{Failure::OutputClose, {}, EIO};
    ASSERT_FALSE(done);
    EXPECT_EQ(describe(done.problem()), "no se puede cerrar la salida: error de lectura o escritura en el disco");
}

// ---------------------------------------------------------------- an input libsndfile refuses

std::string le32(std::uint32_t v)
{
    // The low byte comes first: char() keeps only the lowest 8 bits of each shift, giving the
    // little-endian form that RIFF sizes use.
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A WAV of 16-bit stereo with `formatTag` and `channels` in its "fmt " chunk and `samples` bytes
// of data; no "data" chunk at all for samples < 0.
std::string wav(unsigned formatTag, unsigned channels, int samples)
{
    // Only the low byte of channels reaches the header, and the high byte is written as 0. The
    // byte rate, 44100 * 4, matches 4-byte stereo frames.
    const std::string fmt = "fmt " + le32(16) + std::string{char(formatTag), char(formatTag >> 8), char(channels), 0} +
                            le32(44100) + le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
    // The data bytes are all 1. For example, wav(1, 2, 400) has a 24-byte fmt chunk and a 408-byte
    // data chunk, so the RIFF size is 4 + 24 + 408 = 436 and the file is 444 bytes long.
    const std::string data = samples < 0 ? "" : "data" + le32(std::uint32_t(samples)) + std::string(std::size_t(samples), '\1');
    return "RIFF" + le32(std::uint32_t(4 + fmt.size() + data.size())) + "WAVE" + fmt + data;
}

// One refused input: its bytes, how the library refused it, the library's own text and the line
// expected from describe.
struct Refused {
    const char* name;
    std::string bytes;
    LibraryRefusal refusal;
    const char* libraryText;
    std::string expected; // the line after "Error: ", but for its full stop
};

void PrintTo(const Refused& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedInputs : public ::testing::TestWithParam<Refused> {};

// Our own reason where one fits, named for what the file looks like; the library's text only
// where none does, marked as its and without its full stop, which the line ends with.
TEST_P(RefusedInputs, SayWhyInSpanish)
{
    const Refused& c = GetParam();
    // The head passed in is at most 64 bytes, so short inputs like the 4-byte ones pass their own
    // length. readWavLayout still sees the whole buffer.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const Problem problem =
        unreadableInputProblem(kIn, c.refusal, c.libraryText, bytes, std::min<std::size_t>(c.bytes.size(), 64),
                               readWavLayout(bytes, c.bytes.size()));
    const std::string line = describe(problem);
    EXPECT_EQ(line, c.expected);
    // A library text ends in a full stop of its own. It must lose it whether it ends the line or
    // sits inside the parentheses; otherwise the printed line would end "..".
    EXPECT_NE(line.back(), '.') << "the run adds the full stop";
    EXPECT_EQ(line.find(".)"), std::string::npos) << line;
}

// The text used for every Unrecognised row. None of them expects it in the line, so an
// unrecognised file is always described by our own words.
const std::string kUnrecognised = "Format not recognised.";

// Unrecognised rows are named for what their first bytes look like; when no kind is found, the
// line says only that the format is unknown. For Other refusals, a WAV layout that is cut or lacks
// its data chunk counts as damaged, and zero channels is an invalid header. A coding the library
// does not know keeps the library's text. A SystemError gives only "no se puede leer". The
// trailing newline of "Internal error.\n" goes along with its full stop.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInputs,
    ::testing::Values(
        Refused{"text", "esto no es audio\n", LibraryRefusal::Unrecognised, kUnrecognised.c_str(),
                "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador: parece un archivo "
                "de texto"},
        Refused{"pdf", "%PDF-1.7\n" + std::string(40, '\0'), LibraryRefusal::Unrecognised, kUnrecognised.c_str(),
                "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador: parece un documento "
                "PDF"},
        // Kinds FFmpeg's libraries read: this reason is given only where they refused it too.
        Refused{"m4a", std::string("\0\0\0\x20" "ftypM4A ", 12) + std::string(40, '\0'), LibraryRefusal::Unrecognised,
                kUnrecognised.c_str(), "\"/música/pista 1.wav\" parece un archivo MP4 o M4A, pero está dañado o incompleto"},
        Refused{"avi", "RIFF" + le32(100) + "AVI LIST" + std::string(40, '\0'), LibraryRefusal::Unrecognised,
                kUnrecognised.c_str(), "\"/música/pista 1.wav\" parece un vídeo AVI, pero está dañado o incompleto"},
        Refused{"mp3_tag_only", "ID3" + std::string("\x03\0\0\0\0\0\0", 7) + std::string(40, '\0'),
                LibraryRefusal::Unrecognised, kUnrecognised.c_str(),
                "\"/música/pista 1.wav\" parece un archivo MP3, pero está dañado o incompleto"},
        Refused{"jpeg", "\xFF\xD8\xFF\xE0" + std::string(40, '\0'), LibraryRefusal::Unrecognised, kUnrecognised.c_str(),
                "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador: parece una imagen "
                "JPEG"},
        Refused{"bytes_of_no_known_kind", std::string("\x01\x02\x00\xF0\x9A", 5), LibraryRefusal::Unrecognised,
                kUnrecognised.c_str(),
                "\"/música/pista 1.wav\" no está en ningún formato de audio que lea el codificador"},
        Refused{"wav_without_data", wav(1, 2, -1), LibraryRefusal::Other,
                "Error in WAV file. No 'data' chunk marker.",
                "\"/música/pista 1.wav\" parece un archivo WAV, pero está dañado o incompleto"},
        Refused{"wav_cut_in_its_header", wav(1, 2, 400).substr(0, 30), LibraryRefusal::Other,
                "Error in WAV file. No 'data' chunk marker.",
                "\"/música/pista 1.wav\" parece un archivo WAV, pero está dañado o incompleto"},
        Refused{"wav_of_no_channels", wav(1, 0, 400), LibraryRefusal::Other, "Channel count is zero.",
                "\"/música/pista 1.wav\" tiene una cabecera no válida"},
        Refused{"wav_of_a_coding_unknown", wav(0x1234, 2, 400), LibraryRefusal::Other,
                "Error in WAV/W64/RF64 file. Malformed 'fmt ' chunk.",
                "\"/música/pista 1.wav\" parece un archivo WAV, pero no se puede leer (libsndfile: Error in "
                "WAV/W64/RF64 file. Malformed 'fmt ' chunk)"},
        Refused{"flac_that_is_not", "fLaC" + std::string(60, '\0'), LibraryRefusal::Other,
                "File contains data in an unimplemented format.",
                "\"/música/pista 1.wav\" parece un archivo FLAC, pero no se puede leer (libsndfile: File contains data "
                "in an unimplemented format)"},
        Refused{"no_known_kind_no_reason_of_ours", std::string("\x01\x02\x00\xF0", 4), LibraryRefusal::Other,
                "Internal error.\n",
                "\"/música/pista 1.wav\" no se puede leer como audio (libsndfile: Internal error)"},
        Refused{"a_read_that_failed", wav(1, 2, 400), LibraryRefusal::SystemError, "System error.",
                "no se puede leer \"/música/pista 1.wav\""}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

} // namespace
