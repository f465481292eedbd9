/*
 * Tests the settings-file layer from end to end. formatSettings writes an OptionSet as name=value
 * lines with CRLF ends, and SettingsText splits a file's text into lines and answers lookups by
 * name. optionsFromSettings and loadOptions turn those lookups into an OptionSet or a fault, and
 * describeFault words that fault in Spanish for the user. placeToRead picks which candidate place
 * a start reads. The text SettingsText sees is bounded by the first NUL and by kSettingsReadLimit,
 * and the round-trip tests feed formatSettings output straight back through SettingsText.
 */
#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nuxa::SettingsText;

TEST(SettingsFormat, DefaultsGiveTheKnownFile)
{
    // Twelve lines in kSettingLines order, each ended by CRLF, with check boxes written as 0 or 1.
    const std::string expected = "Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\n"
                                 "Psico=1\r\nFiltro=1\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\n"
                                 "Desenfatizar=0\r\nDesenf=n\r\n";
    const std::string text = nuxa::formatSettings(nuxa::defaultOptions());
    // 148 is the sum of the line lengths, from 13 bytes for "Bitrate=128\r\n" to 20 for
    // "CambiarExtension=0\r\n", so a changed line end or an extra trailing byte shows up here.
    EXPECT_EQ(text.size(), 148u);
    EXPECT_EQ(text, expected);
}

// formatSettings neither checks nor trims: a number outside any list, a leading blank and empty
// list values are written as given, and booleans become 1 or 0.
TEST(SettingsFormat, WritesEveryValueAsItStands)
{
    nuxa::OptionSet o;
    o.bitrate = "100";
    o.frequency = " 44";
    o.channelMode = "";
    o.useVbr = true;
    o.vbrQuality = "";
    o.psychoacoustic = false;
    o.lowPass = false;
    o.verify = false;
    o.riffWave = true;
    o.changeExtension = true;
    o.deemphasis = true;
    o.deemphasisMode = "5";
    EXPECT_EQ(nuxa::formatSettings(o), "Bitrate=100\r\nFrecuencia= 44\r\nFormato=\r\nUtVBR=1\r\nVBR=\r\n"
                                       "Psico=0\r\nFiltro=0\r\nVerificar=0\r\nWave=1\r\nCambiarExtension=1\r\n"
                                       "Desenfatizar=1\r\nDesenf=5\r\n");
}

TEST(SettingsText, WrittenFileReadsBackEveryValue)
{
    const SettingsText text(nuxa::formatSettings(nuxa::defaultOptions()));
    // Listed in kSettingLines order, so index i pairs each line's name with the value the defaults
    // file holds for it.
    const std::array<const char*, 12> expected{"128", "48", "J-Stereo", "0", "4", "1", "1", "1", "0", "0", "0", "n"};
    for (std::size_t i = 0; i < nuxa::kSettingLines.size(); ++i)
        EXPECT_EQ(text.value(nuxa::kSettingLines[i].name), expected[i]) << nuxa::kSettingLines[i].name;
}

// A missing name and an empty value both give "" from value, so value alone cannot tell them
// apart.
struct LookupCase {
    const char* name;
    std::string contents;
    const char* key;
    const char* value;
};

class SettingsLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(SettingsLookupTest, FindsTheValue)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(SettingsText(c.contents).value(c.key), c.value);
}

