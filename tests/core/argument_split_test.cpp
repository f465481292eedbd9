/*
 * Checks nuxa::splitArguments against a table of parameter lines, each paired with the argument
 * list it must give. The cases pin down the rules: double quotes keep blanks inside one argument
 * and may sit mid-word, an empty quoted stretch is an empty argument, backslashes and shell
 * characters have no meaning of their own, an unclosed quote runs to the end, and tabs separate
 * like spaces.
 */
#include "run/argument_split.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

// The name becomes the gtest instance name through the suite's name generator, so it must be
// unique and hold only letters, digits and underscores.
struct SplitCase {
    const char* name;
    const char* parameters;
    Arguments arguments;
};

class SplitArgumentsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgumentsTest, Splits)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(nuxa::splitArguments(c.parameters), c.arguments);
}

// Quotes join with what touches them: ab"c d"e is ab, then c d kept whole, then e, giving the
// single argument "abc de". Two blanks with nothing between them give no argument.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitArgumentsTest,
    testing::Values(
        SplitCase{"QuotedNamesWithBlanksAreOneArgumentEach", R"(-b 128 -m j -d 48 -lpf on "C:\Audio\pista 1.wav" "C:\Audio\pista 1.mp3")",
                  {"-b", "128", "-m", "j", "-d", "48", "-lpf", "on", R"(C:\Audio\pista 1.wav)", R"(C:\Audio\pista 1.mp3)"}},
        SplitCase{"EmptyVbrQualityLeavesNoEmptyArgument", R"(-v  -lpf on "a.wav")", {"-v", "-lpf", "on", "a.wav"}},
        SplitCase{"EmptyQuotedStretchIsAnEmptyArgument", R"(-b 128 "" "x")", {"-b", "128", "", "x"}},
        SplitCase{"QuotesInsideAWordJoin", R"(ab"c d"e)", {"abc de"}},
        SplitCase{"BlanksInsideQuotesKept", R"("  a  b  ")", {"  a  b  "}},
        SplitCase{"ShellCharactersAreOrdinary", R"("$(rm -rf x); echo '*'" `ls` |x>y)",
                  {"$(rm -rf x); echo '*'", "`ls`", "|x>y"}},
        SplitCase{"BackslashesAreOrdinary", R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
        SplitCase{"LeadingDashName", R"(-b 8 "-raro.wav")", {"-b", "8", "-raro.wav"}},
        SplitCase{"Utf8Kept", R"("canción ñ.wav")", {"canción ñ.wav"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", R"(-b "a b)", {"-b", "a b"}},
        SplitCase{"TabsSeparate", "a\tb", {"a", "b"}},
        SplitCase{"Empty", "", {}},
        SplitCase{"BlanksOnly", "   ", {}}),
    [](const testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

} // namespace
