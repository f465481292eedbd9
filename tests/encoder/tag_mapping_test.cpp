// The tags of any input as the MP3's ID3v2.3 tag holds them: a file's properties into the seven
// common texts and the other fields, each field's frame as Picard writes it, and which pictures
// are carried.
#include "logic/id3v2.h"
#include "logic/id3v2_fields.h"
#include "logic/picture.h"
#include "logic/tag_fields.h"

#include <gtest/gtest.h>

namespace {

using namespace nuxa::encoder;

// One row: a tag property name, and the ID3v2.3 frame kind, frame id and description it must map
// to.
struct TargetCase {
    const char* name;
    Id3FrameKind kind;
    const char* frame;
    const char* description;
};

// A parameterised fixture over TargetCase rows.
class Id3Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Id3Targets, AsPicardWritesThem)
{
    const TargetCase& c = GetParam();
    // The description is empty for plain text frames. It carries the part after a colon for lyrics
    // and comments, the owner for UFID, and the TXXX label for user text.
    const Id3Target target = id3v23TargetOf(c.name);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.frame, c.frame);
    EXPECT_EQ(target.description, c.description);
}

// Names with no frame of their own, such as MI_ETIQUETA and CATALOGNUMBER, fall back to TXXX with
// the property name as the description.
INSTANTIATE_TEST_SUITE_P(
    Table, Id3Targets,
    ::testing::Values(TargetCase{"ALBUMARTIST", Id3FrameKind::Text, "TPE2", ""},
                      TargetCase{"DISCNUMBER", Id3FrameKind::Text, "TPOS", ""},
                      TargetCase{"COMPOSER", Id3FrameKind::Text, "TCOM", ""},
                      TargetCase{"LYRICIST", Id3FrameKind::Text, "TEXT", ""},
                      TargetCase{"CONDUCTOR", Id3FrameKind::Text, "TPE3", ""},
                      TargetCase{"BPM", Id3FrameKind::Text, "TBPM", ""},
                      TargetCase{"ISRC", Id3FrameKind::Text, "TSRC", ""},
                      TargetCase{"COMPILATION", Id3FrameKind::Text, "TCMP", ""},
                      TargetCase{"ALBUMARTISTSORT", Id3FrameKind::Text, "TSO2", ""},
                      TargetCase{"TITLESORT", Id3FrameKind::Text, "TSOT", ""},
                      TargetCase{"ORIGINALDATE", Id3FrameKind::Year, "TORY", ""},
                      TargetCase{"LYRICS", Id3FrameKind::Lyrics, "USLT", ""},
                      TargetCase{"LYRICS:Coro", Id3FrameKind::Lyrics, "USLT", "Coro"},
                      TargetCase{"COMMENT:Notas", Id3FrameKind::Comment, "COMM", "Notas"},
                      TargetCase{"MUSICBRAINZ_TRACKID", Id3FrameKind::Identifier, "UFID", "http://musicbrainz.org"},
                      TargetCase{"MUSICBRAINZ_ALBUMID", Id3FrameKind::UserText, "TXXX", "MusicBrainz Album Id"},
                      TargetCase{"MUSICBRAINZ_RELEASEGROUPID", Id3FrameKind::UserText, "TXXX",
                                 "MusicBrainz Release Group Id"},
                      TargetCase{"RELEASETYPE", Id3FrameKind::UserText, "TXXX", "MusicBrainz Album Type"},
                      TargetCase{"ACOUSTID_ID", Id3FrameKind::UserText, "TXXX", "Acoustid Id"},
                      TargetCase{"MI_ETIQUETA", Id3FrameKind::UserText, "TXXX", "MI_ETIQUETA"},
                      TargetCase{"CATALOGNUMBER", Id3FrameKind::UserText, "TXXX", "CATALOGNUMBER"}),
    [](const ::testing::TestParamInfo<TargetCase>& param) {
        // Test names may hold only letters, digits and underscores, so "LYRICS:Coro" becomes
        // "LYRICS_Coro".
        std::string name = param.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(TagsFromProperties, SevenTextsInPlaceTotalsJoinedAndTheInputsOwnFiguresLeftOut)
{
    // Mixes the seven common texts, totals kept in their own properties, loudness and encoder
    // figures, a user field and DESCRIPTION.
    const TagProperties properties{
        {"TITLE", {"Canción"}},          {"ARTIST", {"Uno", "Dos"}},         {"TRACKNUMBER", {"3"}},
        {"TRACKTOTAL", {"12"}},          {"DISCNUMBER", {"1"}},              {"TOTALDISCS", {"2"}},
        {"DATE", {"2021-06-01"}},        {"ALBUMARTIST", {"Varios"}},        {"REPLAYGAIN_TRACK_GAIN", {"-9 dB"}},
        {"R128_TRACK_GAIN", {"-512"}},   {"COMMENT:ITUNSMPB", {"00000000"}}, {"ITUNNORM", {"x"}},
        {"ENCODING", {"LAME 3.100"}},    {"MI_ETIQUETA", {"valor"}},         {"DESCRIPTION", {"descrito"}}};
    const AudioTags tags = tagsFromProperties(properties);
    EXPECT_EQ(tags.title, "Canción");
    EXPECT_EQ(tags.artist, "Uno/Dos") << "ID3v2.3 joins several values with a slash, as Picard does";
    // TRACKNUMBER 3 and TRACKTOTAL 12 are joined into "3/12".
    EXPECT_EQ(tags.track, "3/12");
    EXPECT_EQ(tags.year, "2021-06-01");
    EXPECT_EQ(tags.comment, "descrito") << "a Vorbis DESCRIPTION where there is no COMMENT";
    std::vector<std::string> names;
    for (const TagField& field : tags.fields)
        names.push_back(field.name);
    // Only fields outside the seven texts survive. The totals, ReplayGain, R128, iTunes and
    // encoding entries are dropped, and DISCNUMBER comes last, joined with TOTALDISCS.
    EXPECT_EQ(names, (std::vector<std::string>{"ALBUMARTIST", "MI_ETIQUETA", "DISCNUMBER"}));
    EXPECT_EQ(tags.fields.back().values, std::vector<std::string>{"1/2"});
}

TEST(TagsFromProperties, TotalsAlreadyInTheNumberAreKept)
{
    // The number already holds a total, so TRACKTOTAL 99 is ignored and does not become a field
    // either.
    const AudioTags tags = tagsFromProperties({{"TRACKNUMBER", {"3/12"}}, {"TRACKTOTAL", {"99"}}});
    EXPECT_EQ(tags.track, "3/12");
    EXPECT_TRUE(tags.fields.empty());
}

TEST(FfmpegKeys, NamedAsTagLibNamesThemAndTheContainersOwnLeftOut)
{
    // Container keys are renamed to property names, and a language suffix such as "-eng" is
    // dropped.
    EXPECT_EQ(propertyNameOfFfmpegKey("album_artist"), "ALBUMARTIST");
    EXPECT_EQ(propertyNameOfFfmpegKey("track"), "TRACKNUMBER");
    EXPECT_EQ(propertyNameOfFfmpegKey("disc"), "DISCNUMBER");
    EXPECT_EQ(propertyNameOfFfmpegKey("TITLE"), "TITLE");
    EXPECT_EQ(propertyNameOfFfmpegKey("lyrics-eng"), "LYRICS");
    // Keys that describe the file or stream rather than the music map to an empty name, meaning
    // they are dropped.
    for (const char* technical : {"encoder", "major_brand", "handler_name", "DURATION", "NUMBER_OF_FRAMES-eng",
                                  "_STATISTICS_WRITING_APP", "creation_time"})
        EXPECT_EQ(propertyNameOfFfmpegKey(technical), "") << technical;
}

TEST(CutTagText, AtTheLastWholeCharacterBeforeTheLimit)
{
    // kMostTagTextBytes - 1 letters plus a two-byte character makes kMostTagTextBytes + 1 bytes.
    // Cutting drops the whole character, leaving kMostTagTextBytes - 1 bytes, and returns true.
    std::string text(kMostTagTextBytes - 1, 'a');
    text += "ñ"; // two bytes, the second past the limit
    ASSERT_TRUE(cutTagText(text));
    EXPECT_EQ(text.size(), kMostTagTextBytes - 1);
    std::string shorter = "corto";
    // Text within the limit is left unchanged and the call returns false.
    EXPECT_FALSE(cutTagText(shorter));
    EXPECT_EQ(shorter, "corto");
}

// Copies a string's bytes, embedded zeros included, into a byte vector.
std::vector<std::uint8_t> bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(Pictures, FrontFirstOnlyRealPicturesWithinTheirSizeEachSkippedOneNamed)
{
    // Given, in order: a type-4 PNG, a type-3 JPEG with no MIME type, a mislabelled non-image, a
    // GIF over kMostPictureBytes, and a type-8 GIF.
    std::vector<Picture> given{
        {4, "image/png", "Contra", bytes("\x89PNG\r\n\x1A\n....")},
        {3, "", "", bytes("\xFF\xD8\xFF\xE0....")},
        {3, "image/jpeg", "Falsa", bytes("no soy una imagen")},
        {0, "image/gif", "", bytes("GIF89a" + std::string(kMostPictureBytes, 'x'))},
        {8, "", "", bytes("GIF87a..")},
    };
    std::vector<std::string> warnings;
    // The source path appears only in the warnings.
    const std::vector<Picture> kept = picturesToCarry(given, "/m/a.flac", warnings);
    // Kept: the type-3 picture first, then the PNG and the small GIF in their given order. The
    // fake image and the oversized GIF are dropped.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].type, 3);
    EXPECT_EQ(kept[0].mime, "image/jpeg") << "filled in from its bytes";
    EXPECT_EQ(kept[1].description, "Contra");
    EXPECT_EQ(kept[2].mime, "image/gif");
    // A picture with no description is called "imagen" in its warning.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Aviso: se omite la imagen \"Falsa\" de \"/m/a.flac\": no es una imagen JPEG, PNG ni GIF.",
                            "Aviso: se omite la imagen imagen de \"/m/a.flac\": ocupa más de 16 MiB."}));
}