// The rows pin the lookup rules. Names match in any letter case, but only exactly up to the first
// '='. The value is everything after that '=', blanks kept. The first of two lines wins. CR, LF
// and CRLF each end a line, while LF then CR is two ends. Nothing after the first NUL is seen. The
// NUL rows pass an explicit length so the bytes past the NUL stay in the string, and "1\0" "28" is
// split because "\028" would parse as the octal escape \02 followed by 8.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLookupTest,
    testing::Values(
        LookupCase{"AnyOrder", "Wave=1\r\nBitrate=64\r\n", "Bitrate", "64"},
        LookupCase{"SmallLetters", "bitrate=64\r\n", "Bitrate", "64"},
        LookupCase{"CapitalLetters", "BITRATE=64\r\n", "Bitrate", "64"},
        LookupCase{"BlankBeforeEqualsIsAnotherName", "Bitrate =64\r\n", "Bitrate", ""},
        LookupCase{"BlankAfterEqualsBelongsToTheValue", "Wave= 1\r\n", "Wave", " 1"},
        LookupCase{"TrailingBlankKept", "Bitrate=128 \r\n", "Bitrate", "128 "},
        LookupCase{"FirstOfDuplicatesWins", "Bitrate=64\r\nBitrate=320\r\n", "Bitrate", "64"},
        LookupCase{"ValueHoldsFurtherEquals", "Formato=a=b\r\n", "Formato", "a=b"},
        LookupCase{"EmptyValue", "Formato=\r\n", "Formato", ""},
        LookupCase{"MissingName", "Wave=1\r\n", "Bitrate", ""},
        LookupCase{"LineWithoutEqualsNeverMatches", "Bitrate\r\nBitrate=64\r\n", "Bitrate", "64"},
        LookupCase{"CrOnlyLines", "Wave=1\rBitrate=64\r", "Bitrate", "64"},
        LookupCase{"LfOnlyLines", "Wave=1\nBitrate=64\n", "Bitrate", "64"},
        LookupCase{"LfCrIsTwoLineEnds", "Wave=1\n\rBitrate=64", "Bitrate", "64"},
        LookupCase{"LastLineWithoutEnd", "Wave=1\r\nBitrate=64", "Bitrate", "64"},
        LookupCase{"TextEndsAtNul", std::string("Wave=1\r\nBit\0rate=64\r\nBitrate=32\r\n", 32), "Bitrate", ""},
        LookupCase{"NulInsideAValue", std::string("Bitrate=1\0" "28\r\n", 14), "Bitrate", "1"},
        LookupCase{"EmptyFile", "", "Bitrate", ""},
        LookupCase{"PrefixOfANameIsNotTheName", "Desenfatizar=1\r\n", "Desenf", ""},
        LookupCase{"OtherNamesIgnored", "Comentario=hola\r\nDesenf=c\r\n", "Desenf", "c"}),
    [](const testing::TestParamInfo<LookupCase>& p) { return std::string(p.param.name); });


// One text with every kind of line end, an empty line between d and e, and a last line with no
// end; each name is still found.
TEST(SettingsText, SplitsLinesAtEveryKindOfLineEnd)
{
    const SettingsText text("a=1\r\nb=2\rc=3\nd=4\r\n\r\ne=5");
    const std::array<std::pair<const char*, const char*>, 5> expected{
        {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(text.value(name), value) << name;
}

// --- The read limit -----------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::size_t fillerLines; // line ends in front of the line "Wave=1\r\n"
    std::size_t trailing;    // bytes after it, so the file may run past the limit
    // The value expected for Wave, or "" when its line is not seen.
    const char* wave;
};

class SettingsLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SettingsLimitTest, SeesWholeLinesWithinTheLimitOnly)
{
    const LimitCase& c = GetParam();
    // Each filler line is a single LF byte, so the Wave line starts at byte fillerLines and its CR
    // sits at fillerLines + 6.
    const std::string contents = std::string(c.fillerLines, '\n') + "Wave=1\r\n" + std::string(c.trailing, '\n');
    EXPECT_EQ(SettingsText(contents).value("Wave"), c.wave);
}

constexpr std::size_t kLimit = nuxa::kSettingsReadLimit;

// Traced offsets: with kLimit-8 fillers the eight-byte Wave line ends exactly at byte kLimit-1.
// With kLimit-7 only its CR lies inside the first kLimit bytes, and that CR still ends the line.
// With kLimit-6 the '1' is the last byte inside and the CR falls at kLimit, so the line is dropped
// rather than read as a value cut short.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLimitTest,
    testing::Values(
        LimitCase{"WholeFileExactlyAtTheLimit", kLimit - 8, 0, "1"},
        LimitCase{"LineEndingAtTheLimitThenMore", kLimit - 8, 100, "1"},
        LimitCase{"CrJustWithinTheLimitEndsTheLine", kLimit - 7, 100, "1"},
        LimitCase{"LastByteOfTheValueBeyondTheLimit", kLimit - 6, 100, ""},
        LimitCase{"ValueCutByTheLimit", kLimit - 3, 100, ""},
        LimitCase{"LineBeyondTheLimit", kLimit, 0, ""},
        LimitCase{"FirstLinesOfAHugeFile", 0, 8 * kLimit, "1"}),
    [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

TEST(SettingsText, LineCutByTheLimitWithoutAnyLineEndBeforeIt)
{
    // No line end appears in the first kLimit bytes, and the lookup gives "" rather than "1"
    // followed by x's, so the cut line is not seen at all.
    EXPECT_EQ(SettingsText("Wave=1" + std::string(kLimit, 'x')).value("Wave"), "");
}

// --- From the file's text to the options --------------------------------------------------

const std::string kDefaultFile = "Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\n"
                                 "Psico=1\r\nFiltro=1\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\n"
                                 "Desenfatizar=0\r\nDesenf=n\r\n";

// Replaces only the first occurrence, and from must occur in text: otherwise find returns npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct OptionsCase {
    const char* name;
    std::string contents;
    std::string options; // the options as the writer would put them, or "" when the load fails
};

class OptionsFromSettingsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsFromSettingsTest, GivesTheOptionsOrFails)
{
    const OptionsCase& c = GetParam();
    const std::optional<nuxa::OptionSet> options = nuxa::optionsFromSettings(SettingsText(c.contents));
    // Comparing the formatted text checks every field of the OptionSet at once; an empty expected
    // string marks a failed load.
    EXPECT_EQ(options ? nuxa::formatSettings(*options) : std::string(), c.options);
}

const char* const kAllChanged = "Bitrate=64\r\nFrecuencia=22\r\nFormato=Mono\r\nUtVBR=1\r\nVBR=2\r\nPsico=0\r\n"
                                "Filtro=0\r\nVerificar=0\r\nWave=1\r\nCambiarExtension=1\r\nDesenfatizar=1\r\n"
                                "Desenf=c\r\n";
// With only Bitrate and Frecuencia given, list values come back empty and every check box
// unchecked, so those two lines are all a load needs.
const char* const kOnlyBars = "Bitrate=64\r\nFrecuencia=22\r\nFormato=\r\nUtVBR=0\r\nVBR=\r\nPsico=0\r\n"
                              "Filtro=0\r\nVerificar=0\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\n"
                              "Desenf=\r\n";

// Bitrate and Frecuencia must be whole numbers with nothing after the digits. A leading blank is
// accepted and kept, and the number need not be one a list offers. List values are kept as
// written, in any letter case. A check box is checked only by exactly "1", so " 1", "01" and
// "true" read as unchecked. Names match in any case and order, and unknown names are dropped.
INSTANTIATE_TEST_SUITE_P(
    Files, OptionsFromSettingsTest,
    testing::Values(
        OptionsCase{"TheDefaultsFile", kDefaultFile, kDefaultFile},
        OptionsCase{"EveryValueChangedInAnotherOrder",
                    "desenf=c\nDESENFATIZAR=1\nCambiarExtension=1\nWave=1\nVerificar=0\nFiltro=0\nPsico=0\n"
                    "VBR=2\nUtVBR=1\nFormato=Mono\nFrecuencia=22\nBitrate=64",
                    kAllChanged},
        OptionsCase{"OnlyTheBarsGiveEmptyListsAndUncheckedBoxes", "Bitrate=64\r\nFrecuencia=22\r\n", kOnlyBars},
        OptionsCase{"EmptyFileFails", "", ""},
        OptionsCase{"NoBitrateFails", replaced(kDefaultFile, "Bitrate=128\r\n", ""), ""},
        OptionsCase{"NoFrecuenciaFails", replaced(kDefaultFile, "Frecuencia=48\r\n", ""), ""},
        OptionsCase{"BlankBeforeEqualsHidesBitrate", replaced(kDefaultFile, "Bitrate=", "Bitrate ="), ""},
        OptionsCase{"LettersInFrecuenciaFail", replaced(kDefaultFile, "Frecuencia=48", "Frecuencia=alta"), ""},
        OptionsCase{"TrailingBlankOnBitrateFails", replaced(kDefaultFile, "Bitrate=128", "Bitrate=128 "), ""},
        OptionsCase{"EmptyFrecuenciaFails", replaced(kDefaultFile, "Frecuencia=48", "Frecuencia="), ""},
        OptionsCase{"LeadingBlankOnBitrateIsKept", replaced(kDefaultFile, "Bitrate=128", "Bitrate= 64"),
                    replaced(kDefaultFile, "Bitrate=128", "Bitrate= 64")},
        OptionsCase{"NumberInNoTableIsKept", replaced(kDefaultFile, "Bitrate=128", "Bitrate=100"),
                    replaced(kDefaultFile, "Bitrate=128", "Bitrate=100")},
        OptionsCase{"ListValuesKeptAsWritten",
                    replaced(replaced(kDefaultFile, "Formato=J-Stereo", "Formato=j-STEREO"), "VBR=4", "VBR=11"),
                    replaced(replaced(kDefaultFile, "Formato=J-Stereo", "Formato=j-STEREO"), "VBR=4", "VBR=11")},
        OptionsCase{"CheckedOnlyForExactlyOne",
                    replaced(replaced(replaced(kDefaultFile, "Psico=1", "Psico= 1"), "Filtro=1", "Filtro=01"),
                             "Verificar=1", "Verificar=true"),
                    replaced(replaced(replaced(kDefaultFile, "Psico=1", "Psico=0"), "Filtro=1", "Filtro=0"),
                             "Verificar=1", "Verificar=0")},
        OptionsCase{"FirstOfTwoLinesWins", "Bitrate=64\r\nBitrate=320\r\n" + kDefaultFile,
                    replaced(kDefaultFile, "Bitrate=128", "Bitrate=64")},
        OptionsCase{"OtherNamesDropped", "Comentario=hola\r\n" + kDefaultFile, kDefaultFile},
        OptionsCase{"TextEndsAtNul", std::string("Bitrate=64\r\nFrecuencia=22\r\n\0Psico=1\r\n", 37), kOnlyBars}),
    [](const testing::TestParamInfo<OptionsCase>& p) { return std::string(p.param.name); });

