// The window and the encoder agree: every line the window can show, taken the way the launch takes
// it (the leading "Nuxa.exe " cut off, the rest split into arguments), is read by the encoder's
// switch parser back into the options the window held.
#include "files/substring.h"
#include "logic/switches.h"
#include "options/command_line.h"
#include "options/value_tables.h"
#include "run/argument_split.h"
#include "window_form.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using nuxa::encoder::ChannelMode;
using nuxa::encoder::Emphasis;
using nuxa::encoder::ParsedCommandLine;

// Each list's items as the window offers them, read from its form, with what the encoder must make
// of each. An empty text is the list without a selection, which a settings file naming no item
// leaves behind. An item the form holds and these tables do not is an item the contract has never
// checked: the test fails on it rather than pass over it.
struct ModeItem {
    std::string text;
    ChannelMode mode;
};
const std::map<std::string, ChannelMode> kChannelModes{
    {"J-Stereo", ChannelMode::JointStereo}, {"Stereo", ChannelMode::Stereo}, {"Mono", ChannelMode::Mono},
    {"", ChannelMode::JointStereo}, // the line stands in the first item for a list without one
};

struct EmphasisItem {
    std::string text;
    std::optional<Emphasis> emphasis; // none: the encoder refuses the line
};
const std::map<std::string, std::optional<Emphasis>> kEmphases{
    {"n", Emphasis::None}, {"c", Emphasis::CcittJ17}, {"5", Emphasis::Microseconds50_15}, {"", std::nullopt}};

// The form's items of `list`, then the empty text.
std::vector<std::string> windowItems(const char* list)
{
    std::vector<std::string> items = nuxa::test::formListItems(list);
    items.emplace_back();
    return items;
}

template <typename Item, typename Meaning>
std::vector<Item> itemsWithMeaning(const char* list, const std::map<std::string, Meaning>& meanings)
{
    std::vector<Item> items;
    for (const std::string& text : windowItems(list)) {
        const auto meaning = meanings.find(text);
        if (meaning == meanings.end())
            ADD_FAILURE() << "the window's " << list << " offers \"" << text << "\", which the contract does not know";
        else
            items.push_back({text, meaning->second});
    }
    return items;
}

// The frequency bar's kHz against the rate the encoder writes: 11, 22 and 44 are the 44.1 kHz family.
int expectedRateHz(int khz)
{
    switch (khz) {
    case 11:
        return 11025;
    case 22:
        return 22050;
    case 44:
        return 44100;
    default:
        return khz * 1000;
    }
}

// Names with blanks and a non-ASCII letter, as a user's folders have them. An empty output is
// the line without one, and the encoder puts the output beside the input.
const std::string kInput = "/música/pista 1.wav";
const std::string kOutputs[] = {"/música/salida final.mp3", "/música/pista 1_mp3.wav", ""};
const std::string kDefaultOutput = "/música/pista 1.mp3";

// The launch's own path from the shown line to the encoder's arguments.
ParsedCommandLine launch(const std::string& shownLine)
{
    const std::string parameters = nuxa::QuitaEn(shownLine, nuxa::kEncoderPrefix, true);
    return nuxa::encoder::parseCommandLine(nuxa::splitArguments(parameters));
}

// The window's state for one row, with the items it picked.
struct Row {
    nuxa::CommandLineOptions options;
    const ModeItem* mode;
    const EmphasisItem* emphasis;
};

