/*
 * Checks nuxa::QuitaEn, which returns its text with one occurrence of the part removed: the last
 * one when the flag is clear, the first when it is set. Each row runs both ways. The rows show
 * that matching is case-sensitive and byte-wise, that matches do not overlap, and that an empty
 * part, an empty text or a part longer than the text changes nothing.
 */
#include "files/substring.h"

#include <gtest/gtest.h>

namespace {

struct RemovalCase {
    const char* text;
    const char* part;
    const char* lessLast;  // first-only flag clear
    const char* lessFirst; // first-only flag set
};

class QuitaEnTest : public testing::TestWithParam<RemovalCase> {};

TEST_P(QuitaEnTest, RemovesTheChosenOccurrence)
{
    const RemovalCase& c = GetParam();
    EXPECT_EQ(nuxa::QuitaEn(c.text, c.part, false), c.lessLast) << c.text << " less " << c.part << " (last)";
    EXPECT_EQ(nuxa::QuitaEn(c.text, c.part, true), c.lessFirst) << c.text << " less " << c.part << " (first)";
}

// Worked row: in "xabyabz" the part "ab" sits at offsets 1 and 4, so the flag clear drops offset 4
// for "xabyz" and the flag set drops offset 1 for "xyabz".
INSTANTIATE_TEST_SUITE_P(
    Texts, QuitaEnTest,
    testing::Values(RemovalCase{R"(C:\Audio\tema.wav)", ".wav", R"(C:\Audio\tema)", R"(C:\Audio\tema)"},
                    RemovalCase{R"(C:\x.wav\tema.wav)", ".wav", R"(C:\x.wav\tema)", R"(C:\x\tema.wav)"},
                    RemovalCase{"Nuxa.exe -b 128", "Nuxa.exe ", "-b 128", "-b 128"},
                    RemovalCase{"aaa", "aa", "a", "a"},
                    // The occurrence at the third character overlaps the first hit and is never found.
                    RemovalCase{"ababa", "aba", "ba", "ba"},
                    RemovalCase{"abab", "ab", "ab", "ab"},
                    RemovalCase{"xabyabz", "ab", "xabyz", "xyabz"},
                    RemovalCase{"tema", ".wav", "tema", "tema"},
                    RemovalCase{"tema", "", "tema", "tema"},
                    RemovalCase{"", ".wav", "", ""},
                    RemovalCase{"", "", "", ""},
                    RemovalCase{"TEMA.WAV", ".wav", "TEMA.WAV", "TEMA.WAV"},
                    RemovalCase{"tema.wav", "tema.wav", "", ""},
                    RemovalCase{R"(C:\a.b\tema.)", ".", R"(C:\a.b\tema)", R"(C:\ab\tema.)"},
                    RemovalCase{"canción.wav", "ó", "cancin.wav", "cancin.wav"},
                    RemovalCase{"short", "longer than the text", "short", "short"}));

} // namespace
