/*
 * Tests the name helpers. They pull the extension off a name, propose an output from an input,
 * switch that output between the mp3 and the WAV form, make a relative name full and pick the case
 * of an added extension; the tests also cover the audio format look-ups. Separators are passed in
 * each call, so the Windows and the POSIX rules both run on any platform. Most name cases run
 * twice, the second time through posix, so both rule sets must agree row by row.
 */
#include "files/audio_formats.h"
#include "files/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using nuxa::kPosixSeparators;
using nuxa::kWindowsSeparators;
using nuxa::extensionToAdd;
using nuxa::kCaseCountsInNames;

// The cases are written with Windows names; each also runs as the same name written for
// POSIX ("C:\Audio\tema.wav" becomes "/C/Audio/tema.wav"), where "/" is the only separator.
std::string posix(std::string name)
{
    // The drive letter loses its colon and gets a slash in front. Without a colon as second
    // character, as in "tema." or "", only the backslashes change.
    if (name.size() >= 2 && name[1] == ':')
        name = "/" + name.substr(0, 1) + name.substr(2);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

struct ExtensionCase {
    const char* name;
    const char* extension;
    const char* without;
};

class ExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, WindowsNames)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(nuxa::extensionOf(c.name, kWindowsSeparators), c.extension);
    EXPECT_EQ(nuxa::withoutExtension(c.name, kWindowsSeparators), c.without);
}

TEST_P(ExtensionTest, PosixNames)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(nuxa::extensionOf(posix(c.name), kPosixSeparators), c.extension);
    EXPECT_EQ(nuxa::withoutExtension(posix(c.name), kPosixSeparators), posix(c.without));
}

// The extension runs from the last dot after the last separator to the end, dot included and case
// kept. A dot only in a folder name, as in Audio.v2 or x.wav, is not taken. A trailing dot gives
// ".", and ".wav" alone is all extension, which leaves nothing.
INSTANTIATE_TEST_SUITE_P(Names, ExtensionTest,
                         testing::Values(ExtensionCase{R"(C:\Audio\tema.wav)", ".wav", R"(C:\Audio\tema)"},
                                         ExtensionCase{"tema.", ".", "tema"},
                                         ExtensionCase{R"(C:\Audio.v2\tema)", "", R"(C:\Audio.v2\tema)"},
                                         ExtensionCase{R"(C:\Audio\tema.WAV)", ".WAV", R"(C:\Audio\tema)"},
                                         ExtensionCase{R"(C:\Audio\tema.final.wav)", ".wav", R"(C:\Audio\tema.final)"},
                                         ExtensionCase{R"(C:\x.wav\tema.wav)", ".wav", R"(C:\x.wav\tema)"},
                                         ExtensionCase{R"(C:\a.b\tema.)", ".", R"(C:\a.b\tema)"},
                                         ExtensionCase{"tema", "", "tema"},
                                         ExtensionCase{"", "", ""},
                                         ExtensionCase{".wav", ".wav", ""}));

// With the Windows separators a colon also ends the search, so "C:tema" and "a.b:tema" have no
// extension. With the POSIX separators the backslash and the colon are ordinary letters.
TEST(Extension, BackslashIsAnOrdinaryCharacterOnPosix)
{
    EXPECT_EQ(nuxa::extensionOf(R"(a.b\tema)", kPosixSeparators), R"(.b\tema)");
    EXPECT_EQ(nuxa::extensionOf(R"(a.b\tema)", kWindowsSeparators), "");
    EXPECT_EQ(nuxa::extensionOf("C:tema", kWindowsSeparators), "");
    EXPECT_EQ(nuxa::extensionOf("a.b:tema", kWindowsSeparators), "");
    EXPECT_EQ(nuxa::extensionOf("a.b:tema", kPosixSeparators), ".b:tema");
}

// Choosing an input proposes an output; with the option checked the proposal is then switched.
struct InputChoiceCase {
    const char* input;
    bool optionChecked;
    const char* output;
};

std::string outputAfterChoosing(const std::string& input, bool checked, std::string_view separators)
{
    std::string output = nuxa::derivedOutputName(input, separators);
    if (checked)
        output = nuxa::changedExtension(output, input, true, separators);
    return output;
}

class InputChoiceTest : public testing::TestWithParam<InputChoiceCase> {};

TEST_P(InputChoiceTest, WindowsNames)
{
    const InputChoiceCase& c = GetParam();
    EXPECT_EQ(outputAfterChoosing(c.input, c.optionChecked, kWindowsSeparators), c.output);
}