// Checks one row; returns false once a check has failed, so that the first bad line is the one reported.
bool agrees(const Row& row)
{
    const nuxa::CommandLineOptions& o = row.options;
    const std::optional<std::string> line = nuxa::buildCommandLine(o);
    if (!line) {
        ADD_FAILURE() << "no line for an input name";
        return false;
    }
    SCOPED_TRACE(*line);
    const ParsedCommandLine parsed = launch(*line);

    if (o.useVbr && o.vbrQuality.empty()) {
        EXPECT_FALSE(parsed.settings);
        EXPECT_NE(parsed.error.find("Falta el valor de -v"), std::string::npos) << parsed.error;
        return !testing::Test::HasFailure();
    }
    if (o.deemphasis && !row.emphasis->emphasis) {
        EXPECT_FALSE(parsed.settings);
        EXPECT_NE(parsed.error.find("Falta el valor de -emp"), std::string::npos) << parsed.error;
        return !testing::Test::HasFailure();
    }

    if (!parsed.settings) {
        ADD_FAILURE() << "refused: " << parsed.error;
        return false;
    }
    const nuxa::encoder::EncoderSettings& s = *parsed.settings;
    EXPECT_EQ(std::to_string(s.bitrateKbps), o.bitrate);
    EXPECT_EQ(s.mode, row.mode->mode);
    EXPECT_EQ(s.outputRateHz, expectedRateHz(std::stoi(o.frequency)));
    EXPECT_EQ(s.vbrQuality, o.useVbr ? std::optional<int>(std::stoi(o.vbrQuality)) : std::nullopt);
    EXPECT_EQ(s.fastest, !o.psychoacoustic);
    EXPECT_EQ(s.lowpass16k, o.lowPass);
    EXPECT_EQ(s.riffWave, o.riffWave);
    EXPECT_EQ(s.emphasis, o.deemphasis ? *row.emphasis->emphasis : Emphasis::None);
    EXPECT_EQ(s.input, o.input);
    EXPECT_EQ(s.output, o.output.empty() ? kDefaultOutput : o.output);
    EXPECT_EQ(s.threads, 0) << "the window never chooses the threads";
    return !testing::Test::HasFailure();
}

// A list beside its check box: unchecked (the item does not matter then), or checked with each item.
template <typename Item>
std::vector<std::pair<bool, const Item*>> boxAndList(const std::vector<Item>& items)
{
    std::vector<std::pair<bool, const Item*>> states{{false, &items[0]}};
    for (const Item& item : items)
        states.emplace_back(true, &item);
    return states;
}

TEST(WindowContract, EveryLineTheWindowShowsReachesTheEncoderIntact)
{
    // Verificar and CambiarExtension never enter the line (the latter only through the output's
    // name, whose forms are in the names above); Psico, Filtro and Wave are the three bits of `boxes`.
    const std::vector<ModeItem> modes = itemsWithMeaning<ModeItem>("Formato", kChannelModes);
    const std::vector<std::string> vbrItems = windowItems("VBR");
    const std::vector<EmphasisItem> emphases = itemsWithMeaning<EmphasisItem>("Desenf", kEmphases);
    ASSERT_FALSE(HasFailure());
    // The form's own lists, besides the empty text: a form read wrong must not leave nothing to check.
    ASSERT_GT(modes.size(), 1u);
    ASSERT_GT(vbrItems.size(), 1u);
    ASSERT_GT(emphases.size(), 1u);
    const auto vbrStates = boxAndList(vbrItems);
    const auto emphasisStates = boxAndList(emphases);
    Row row{};
    nuxa::CommandLineOptions& o = row.options;
    o.input = kInput;
    for (const std::int32_t bitrate : nuxa::TablaBitrates)
    for (const std::int32_t khz : nuxa::TablaFrecuencias)
    for (const ModeItem& mode : modes)
    for (const auto& [useVbr, vbr] : vbrStates)
    for (const auto& [deemphasis, emphasis] : emphasisStates)
    for (const std::string& output : kOutputs)
    for (unsigned boxes = 0; boxes < 8; ++boxes) {
        o.bitrate = std::to_string(bitrate);
        o.frequency = std::to_string(khz);
        o.channelMode = mode.text;
        o.useVbr = useVbr;
        o.vbrQuality = *vbr;
        o.deemphasis = deemphasis;
        o.deemphasisMode = emphasis->text;
        o.output = output;
        o.psychoacoustic = (boxes & 1u) != 0;
        o.lowPass = (boxes & 2u) != 0;
        o.riffWave = (boxes & 4u) != 0;
        row.mode = &mode;
        row.emphasis = emphasis;
        if (!agrees(row))
            return;
    }
}

} // namespace
