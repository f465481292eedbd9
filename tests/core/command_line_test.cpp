/*
 * Checks buildCommandLine, which turns encoder options and the input and output names into one
 * command line: the program name, the switches in a fixed order, then the quoted input and, when
 * one is set, the quoted output. Most cases sit in the table built by lineCases and run through
 * one parameterized test named after each row. Two more tests cover the refusal of an empty input
 * and check that each switch follows only its own control.
 */
#include "options/command_line.h"

#include <gtest/gtest.h>

namespace {

using nuxa::buildCommandLine;
using nuxa::CommandLineOptions;

// The options of a first start, with these names.
CommandLineOptions defaults(std::string input, std::string output = {})
{
    // Input and output follow the defaults in the aggregate, so an empty output adds no name. The
    // defaults alone give "-b 128 -m j -d 48 -lpf on", with no -v, -nopsy, -riff or -emp.
    return CommandLineOptions{nuxa::defaultOptions(), std::move(input), std::move(output)};
}

struct LineCase {
    const char* name;
    CommandLineOptions options;
    const char* line;
};

std::vector<LineCase> lineCases()
{
    std::vector<LineCase> cases;

    cases.push_back({"DefaultsWithQuotedNamesHoldingBlanks", defaults("C:\\Audio\\pista 1.wav", "C:\\Audio\\pista 1.mp3"),
                     R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "C:\Audio\pista 1.wav" "C:\Audio\pista 1.mp3")"});

    // Turning every switch on fixes the order the line must keep: -b, -m, -d, -v, -nopsy, -lpf,
    // -riff wave, -emp, then the names. The mode letter is the mode's first letter made small, so
    // Mono gives m.
    CommandLineOptions second = defaults("musica.wav");
    second.bitrate = "320";
    second.channelMode = "Mono";
    second.frequency = "44";
    second.useVbr = true;
    second.vbrQuality = "2";
    second.psychoacoustic = false;
    second.lowPass = false;
    second.riffWave = true;
    second.deemphasis = true;
    second.deemphasisMode = "5";
    cases.push_back({"EverySwitchOnAndNoOutputName", second,
                     R"(Nuxa.exe -b 320 -m m -d 44 -v 2 -nopsy -lpf off -riff wave -emp 5 "musica.wav")"});

    // Bitrate and frequency go in as the text they hold. vbrQuality and deemphasisMode keep their
    // defaults but leave no trace, since their switches are off.
    CommandLineOptions third = defaults("D:\\grab.wav", "E:\\salida.wav");
    third.bitrate = "18";
    third.channelMode = "Stereo";
    third.frequency = "11";
    third.lowPass = false;
    third.riffWave = true;
    cases.push_back({"UncheckedVbrAndDeemphasisLeaveTheirValuesOut", third,
                     R"(Nuxa.exe -b 18 -m s -d 11 -lpf off -riff wave "D:\grab.wav" "E:\salida.wav")"});

    // A switch that is on with an empty value still writes its flag and the blank after it, so
    // "-v" is followed by two blanks.
    CommandLineOptions vbrWithoutQuality = defaults("a.wav");
    vbrWithoutQuality.useVbr = true;
    vbrWithoutQuality.vbrQuality = "";
    cases.push_back({"VbrWithoutSelectionLeavesTwoBlanks", vbrWithoutQuality,
                     R"(Nuxa.exe -b 128 -m j -d 48 -v  -lpf on "a.wav")"});

    CommandLineOptions deemphasisWithoutMode = defaults("a.wav");
    deemphasisWithoutMode.deemphasis = true;
    deemphasisWithoutMode.deemphasisMode = "";
    cases.push_back({"DeemphasisWithoutSelectionMeetsTheInputBlank", deemphasisWithoutMode,
                     R"(Nuxa.exe -b 128 -m j -d 48 -lpf on -emp  "a.wav")"});

    CommandLineOptions bitrateOutsideTable = defaults("a.wav");
    bitrateOutsideTable.bitrate = "100";
    cases.push_back({"BitrateOutsideTheTableGoesInAsItStands", bitrateOutsideTable,
                     R"(Nuxa.exe -b 100 -m j -d 48 -lpf on "a.wav")"});

    // An output of blanks only is quoted and written, unlike an empty one, which adds nothing.
    cases.push_back({"BlanksAroundNamesStayInsideTheQuotes", defaults(" a b.wav ", "  "),
                     R"(Nuxa.exe -b 128 -m j -d 48 -lpf on " a b.wav " "  ")"});
    cases.push_back({"InputOfBlanksOnlyIsNotEmpty", defaults(" "), R"(Nuxa.exe -b 128 -m j -d 48 -lpf on " ")"});

    CommandLineOptions noMode = defaults("a.wav");
    noMode.channelMode = "";
    cases.push_back({"NoChannelModeFallsBackToTheFirstItem", noMode, R"(Nuxa.exe -b 128 -m j -d 48 -lpf on "a.wav")"});

    // Only A to Z are made small, and the expected line holds the whole Ñ.
    CommandLineOptions nonAsciiMode = defaults("a.wav");
    nonAsciiMode.channelMode = "Ñandú";
    cases.push_back({"LowerCasingTouchesOnlyAToZ", nonAsciiMode, "Nuxa.exe -b 128 -m Ñ -d 48 -lpf on \"a.wav\""});

    CommandLineOptions lowerMode = defaults("a.wav");
    lowerMode.channelMode = "stereo";
    cases.push_back({"LowerCaseModeKeepsItsLetter", lowerMode, R"(Nuxa.exe -b 128 -m s -d 48 -lpf on "a.wav")"});

    return cases;
}

class CommandLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, BuildsTheLine)
{
    const LineCase& c = GetParam();
    const std::optional<std::string> line = buildCommandLine(c.options);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, testing::ValuesIn(lineCases()),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST(CommandLine, EmptyInputGivesNoLineWhateverElseIsSet)
{
    CommandLineOptions o = defaults("", "C:\\salida.mp3");
    o.useVbr = true;
    o.riffWave = true;
    EXPECT_EQ(buildCommandLine(o), std::nullopt);
}

TEST(CommandLine, EachSwitchDependsOnlyOnItsOwnControl)
{
    const std::string base = *buildCommandLine(defaults("x.wav"));

    CommandLineOptions psycho = defaults("x.wav");
    psycho.psychoacoustic = false;
    EXPECT_EQ(*buildCommandLine(psycho), R"(Nuxa.exe -b 128 -m j -d 48 -nopsy -lpf on "x.wav")");

    // Values of switches that are off change nothing, so the line must equal base.
    CommandLineOptions vbrValueOnly = defaults("x.wav");
    vbrValueOnly.vbrQuality = "9";
    vbrValueOnly.deemphasisMode = "c";
    EXPECT_EQ(*buildCommandLine(vbrValueOnly), base);

    // The line never holds a line break, and ends at the quote that closes the input name.
    EXPECT_EQ(base.find('\n'), std::string::npos);
    EXPECT_EQ(base.back(), '"');
    // The eight characters are a blank, the quote, x.wav and the closing quote, so the input name
    // must close the line when no output is set.
    EXPECT_EQ(base.rfind(" \"x.wav\""), base.size() - 8);
}

} // namespace