TEST_P(InputChoiceTest, PosixNames)
{
    const InputChoiceCase& c = GetParam();
    EXPECT_EQ(outputAfterChoosing(posix(c.input), c.optionChecked, kPosixSeparators), posix(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputChoiceTest,
    testing::Values(InputChoiceCase{R"(C:\Audio\tema.wav)", false, R"(C:\Audio\tema.mp3)"},
                    InputChoiceCase{R"(C:\Audio\tema.wav)", true, R"(C:\Audio\tema_mp3.wav)"},
                    InputChoiceCase{R"(C:\Audio\tema.WAV)", false, R"(C:\Audio\tema.mp3)"},
                    InputChoiceCase{R"(C:\Audio\tema.WAV)", true, R"(C:\Audio\tema.wav)"},
                    InputChoiceCase{R"(C:\Audio\tema)", false, R"(C:\Audio\tema.mp3)"},
                    InputChoiceCase{R"(C:\Audio\tema)", true, R"(C:\Audio\tema.wav)"},
                    InputChoiceCase{R"(C:\Audio.v2\tema)", false, R"(C:\Audio.v2\tema.mp3)"},
                    InputChoiceCase{R"(C:\Audio\tema.final.wav)", false, R"(C:\Audio\tema.final.mp3)"},
                    InputChoiceCase{R"(C:\x.wav\tema.wav)", false, R"(C:\x.wav\tema.mp3)"},
                    InputChoiceCase{R"(C:\Audio\tema.)", false, R"(C:\Audio\tema.mp3)"}));

// The change-extension rule on its own, with the input C:\Audio\tema.wav.
struct SwitchCase {
    const char* before;
    bool checked;
    const char* after;
};

constexpr const char* kInput = R"(C:\Audio\tema.wav)";

class ChangeExtensionTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(ChangeExtensionTest, WindowsNames)
{
    const SwitchCase& c = GetParam();
    EXPECT_EQ(nuxa::changedExtension(c.before, kInput, c.checked, kWindowsSeparators), c.after);
}

TEST_P(ChangeExtensionTest, PosixNames)
{
    const SwitchCase& c = GetParam();
    EXPECT_EQ(nuxa::changedExtension(posix(c.before), posix(kInput), c.checked, kPosixSeparators), posix(c.after));
}

// Checked, an mp3 name takes .wav unless that gives the input, and then _mp3 goes first; a name
// already in that form stays. Unchecked, these rows expect a name holding the small _mp3 mark,
// even in a folder as in mis_mp3, to go back to the name derived from the input. _MP3 in capitals
// only has its extension changed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ChangeExtensionTest,
    testing::Values(SwitchCase{R"(C:\Salida\tema.mp3)", true, R"(C:\Salida\tema.wav)"},
                    SwitchCase{R"(C:\Audio\tema.mp3)", true, R"(C:\Audio\tema_mp3.wav)"},
                    SwitchCase{R"(C:\Audio\tema_mp3.wav)", true, R"(C:\Audio\tema_mp3.wav)"},
                    SwitchCase{R"(C:\Salida\tema)", true, R"(C:\Salida\tema.wav)"},
                    SwitchCase{R"(C:\Audio\tema_mp3.wav)", false, R"(C:\Audio\tema.mp3)"},
                    SwitchCase{R"(C:\Salida\tema_mp3.wav)", false, R"(C:\Audio\tema.mp3)"},
                    SwitchCase{R"(C:\mis_mp3\tema.wav)", false, R"(C:\Audio\tema.mp3)"},
                    SwitchCase{R"(C:\Audio\tema_MP3.wav)", false, R"(C:\Audio\tema_MP3.mp3)"},
                    SwitchCase{R"(C:\Salida\tema.wav)", false, R"(C:\Salida\tema.mp3)"},
                    SwitchCase{R"(C:\Salida\tema)", false, R"(C:\Salida\tema.mp3)"},
                    SwitchCase{"", true, ""},
                    SwitchCase{"", false, ""},
                    // Output chosen with the second button: the switch runs only when it equals the input.
                    SwitchCase{R"(C:\Audio\tema.wav)", true, R"(C:\Audio\tema_mp3.wav)"}));

// The patterns follow the format list's order. kSndfileWavex is found but has an empty name, which
// differs from the null given for an id outside the table.
TEST(AudioFormats, PatternsOfEveryExtensionInTheListsOrder)
{
    EXPECT_EQ(nuxa::audioFilePatterns(), "*.wav *.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.w64 *.rf64 *.caf *.au *.snd "
                                          "*.m4a *.m4b *.mp2 *.mpa *.wma *.ape *.wv *.tta *.aac *.mka "
                                          "*.mp4 *.m4v *.mov *.mp3 *.mkv *.webm *.avi");
    ASSERT_TRUE(nuxa::audioFormatOf(nuxa::kSndfileCaf));
    EXPECT_EQ(nuxa::audioFormatOf(nuxa::kSndfileCaf)->name, "CAF");
    EXPECT_EQ(nuxa::audioFormatOf(nuxa::kSndfileWavex)->name, "");
    EXPECT_EQ(nuxa::audioFormatOf(0x0A0000), nullptr); // libsndfile's IRCAM: read, but not offered
}

// The whole comma-separated list FFmpeg reports for a demuxer is looked up. "wav" is found with an
// empty name, while an unknown or empty name gives null.
TEST(AudioFormats, FfmpegsDemuxersByAnyOfTheirNames)
{
    ASSERT_TRUE(nuxa::audioFormatOfDemuxer("mov,mp4,m4a,3gp,3g2,mj2"));
    EXPECT_EQ(nuxa::audioFormatOfDemuxer("mov,mp4,m4a,3gp,3g2,mj2")->name, "MP4");
    ASSERT_TRUE(nuxa::audioFormatOfDemuxer("matroska,webm"));
    EXPECT_EQ(nuxa::audioFormatOfDemuxer("matroska,webm")->name, "Matroska");
    EXPECT_EQ(nuxa::audioFormatOfDemuxer("wav")->name, "");
    EXPECT_EQ(nuxa::audioFormatOfDemuxer("hls"), nullptr);
    EXPECT_EQ(nuxa::audioFormatOfDemuxer(""), nullptr);
    EXPECT_EQ(nuxa::ffmpegDemuxers(), "wav,flac,aiff,ogg,w64,caf,au,mov,mp3,asf,ape,wv,tta,aac,matroska,avi");
}

// The flag chooses whether the extension is made small. The one-argument form takes
// kCaseCountsInNames, which this test expects to be true.
TEST(ExtensionToAdd, SmallLettersWhereLetterCaseCounts)
{
    EXPECT_EQ(extensionToAdd("WAV", true), "wav");
    EXPECT_EQ(extensionToAdd("MP3", true), "mp3");
    EXPECT_EQ(extensionToAdd("wav", true), "wav");
    EXPECT_EQ(extensionToAdd("WAV", false), "WAV");
    // On Linux, where "tono.WAV" and "tono.wav" are two files.
    EXPECT_TRUE(kCaseCountsInNames);
    EXPECT_EQ(extensionToAdd("WAV"), "wav");
}

// The first switch turns x.mp3 into x.wav. Later switches must leave it alone, since x.wav already
// ends in .wav and differs from the input.
TEST(ChangeExtension, RepeatedSwitchToWavIsStable)
{
    std::string name = R"(C:\Salida\x.mp3)";
    for (int i = 0; i < 3; ++i)
        name = nuxa::changedExtension(name, kInput, true, kWindowsSeparators);
    EXPECT_EQ(name, R"(C:\Salida\x.wav)");
}

// Going back from the _mp3 form rebuilds the name from the input, and an empty input has neither
// folder nor stem, so only ".mp3" is left.
TEST(ChangeExtension, BackToMp3WithEmptyInputGivesBareExtension)
{
    EXPECT_EQ(nuxa::changedExtension("/música/tema_mp3.wav", "", false, kPosixSeparators), ".mp3");
}

// A relative name is taken from the current folder, word for word; a full one stands.
struct FullNameCase {
    const char* name;
    const char* currentFolder;
    std::string_view separators;
    const char* full;
};

class FullNameTest : public testing::TestWithParam<FullNameCase> {};

TEST_P(FullNameTest, Names)
{
    const FullNameCase& c = GetParam();
    EXPECT_EQ(nuxa::fullName(c.name, c.currentFolder, c.separators), c.full);
}

// Under POSIX only a leading slash makes a name full, so "-h", ":tema.wav", "C:tema" and backslash
// names are joined to the folder. A separator is added only when the folder lacks a trailing one.
// Under Windows a drive letter or a leading backslash keeps the name, and an empty name stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Names, FullNameTest,
    testing::Values(FullNameCase{"tema.wav", "/home/ana", kPosixSeparators, "/home/ana/tema.wav"},
                    FullNameCase{"/Audio/tema.wav", "/home/ana", kPosixSeparators, "/Audio/tema.wav"},
                    FullNameCase{"-h", "/home/ana", kPosixSeparators, "/home/ana/-h"},
                    FullNameCase{"../x/./tema.wav", "/home/ana", kPosixSeparators, "/home/ana/../x/./tema.wav"},
                    FullNameCase{"tema.wav", "/", kPosixSeparators, "/tema.wav"},
                    FullNameCase{"tema.wav", "/home/ana/", kPosixSeparators, "/home/ana/tema.wav"},
                    FullNameCase{":tema.wav", "/home/ana", kPosixSeparators, "/home/ana/:tema.wav"},
                    FullNameCase{R"(C:tema)", "/home/ana", kPosixSeparators, "/home/ana/C:tema"},
                    FullNameCase{R"(a\b.wav)", "/home/ana", kPosixSeparators, R"(/home/ana/a\b.wav)"},
                    FullNameCase{" tema.wav ", "/home/ana", kPosixSeparators, "/home/ana/ tema.wav "},
                    FullNameCase{"", "/home/ana", kPosixSeparators, ""},
                    FullNameCase{R"(tema.wav)", R"(C:\Audio)", kWindowsSeparators, R"(C:\Audio\tema.wav)"},
                    FullNameCase{R"(D:\tema.wav)", R"(C:\Audio)", kWindowsSeparators, R"(D:\tema.wav)"},
                    FullNameCase{R"(\tema.wav)", R"(C:\Audio)", kWindowsSeparators, R"(\tema.wav)"},
                    FullNameCase{R"(tema.wav)", R"(C:\)", kWindowsSeparators, R"(C:\tema.wav)"}));

} // namespace
