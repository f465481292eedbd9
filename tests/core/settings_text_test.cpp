#include "settings/settings_text.h"

#include <gtest/gtest.h>

namespace {

using nuxa::SettingsText;

TEST(SettingsFormat, DefaultsGiveTheKnownFile)
{
    const std::string expected = "Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\n"
                                 "Psico=1\r\nFiltro=1\r\nVerificar=1\r\nWave=0\r\nCambiarExtension=0\r\n"
                                 "Desenfatizar=0\r\nDesenf=n\r\n";
    const std::string text = nuxa::formatSettings(nuxa::defaultOptions());
    EXPECT_EQ(text.size(), 148u);
    EXPECT_EQ(text, expected);
}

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
    const std::array<const char*, 12> expected{"128", "48", "J-Stereo", "0", "4", "1", "1", "1", "0", "0", "0", "n"};
    for (std::size_t i = 0; i < nuxa::kSettingNames.size(); ++i)
        EXPECT_EQ(text.value(nuxa::kSettingNames[i]), expected[i]) << nuxa::kSettingNames[i];
}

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

TEST(SettingsText, SplitsLinesAtEveryKindOfLineEnd)
{
    const SettingsText text("a\r\nb\rc\nd\r\n\r\ne");
    EXPECT_EQ(text.lines(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

TEST(SettingsText, CheckBoxValueIsCheckedOnlyForExactlyOne)
{
    EXPECT_TRUE(nuxa::isChecked("1"));
    for (const char* value : {"0", "", " 1", "1 ", "01", "true", "2"})
        EXPECT_FALSE(nuxa::isChecked(value)) << '"' << value << '"';
}

} // namespace
