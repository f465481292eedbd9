/*
 * Checks the ID3v2.3 tag builder, the reader that turns tag text into UTF-8, and the ReplayGain
 * conversions that feed both the ID3v2 text frames and the LAME tag's fixed-point fields. Tags are
 * parsed back with the local helpers synchsafe and framesOf, so each test compares frame bodies
 * byte for byte. The padding argument of buildId3v2Tag sets the total tag size. That lets a tag
 * built with placeholder gain texts be rebuilt with real figures at the same length. The last test
 * patches gain and peak into a built Info frame and checks that the tag CRC follows.
 */
#include "logic/id3v2.h"
#include "logic/info_tag.h"
#include "logic/replay_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace nuxa::encoder;

using Bytes = std::vector<std::uint8_t>;

// Reads the tag size from header bytes 6 to 9, seven bits from each, most significant first; the
// size leaves out the 10-byte header, so a 120-byte tag reads as 110 here.
std::size_t synchsafe(const Bytes& tag)
{
    return (std::size_t(tag[6]) << 21) | (std::size_t(tag[7]) << 14) | (std::size_t(tag[8]) << 7) | tag[9];
}

// The frames of an ID3v2.3 tag by identifier, their bodies as written (TXXX by description).
std::map<std::string, Bytes> framesOf(const Bytes& tag)
{
    // Walks 10-byte frame headers (a four-character id, a plain big-endian 32-bit size as ID3v2.3
    // uses, two flag bytes) from just after the tag header; a zero byte where an id would start is
    // padding and ends the walk.
    std::map<std::string, Bytes> frames;
    std::size_t at = 10;
    const std::size_t end = 10 + synchsafe(tag);
    while (at + 10 <= end && tag[at] != 0) {
        const std::string id(tag.begin() + long(at), tag.begin() + long(at) + 4);
        const std::size_t size = (std::size_t(tag[at + 4]) << 24) | (std::size_t(tag[at + 5]) << 16) |
                                 (std::size_t(tag[at + 6]) << 8) | tag[at + 7];
        EXPECT_LE(at + 10 + size, end) << id;
        Bytes body(tag.begin() + long(at) + 10, tag.begin() + long(at + 10 + size));
        std::string key = id;
        // A TXXX in Latin-1 (encoding byte 0) is keyed by its description, read up to its NUL, so
        // the two ReplayGain frames are told apart; a later frame with the same key replaces an
        // earlier one.
        if (id == "TXXX" && !body.empty() && body[0] == 0)
            key += ":" + std::string(reinterpret_cast<const char*>(body.data()) + 1);
        frames[key] = body;
        at += 10 + size;
    }
    return frames;
}

// The body expected for Latin-1 text: encoding byte 0, then the text with no terminator.
Bytes latin1Body(const std::string& text)
{
    Bytes body(1 + text.size(), 0); // Latin-1, then the text
    std::copy(text.begin(), text.end(), body.begin() + 1);
    return body;
}

TEST(Id3v2Tag, NothingToWriteGivesNoTag)
{
    // With no fields and no user texts nothing is written, whatever padding is asked for.
    EXPECT_TRUE(buildId3v2Tag(AudioTags{}, {}).empty());
    EXPECT_TRUE(buildId3v2Tag(AudioTags{}, {}, 4096).empty()) << "padding alone is no tag";
    EXPECT_TRUE(AudioTags{}.empty());
}