TEST(SettingsRoundTrip, EveryOptionSetWrittenReadsBackTheSame)
{
    // o is not reset between lines, so each step keeps every earlier change, and the last step has
    // all check boxes flipped and all list items "x". Lines of other kinds keep their defaults
    // throughout.
    nuxa::OptionSet o = nuxa::defaultOptions();
    for (const nuxa::SettingLine& line : nuxa::kSettingLines) {
        if (line.kind == nuxa::SettingKind::CheckBox)
            o.*line.checked = !(o.*line.checked);
        else if (line.kind == nuxa::SettingKind::ListItem)
            o.*line.text = "x";
        const std::string written = nuxa::formatSettings(o);
        const std::optional<nuxa::OptionSet> read = nuxa::optionsFromSettings(SettingsText(written));
        // ASSERT rather than EXPECT, because the next line dereferences read.
        ASSERT_TRUE(read) << line.name;
        EXPECT_EQ(nuxa::formatSettings(*read), written) << line.name;
    }
}

// --- Why a load fails, as the user reads it ----------------------------------------------

struct FaultCase {
    const char* name;
    std::string contents;
    std::string reason;
};

class LoadFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(LoadFaultTest, SaysWhichLineAndWhy)
{
    const FaultCase& c = GetParam();
    const nuxa::SettingsLoad load = nuxa::loadOptions(SettingsText(c.contents));
    ASSERT_FALSE(load.options);
    EXPECT_EQ(nuxa::describeFault(load.fault), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFaultTest,
    testing::Values(
        FaultCase{"LettersInBitrate", replaced(kDefaultFile, "Bitrate=128", "Bitrate=192k"),
                  "la línea 1 (\"Bitrate=192k\") no es válida: Bitrate ha de ser un número entero"},
        FaultCase{"NumberedAsTheReaderSplitsLines", "Comentario=a\rOtro=b\r\nFrecuencia=alta\nBitrate=64\n",
                  "la línea 3 (\"Frecuencia=alta\") no es válida: Frecuencia ha de ser un número entero"},
        FaultCase{"TheFirstOfTwoLinesIsNamed", "Bitrate=\r\nBitrate=64\r\n",
                  "la línea 1 (\"Bitrate=\") no es válida: Bitrate ha de ser un número entero"},
        FaultCase{"NameInOtherLettersQuotedAsWritten", "BITRATE=x\r\n",
                  "la línea 1 (\"BITRATE=x\") no es válida: Bitrate ha de ser un número entero"},
        FaultCase{"LongLineCutWholeCharacters", "Bitrate=" + std::string(30, 'x') + "ñññññ",
                  "la línea 1 (\"Bitrate=" + std::string(30, 'x') + "ññ…\") no es válida: Bitrate ha de ser un número "
                  "entero"},
        FaultCase{"ControlCharactersShownAsQuestionMarks", "Bitrate=\t1\x1b\r\n",
                  "la línea 1 (\"Bitrate=?1?\") no es válida: Bitrate ha de ser un número entero"},
        FaultCase{"MissingLine", replaced(kDefaultFile, "Frecuencia=48\r\n", ""),
                  "le falta la línea \"Frecuencia=…\""},
        FaultCase{"EmptyFile", "", "está vacío"},
        FaultCase{"GarbageEndsAtItsFirstNul", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                  "le falta la línea \"Bitrate=…\" antes de su primer byte nulo, en la línea 3"},
        FaultCase{"NulOnTheFirstLine", std::string("\0Bitrate=64\r\n", 13),
                  "le falta la línea \"Bitrate=…\" antes de su primer byte nulo, en la línea 1"},
        FaultCase{"NulInsideALine", std::string("Comentario=a\r\nBit\0rate=64\r\n", 27),
                  "le falta la línea \"Bitrate=…\" antes de su primer byte nulo, en la línea 2"},
        FaultCase{"LineBeyondTheReadLimit", std::string(64 * 1024, '\n') + kDefaultFile,
                  "le falta la línea \"Bitrate=…\" en sus primeros 64 KiB, que es lo que se lee"}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST(NotAFile, SaysWhatLiesThere)
{
    using nuxa::platform::EntryKind;
    EXPECT_EQ(nuxa::notAFileText(EntryKind::SymbolicLink), "no es un archivo normal, sino un enlace simbólico");
    EXPECT_EQ(nuxa::notAFileText(EntryKind::Fifo), "no es un archivo normal, sino una tubería con nombre (FIFO)");
    EXPECT_EQ(nuxa::notAFileText(EntryKind::Folder), "no es un archivo normal, sino una carpeta");
    EXPECT_EQ(nuxa::notAFileText(EntryKind::Device), "no es un archivo normal, sino un dispositivo");
    EXPECT_EQ(nuxa::notAFileText(EntryKind::Socket), "no es un archivo normal, sino un socket");
}

// --- Which file a start reads -------------------------------------------------------------

// One place as a start sees it: nothing there, a regular file the user may write ("F") or only
// read ("R"), or something else of that name: a link ("L"), a FIFO ("P"), a folder ("D").
nuxa::SettingsPlace place(char what)
{
    using nuxa::platform::EntryKind;
    // '-' and any character not listed fall to Missing, while '?' gives Unknown, which the last
    // PlaceToRead row shows counting as nothing there.
    switch (what) {
    case 'F': return {EntryKind::RegularFile, true};
    case 'R': return {EntryKind::RegularFile, false};
    case 'L': return {EntryKind::SymbolicLink, false};
    case 'P': return {EntryKind::Fifo, false};
    case 'D': return {EntryKind::Folder, false};
    case '?': return {EntryKind::Unknown, false};
    default: return {EntryKind::Missing, false};
    }
}

struct PlaceCase {
    const char* name;
    const char* places; // the current directory, the program's folder, the user's folder
    std::optional<std::size_t> read;
};

class PlaceToReadTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceToReadTest, ReadsTheFileTheNextCloseReplaces)
{
    std::vector<nuxa::SettingsPlace> places;
    // Places are pushed in string order, so the index placeToRead returns is the character's
    // position: 0 for the current directory, 1 for the program's folder, 2 for the user's folder.
    for (const char* what = GetParam().places; *what; ++what)
        places.push_back(place(*what));
    EXPECT_EQ(nuxa::placeToRead(places), GetParam().read);
}

// In these rows, any regular file in the current directory wins, even a read-only one. Otherwise
// the first writable regular file wins, then the first read-only one, then the first link, FIFO or
// folder. When nothing exists, the result is nullopt.
INSTANTIATE_TEST_SUITE_P(
    Places, PlaceToReadTest,
    testing::Values(PlaceCase{"NoFileAnywhere", "---", std::nullopt},
                    PlaceCase{"NoPlaces", "", std::nullopt},
                    PlaceCase{"TheCurrentDirectoryWins", "FFF", 0},
                    PlaceCase{"TheCurrentDirectoryWinsReadOnly", "RFF", 0},
                    PlaceCase{"OnlyTheProgramFolder", "-F-", 1},
                    PlaceCase{"OnlyTheUsersFolder", "--F", 2},
                    PlaceCase{"BothWritableTheFirstWins", "-FF", 1},
                    PlaceCase{"ReadOnlyFileBeforeTheUsersOwn", "-RF", 2},
                    PlaceCase{"ReadOnlyFileAloneIsStillRead", "-R-", 1},
                    PlaceCase{"TwoReadOnlyFilesTheFirstWins", "-RR", 1},
                    PlaceCase{"LinkInTheCurrentDirectoryGivesWayToAFile", "L-F", 2},
                    PlaceCase{"FolderInTheCurrentDirectoryGivesWayToAReadOnlyFile", "DR-", 1},
                    PlaceCase{"FifoInTheProgramFolderGivesWayToTheUsersFile", "-PF", 2},
                    PlaceCase{"LinkInTheCurrentDirectoryAloneIsTaken", "L--", 0},
                    PlaceCase{"FifoInTheProgramFolderAloneIsTaken", "-P-", 1},
                    PlaceCase{"TheFirstOfTwoOtherThings", "-DL", 1},
                    PlaceCase{"WhatCannotBeSeenCountsAsNothing", "-?-", std::nullopt}),
    [](const testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.name); });

} // namespace
