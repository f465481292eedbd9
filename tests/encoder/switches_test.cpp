/*
 * Tests for turning an argument list into encoder settings, usually with the list first split by
 * splitArguments the way a launched command line would be. parseCommandLine returns a result with
 * three parts: filled settings, a help request, or an error message. The success cases check each
 * switch's value and how the output name is derived when none is given. The table cases check
 * which tokens count as file names rather than switches, and which lines are refused with which
 * message. A final test covers reading a thread count from an environment value.
 */
#include "logic/switches.h"
#include "run/argument_split.h"

#include <gtest/gtest.h>

namespace {

using nuxa::encoder::ChannelMode;
using nuxa::encoder::Emphasis;
using nuxa::encoder::parseCommandLine;
using nuxa::splitArguments;

// One line per style of use. The first has a quoted name with spaces and an explicit output. The
// second has every optional switch and no output name. The third has an unusual bitrate and an
// output that ends in .wav.
TEST(Switches, WindowLinesWithEveryOption)
{
    // The window's own examples, split as the launch splits them.
    auto parsed = parseCommandLine(splitArguments(R"(-b 128 -m j -d 48 -lpf on "/audio/pista 1.wav" "/audio/pista 1.mp3")"));
    // ASSERT stops the test here because every later line dereferences settings.
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_EQ(parsed.settings->bitrateKbps, 128);
    EXPECT_EQ(parsed.settings->mode, ChannelMode::JointStereo);
    EXPECT_EQ(parsed.settings->outputRateHz, 48000);
    // No -v was given, so no VBR quality is set.
    EXPECT_FALSE(parsed.settings->vbrQuality);
    EXPECT_FALSE(parsed.settings->fastest);
    EXPECT_TRUE(parsed.settings->lowpass16k);
    EXPECT_FALSE(parsed.settings->riffWave);
    EXPECT_EQ(parsed.settings->emphasis, Emphasis::None);
    EXPECT_EQ(parsed.settings->input, "/audio/pista 1.wav");
    EXPECT_EQ(parsed.settings->output, "/audio/pista 1.mp3");

    // Unquoted input and no output name, so the output must be derived from the input.
    parsed = parseCommandLine(splitArguments("-b 320 -m m -d 44 -v 2 -nopsy -lpf off -riff wave -emp 5 musica.wav"));
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_EQ(parsed.settings->mode, ChannelMode::Mono);
    EXPECT_EQ(parsed.settings->outputRateHz, 44100);
    EXPECT_EQ(parsed.settings->vbrQuality, 2);
    EXPECT_TRUE(parsed.settings->fastest);
    EXPECT_FALSE(parsed.settings->lowpass16k);
    EXPECT_TRUE(parsed.settings->riffWave);
    EXPECT_EQ(parsed.settings->emphasis, Emphasis::Microseconds50_15);
    EXPECT_EQ(parsed.settings->output, "musica.mp3") << "the output defaults to the input's name with .mp3";

    // -emp c selects CCITT J.17 emphasis. The output keeps the .wav name it was given instead of
    // being renamed.
    parsed = parseCommandLine(splitArguments("-b 18 -m s -d 11 -lpf off -riff wave -emp c grab.wav salida.wav"));
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_EQ(parsed.settings->bitrateKbps, 18) << "kept as asked; the encoder reports the rate it can use";
    EXPECT_EQ(parsed.settings->mode, ChannelMode::Stereo);
    EXPECT_EQ(parsed.settings->outputRateHz, 11025);
    EXPECT_EQ(parsed.settings->emphasis, Emphasis::CcittJ17);
    EXPECT_EQ(parsed.settings->output, "salida.wav");
}

TEST(Switches, KilohertzValuesMapToMpegRates)
{
    // Each pair is a -d value in kHz and the rate in Hz. The three fractional rates round down in
    // kHz (11 gives 11025, 22 gives 22050, 44 gives 44100). A value that is not one of the nine
    // listed, such as 10, 96 or the Hz figure 44100, maps to 0.
    const std::pair<int, int> cases[] = {{8, 8000},   {11, 11025}, {12, 12000}, {16, 16000}, {22, 22050},
                                         {24, 24000}, {32, 32000}, {44, 44100}, {48, 48000}, {0, 0},
                                         {10, 0},     {44100, 0},  {96, 0}};
    for (const auto& [khz, hz] : cases)
        EXPECT_EQ(nuxa::encoder::outputRateFromKhz(khz), hz) << khz;
}

TEST(Switches, OutputNameDefaultsBesideTheInput)
{
    // Only the extension after the last dot of the final path part is replaced, whatever its case.
    // A dot in a directory name, as in carpeta.d, is not an extension, so .mp3 is appended.
    const std::pair<const char*, const char*> cases[] = {
        {"tema.wav", "tema.mp3"},
        {"/música/dos puntos.tema.WAV", "/música/dos puntos.tema.mp3"},
        {"sin_extension", "sin_extension.mp3"},
        {"carpeta.d/sin_extension", "carpeta.d/sin_extension.mp3"},
    };
    for (const auto& [input, output] : cases) {
        // The brace list becomes the argument vector directly, with no splitting step.
        const auto parsed = parseCommandLine({"-b", "128", input});
        ASSERT_TRUE(parsed.settings) << parsed.error;
        EXPECT_EQ(parsed.settings->output, output);
    }
    // A RIFF/WAVE output keeps ".mp3" too: the window asks about this very name before a run.
    const auto riff = parseCommandLine({"-riff", "wave", "tema.wav"});
    ASSERT_TRUE(riff.settings) << riff.error;
    EXPECT_EQ(riff.settings->output, "tema.mp3");
    // An empty output name, as a window with an empty output box could pass, means the default.
    const auto parsed = parseCommandLine({"tema.wav", ""});
    ASSERT_TRUE(parsed.settings);
    EXPECT_EQ(parsed.settings->output, "tema.mp3");
}

TEST(Switches, HelpOnlyOnItsOwn)
{
    // Either spelling of help, given alone, sets help.
    EXPECT_TRUE(parseCommandLine({"-h"}).help);
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_FALSE(parseCommandLine({"x.wav"}).help);
}

// Names that begin with "-" are names once the switches have ended: after "--", and after the
// first file name.
struct NamesCase {
    // The full argument vector for one case.
    std::vector<std::string> args;
    // The input name the case expects.
    const char* input;
    // The output name the case expects.
    const char* output;
    // Whether -nopsy was read as a switch, which shows as fastest being set.
    bool fastest;
};

class NamesAfterTheSwitches : public testing::TestWithParam<NamesCase> {};

TEST_P(NamesAfterTheSwitches, AreFileNames)
{
    const NamesCase& c = GetParam();
    const auto parsed = parseCommandLine(c.args);
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_EQ(parsed.settings->input, c.input);
    EXPECT_EQ(parsed.settings->output, c.output);
    EXPECT_EQ(parsed.settings->fastest, c.fastest);
}

// For example, "-nopsy in.wav -nopsy" gives fastest true from the first token, and the second
// -nopsy becomes the output name. After "--", the token "-h" is the input and its default output
// is "-h.mp3". A second "--" after the first is itself taken as the input name, and a lone "-" is
// always a name.
INSTANTIATE_TEST_SUITE_P(
    Table, NamesAfterTheSwitches,
    testing::Values(NamesCase{{"in.wav", "-nopsy"}, "in.wav", "-nopsy", false},
                    NamesCase{{"-nopsy", "in.wav", "-nopsy"}, "in.wav", "-nopsy", true},
                    NamesCase{{"in.wav", "-h"}, "in.wav", "-h", false},
                    NamesCase{{"in.wav", "--"}, "in.wav", "--", false},
                    NamesCase{{"--", "-h"}, "-h", "-h.mp3", false},
                    NamesCase{{"--", "--help"}, "--help", "--help.mp3", false},
                    NamesCase{{"-b", "128", "--", "-nopsy.wav", "-b"}, "-nopsy.wav", "-b", false},
                    NamesCase{{"--", "--", "x.mp3"}, "--", "x.mp3", false},
                    NamesCase{{"-", "x.mp3"}, "-", "x.mp3", false}));

TEST(Switches, ThreadsSwitchIsCheckedLikeTheOthers)
{
    // --threads takes its value from the next token, like the single-dash switches.
    auto parsed = parseCommandLine(splitArguments("--threads 3 in.wav"));
    ASSERT_TRUE(parsed.settings);
    EXPECT_EQ(parsed.settings->threads, 3);
    // With no --threads the count is 0, meaning no request.
    EXPECT_EQ(parseCommandLine(splitArguments("in.wav")).settings->threads, 0);
    // A line with 0 or 65 threads is refused whole, so settings stay empty.
    EXPECT_FALSE(parseCommandLine(splitArguments("--threads 0 in.wav")).settings);
    EXPECT_FALSE(parseCommandLine(splitArguments("--threads 65 in.wav")).settings);
}

struct BadLine {
    std::vector<std::string> args;
    // The message is matched as a substring, so a case can check just the stable part of it.
    const char* message; // a piece the message must hold
};

class BadSwitches : public testing::TestWithParam<BadLine> {};

// A refused line must give neither settings nor help, and its error must contain the expected
// part.
TEST_P(BadSwitches, AreRefusedWithAMessageNamingTheProblem)
{
    const auto parsed = parseCommandLine(GetParam().args);
    EXPECT_FALSE(parsed.settings);
    EXPECT_FALSE(parsed.help);
    EXPECT_NE(parsed.error.find(GetParam().message), std::string::npos) << parsed.error;
}

// The messages are in Spanish and matching is exact, so -B, -m J and -emp N are unknown or invalid
// because of case. A value that looks like a path after -v, -emp or -b (in.wav, /a/in), or a value
// starting with "-", counts as missing rather than invalid. "12a", "+128" and a value too large
// for an int are refused. "tema.mp3" alone is refused because its derived output is the same name.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSwitches,
    testing::Values(
        BadLine{{}, "Falta el archivo de entrada"},
        BadLine{{"-b", "128", "-m", "j"}, "Falta el archivo de entrada"},
        BadLine{{"-x", "in.wav"}, "Opción desconocida: \"-x\""},
        BadLine{{"-B", "128", "in.wav"}, "Opción desconocida: \"-B\""},
        BadLine{{"-riff", "wave", "-nopsy", "--threads"}, "Falta el valor de --threads"},
        // The window writes " -v " with nothing after it when its list has no selection.
        BadLine{{"-b", "128", "-v", "-nopsy", "-lpf", "on", "in.wav"}, "Falta el valor de -v"},
        BadLine{{"-b", "128", "-v", "-lpf", "on", "in.wav"}, "Falta el valor de -v"},
        // ... and " -emp " followed directly by the input's name.
        BadLine{{"-b", "128", "-emp", "in.wav", "out.mp3"}, "Falta el valor de -emp"},
        BadLine{{"-b", "128", "-emp", "/a/in", "out.mp3"}, "Falta el valor de -emp"},
        BadLine{{"-b", "in.wav"}, "Falta el valor de -b"},
        BadLine{{"-b"}, "Falta el valor de -b"},
        BadLine{{"-b", "0", "in.wav"}, "Valor no válido para -b: \"0\""},
        BadLine{{"-b", "7", "in.wav"}, "Valor no válido para -b"},
        BadLine{{"-b", "321", "in.wav"}, "Valor no válido para -b"},
        BadLine{{"-b", "12a", "in.wav"}, "Valor no válido para -b"},
        BadLine{{"-b", "+128", "in.wav"}, "Valor no válido para -b"},
        BadLine{{"-b", "99999999999", "in.wav"}, "Valor no válido para -b"},
        BadLine{{"-m", "J", "in.wav"}, "Valor no válido para -m: \"J\""},
        BadLine{{"-m", "d", "in.wav"}, "Valor no válido para -m"},
        BadLine{{"-m", "js", "in.wav"}, "Valor no válido para -m"},
        BadLine{{"-d", "10", "in.wav"}, "Valor no válido para -d: \"10\""},
        BadLine{{"-d", "44.1", "in.wav"}, "Valor no válido para -d"},
        BadLine{{"-d", "44100", "in.wav"}, "Valor no válido para -d"},
        BadLine{{"-v", "10", "in.wav"}, "Valor no válido para -v: \"10\""},
        BadLine{{"-v", "a", "in.wav"}, "Valor no válido para -v"},
        BadLine{{"-lpf", "yes", "in.wav"}, "Valor no válido para -lpf"},
        BadLine{{"-riff", "aiff", "in.wav"}, "Valor no válido para -riff"},
        BadLine{{"-emp", "x", "in.wav"}, "Valor no válido para -emp: \"x\""},
        BadLine{{"-emp", "N", "in.wav"}, "Valor no válido para -emp"},
        BadLine{{"a.wav", "b.mp3", "c.mp3"}, "Sobra un nombre de archivo: \"c.mp3\""},
        // Switches after the first name are names now, and one name too many.
        BadLine{{"a.wav", "b.mp3", "-nopsy"}, "Sobra un nombre de archivo: \"-nopsy\""},
        BadLine{{"--"}, "Falta el archivo de entrada"},
        BadLine{{"-b", "128", "--"}, "Falta el archivo de entrada"},
        // Help goes alone: with anything else it is a mistake, not a request.
        BadLine{{"-h", "x.wav"}, "\"-h\" va solo"},
        BadLine{{"-b", "128", "-h", "x.wav"}, "\"-h\" va solo"},
        BadLine{{"--help", "--"}, "\"--help\" va solo"},
        BadLine{{"tema.mp3"}, "mismo archivo"},
        BadLine{{"tema.wav", "tema.wav"}, "mismo archivo"}));

} // namespace

// NUXA_THREADS: what --threads takes, else no request (the count stays one per core).
TEST(Switches, ThreadsFromTheEnvironment)
{
    using nuxa::encoder::threadsFromVariable;
    // The environment value accepts 1 through 64.
    EXPECT_EQ(threadsFromVariable("1"), 1);
    EXPECT_EQ(threadsFromVariable("64"), 64);
    // Values are refused for being out of range, empty, negative, having trailing text, having a
    // leading space, or being too large.
    for (const char* refused : {"0", "65", "", "-2", "3x", " 4", "99999999"})
        EXPECT_EQ(threadsFromVariable(refused), std::nullopt) << refused;
    // An unset variable, passed as null, also gives no request.
    EXPECT_EQ(threadsFromVariable(nullptr), std::nullopt);
}