TEST(FolderCover, FirstOfItsNamesInAnyCase)
{
    // Names match whatever their case. "cover" files win over the other names shown.
    EXPECT_EQ(folderCoverName({"folder.png", "Cover.JPG", "front.jpg"}), "Cover.JPG");
    EXPECT_EQ(folderCoverName({"albumart.jpeg", "FRONT.PNG"}), "FRONT.PNG");
    // For the same base name, a JPEG is preferred over a PNG.
    EXPECT_EQ(folderCoverName({"cover.png", "cover.jpg"}), "cover.jpg") << "JPEG before PNG";
    // Rejected: a GIF, a longer base name, a prefix before the name, and a second extension.
    EXPECT_EQ(folderCoverName({"cover.gif", "covers.jpg", "mi cover.jpg", "cover.jpg.txt"}), std::nullopt);
    EXPECT_EQ(folderCoverName({"COVER.jpg", "cover.jpg"}), "COVER.jpg") << "byte order between two cases";
}

TEST(Id3v2Fields, EveryFieldAndPictureBecomesItsFrameOnce)
{
    // Two of the fields, GROUPING and CONTENTGROUP, are both sources for one frame.
    AudioTags tags;
    tags.title = "T";
    tags.fields = {{"ALBUMARTIST", {"Varios"}}, {"GROUPING", {"G"}}, {"CONTENTGROUP", {"otra"}},
                   {"MUSICBRAINZ_TRACKID", {"abc"}}, {"LYRICS", {"la", "la"}}, {"ORIGINALDATE", {"1999-02-03"}}};
    tags.pictures = {{3, "image/jpeg", "Portada", bytes("\xFF\xD8\xFFjpeg")}};
    // Tag built with no extra entries in the second argument.
    const std::vector<std::uint8_t> tag = buildId3v2Tag(tags, {});
    const std::string text(tag.begin(), tag.end());
    // Counts every occurrence of a string, including overlapping ones, anywhere in the tag bytes.
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("TPE2"), 1u);
    EXPECT_EQ(count("TIT1"), 1u) << "one TIT1 of the two names Picard gives it";
    EXPECT_NE(text.find("UFID"), std::string::npos);
    // 26 bytes: the 22-character owner, a NUL, then the 3-byte identifier.
    EXPECT_NE(text.find(std::string("http://musicbrainz.org\0abc", 26)), std::string::npos);
    EXPECT_NE(text.find(std::string("USLT")), std::string::npos);
    // Several lyrics values are joined with a newline.
    EXPECT_NE(text.find(std::string("la\nla")), std::string::npos);
    EXPECT_NE(text.find(std::string("TORY")), std::string::npos);
    // ORIGINALDATE 1999-02-03 is reduced to its year for TORY.
    EXPECT_NE(text.find(std::string("1999")), std::string::npos);
    // Frame size 0x1C is 28 bytes. That is 1 encoding byte, "image/jpeg" with its NUL (11), 1 type
    // byte, "Portada" with its NUL (8) and 7 picture bytes. Adding the 10-byte header gives the 38
    // bytes matched.
    EXPECT_NE(text.find(std::string("APIC\0\0\0\x1C\0\0\0image/jpeg\0\x03Portada\0\xFF\xD8\xFFjpeg", 38)), std::string::npos);
}

} // namespace