TEST(Id3v2Tag, TheEncodersNameAloneMakesAValidTag)
{
    // What fills the room held for a ReplayGain that silence never gives.
    const Bytes tag = buildId3v2Tag(AudioTags{}, {}, 120, "LAME3.100");
    // The padding argument is the whole tag's size, header included, not a count of bytes added
    // after the frames.
    ASSERT_EQ(tag.size(), 120u) << "the room held, to the byte";
    const auto frames = framesOf(tag);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.at("TSSE"), latin1Body("LAME3.100"));

    AudioTags tags;
    tags.title = "T";
    const auto both = framesOf(buildId3v2Tag(tags, {{"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}}, 0, "LAME3.100"));
    // Title, the one TXXX and TSSE: the encoder name is written beside other frames too.
    EXPECT_EQ(both.size(), 3u);
    EXPECT_TRUE(both.count("TSSE"));
}

TEST(Id3v2Tag, LatinTextFramesInTheirOrderAndYearFromADate)
{
    AudioTags tags;
    tags.title = "Canción";   // Latin-1 covers it: one byte a letter
    tags.artist = "Grupo";
    tags.album = "Disco";
    tags.year = "2019-04-01";
    tags.track = "3/12";
    tags.genre = "Rock";
    tags.comment = "hola";
    const Bytes tag = buildId3v2Tag(tags, {});
    ASSERT_GE(tag.size(), 10u);
    // Header: "ID3", major version 3, revision 0, no flags.
    EXPECT_EQ(Bytes(tag.begin(), tag.begin() + 6), (Bytes{'I', 'D', '3', 3, 0, 0}));
    EXPECT_EQ(synchsafe(tag), tag.size() - 10) << "no padding asked for";
    const auto frames = framesOf(tag);
    // The accented letter goes as its single Latin-1 byte, not as two UTF-8 bytes.
    EXPECT_EQ(frames.at("TIT2"), (Bytes{0, 'C', 'a', 'n', 'c', 'i', 0xF3, 'n'}));
    EXPECT_EQ(frames.at("TPE1"), latin1Body("Grupo"));
    EXPECT_EQ(frames.at("TALB"), latin1Body("Disco"));
    // Only the leading year of the date is kept.
    EXPECT_EQ(frames.at("TYER"), latin1Body("2019"));
    EXPECT_EQ(frames.at("TRCK"), latin1Body("3/12"));
    EXPECT_EQ(frames.at("TCON"), latin1Body("Rock"));
    // COMM holds encoding 0, the language code XXX, an empty description ended by a NUL, then the
    // text.
    EXPECT_EQ(frames.at("COMM"), (Bytes{0, 'X', 'X', 'X', 0, 'h', 'o', 'l', 'a'}));
    EXPECT_EQ(frames.size(), 7u);
}

TEST(Id3v2Tag, OtherScriptsGoAsUtf16WithAByteOrderMark)
{
    AudioTags tags;
    tags.artist = "Вера 歌"; // Cyrillic and a CJK character
    tags.title = "𝄞";        // outside the basic plane: a surrogate pair
    tags.comment = "ñ";
    const auto frames = framesOf(buildId3v2Tag(tags, {}));
    // Text that Latin-1 cannot hold gets encoding byte 1 and a little-endian byte-order mark, then
    // UTF-16 code units.
    EXPECT_EQ(frames.at("TPE1"),
              (Bytes{1, 0xFF, 0xFE, 0x12, 0x04, 0x35, 0x04, 0x40, 0x04, 0x30, 0x04, 0x20, 0x00, 0x4C, 0x6B}));
    EXPECT_EQ(frames.at("TIT2"), (Bytes{1, 0xFF, 0xFE, 0x34, 0xD8, 0x1E, 0xDD}));
    // The comment stays single-byte although other frames of the same tag are UTF-16: the encoding
    // is chosen frame by frame.
    EXPECT_EQ(frames.at("COMM"), (Bytes{0, 'X', 'X', 'X', 0, 0xF1}));
}

TEST(Id3v2Tag, ADateWithoutAYearAndEmptyFieldsWriteNothing)
{
    AudioTags tags;
    tags.title = "t";
    tags.year = "abril";
    const auto frames = framesOf(buildId3v2Tag(tags, {}));
    // A year field with no year in it gives no TYER, and an unset field gives no frame, leaving
    // only TIT2.
    EXPECT_EQ(frames.count("TYER"), 0u);
    EXPECT_EQ(frames.count("TPE1"), 0u);
    EXPECT_EQ(frames.size(), 1u);
}

TEST(Id3v2Tag, PaddingKeepsTheSizeSoTheTagCanBeRewrittenInPlace)
{
    AudioTags tags;
    tags.title = "Tema";
    // The placeholder texts set the room; the real figures then go into a tag asked for that same
    // size, so it can overwrite the first one in place.
    const Bytes reserved = buildId3v2Tag(tags, replayGainPlaceholderTexts());
    ReplayGain gain;
    gain.gainDb = -6.54;
    gain.peak = 0.988525;
    const Bytes final = buildId3v2Tag(tags, replayGainTexts(gain), reserved.size());
    EXPECT_EQ(final.size(), reserved.size());
    // The header's size still covers everything after it, so the slack is padding inside the tag.
    EXPECT_EQ(synchsafe(final), final.size() - 10);
    const auto frames = framesOf(final);
    EXPECT_EQ(frames.at("TXXX:REPLAYGAIN_TRACK_GAIN"), latin1Body(std::string("REPLAYGAIN_TRACK_GAIN") + '\0' + "-6.54 dB"));
    EXPECT_EQ(frames.at("TXXX:REPLAYGAIN_TRACK_PEAK"), latin1Body(std::string("REPLAYGAIN_TRACK_PEAK") + '\0' + "0.988525"));
    // Whatever the figures, they fit the room the placeholder kept.
    for (double db : {-51.0, 51.0, 0.0, -0.004}) {
        // The ends of the gain range and peaks above full scale must still give exactly the
        // reserved size.
        for (double peak : {0.0, 1.0, 9.5}) {
            gain.gainDb = db;
            gain.peak = peak;
            EXPECT_EQ(buildId3v2Tag(tags, replayGainTexts(gain), reserved.size()).size(), reserved.size());
        }
    }
}

TEST(Id3v2Tag, TagTextThatIsNoUtf8IsReadAsLatin1)
{
    // Text that is not valid UTF-8 is converted as if each byte were a Latin-1 character.
    EXPECT_EQ(utf8TagText("Canci\xF3n"), "Canción");
    EXPECT_EQ(utf8TagText("Canción"), "Canción") << "valid UTF-8 stays";
    EXPECT_EQ(utf8TagText("\xC3"), "Ã") << "a sequence cut short";
    // Encoded surrogates are not accepted as UTF-8, so each of the three bytes becomes its own
    // Latin-1 character.
    EXPECT_EQ(utf8TagText("\xED\xA0\x80"), "í\xC2\xA0\xC2\x80") << "a surrogate is no UTF-8";
    EXPECT_EQ(utf8TagText(""), "");
}

// One row: a gain in dB and the 16-bit radio gain field expected for it.
struct GainCase {
    double gainDb;
    std::uint16_t field;
};

// The gain as the ID3v2 text says it ("+5.06 dB"), read back as a number.
double textGain(const ReplayGain& gain)
{
    // std::stod reads the leading number and stops at the unit; NAN when no gain text is written.
    for (const UserText& text : replayGainTexts(gain)) {
        if (text.description == "REPLAYGAIN_TRACK_GAIN")
            return std::stod(text.value);
    }
    return NAN;
}

TEST(ReplayGainFields, CodedAsTheLameCommandLineCodesThem)
{
    // 0x2E29 is what lame 3.100 wrote for -4.1 dB; the name code is "radio", the originator
    // "automatic", then a sign bit and tenths of a dB, rounded to the nearest: the gains between
    // tenths, up and down, either side of zero, are where a truncation would show.
    for (const GainCase& c : {GainCase{-4.1, 0x2E29}, GainCase{1.4, 0x2C0E}, GainCase{0.0, 0x2C00},
                              GainCase{-0.04, 0x2C00}, GainCase{-51.0, 0x2FFE}, GainCase{80.0, 0x2DFE},
                              GainCase{5.06, 0x2C33}, GainCase{-2.66, 0x2E1B}, GainCase{5.04, 0x2C32},
                              GainCase{-2.64, 0x2E1A}, GainCase{0.06, 0x2C01}, GainCase{-0.06, 0x2E01}}) {
        // For example 1.4 dB is 14 tenths, 0x0E, under the 0x2C00 prefix; -51 dB sets the sign bit
        // 0x0200 with 510 tenths, 0x1FE, giving 0x2FFE; 80 dB is held to 51, giving 0x2DFE; -0.04
        // rounds to zero tenths and carries no sign.
        EXPECT_EQ(lameRadioGainField(c.gainDb), c.field) << c.gainDb;
        // Decoding gives the gain back within about half a tenth, after the same clamp to ±51 dB.
        EXPECT_NEAR(*gainFromLameRadioField(c.field), std::clamp(c.gainDb, -51.0, 51.0), 0.051);
        // The gain as the encoder makes it, from a loudness: the LAME tag's tenth is the nearest
        // to its ID3v2 text's hundredth, half a tenth away at most (and the text's own rounding).
        const ReplayGain gain = *replayGainFromLoudness(kReplayGainReferenceLufs - c.gainDb, 0.5);
        // The loudness is the reference minus the gain, so the gain computed from it comes back
        // near c.gainDb; the peak is not checked here.
        EXPECT_NEAR(textGain(gain), *gainFromLameRadioField(lameRadioGainField(gain.gainDb)), 0.0551)
            << c.gainDb << " dB: the LAME tag and the REPLAYGAIN_TRACK_GAIN text agree to 0.1 dB";
    }
    // A zero field means no gain was written and decodes to no value.
    EXPECT_FALSE(gainFromLameRadioField(0)) << "no gain set";
    // The peak field is the peak scaled by 2^23, so full scale is 1 << 23 and half scale 1 << 22;
    // a negative peak gives 0.
    EXPECT_EQ(lamePeakField(1.0), 1u << 23);
    EXPECT_EQ(lamePeakField(0.5), 1u << 22);
    EXPECT_EQ(lamePeakField(-1.0), 0u);
}

TEST(ReplayGainFields, GainFollowsTheLoudnessFromTheMinus18LufsReference)
{
    // The gain is the reference minus the loudness: -18 - (-23) = 5 dB, and -18 - (-9.5) = -8.5
    // dB.
    EXPECT_NEAR(replayGainFromLoudness(-23.0, 0.5)->gainDb, 5.0, 1e-9);
    EXPECT_NEAR(replayGainFromLoudness(-9.5, 1.0)->gainDb, -8.5, 1e-9);
    EXPECT_DOUBLE_EQ(replayGainFromLoudness(-9.5, 1.0)->peak, 1.0);
    // Infinitely quiet input and a NaN loudness give no ReplayGain at all.
    EXPECT_FALSE(replayGainFromLoudness(-HUGE_VAL, 0.0)) << "silence has no gain";
    EXPECT_FALSE(replayGainFromLoudness(std::nan(""), 0.0));
    // -200 LUFS would call for 182 dB, clamped to the 51 dB the field can hold.
    EXPECT_DOUBLE_EQ(replayGainFromLoudness(-200.0, 0.0)->gainDb, 51.0) << "held to what the tag can say";
}

TEST(ReplayGainFields, WrittenIntoTheLameTagWithItsCrc)
{
    InfoFrameFields fields;
    fields.encoder = "LAME3.100";
    fields.bitrateKbps = 128;
    // A frame built with an encoder name carries the LAME extension, whose radio gain starts at
    // zero.
    std::vector<std::uint8_t> frame = buildInfoFrame(fields);
    ASSERT_FALSE(frame.empty());
    const auto before = parseInfoTag(frame.data(), frame.size());
    ASSERT_TRUE(before && before->hasLameExtension);
    EXPECT_EQ(before->radioGainField, 0u);

    // Gain and peak are patched into the existing frame, which must then carry a recomputed CRC.
    ASSERT_TRUE(writeReplayGainFields(frame.data(), frame.size(), lamePeakField(0.75), lameRadioGainField(-3.2)));
    const auto after = parseInfoTag(frame.data(), frame.size());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->peakField, lamePeakField(0.75));
    EXPECT_NEAR(*gainFromLameRadioField(after->radioGainField), -3.2, 1e-9);
    const auto layout = locateInfoTag(frame.data(), frame.size());
    // The tag CRC runs from the frame's first byte through the 34 bytes of the LAME section that
    // come before the CRC itself.
    EXPECT_EQ(after->tagCrc, crc16(frame.data(), layout->lame + 34)) << "the tag's CRC covers the new fields";
    EXPECT_NE(after->tagCrc, before->tagCrc);

    // A zeroed buffer holds no Info frame, so the call writes nothing and returns false.
    std::vector<std::uint8_t> noTag(frame.size(), 0);
    EXPECT_FALSE(writeReplayGainFields(noTag.data(), noTag.size(), 0, 0));
}

} // namespace
