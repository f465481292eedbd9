/*
 * Checks the Xing/Info frame code: the CRC-16 of the LAME tag, the 100-entry seek table derived
 * from per-frame bitrates, the choice of the smallest bitrate whose frame holds the tag, and the
 * rewrite of the stream fields once the stream is known. Frames from buildInfoFrame are read back
 * with parseFrameHeader and parseInfoTag, so each field written is checked by parsing.
 * locateInfoTag gives the offsets of the Xing and LAME sections.
 */
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace nuxa::encoder;

TEST(Crc16, IsTheLameTagCrc)
{
    // CRC-16/ARC check value, the polynomial and order the LAME tag uses.
    const char* text = "123456789";
    // The nine ASCII digits give 0xBB3D; an empty input leaves the starting value 0.
    EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(text), 9), 0xBB3D);
    EXPECT_EQ(crc16(nullptr, 0), 0);
    // Fed in two pieces it gives the same value.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    // The third argument seeds the CRC with a running value, so the CRC of the first four bytes
    // carried into the last five matches a single pass.
    EXPECT_EQ(crc16(bytes + 4, 5, crc16(bytes, 4)), 0xBB3D);
}

TEST(SeekTable, ConstantBitrateIsLinear)
{
    // 1000 frames all at 128 kbps: the byte share rises evenly, so entry i lies near i percent of
    // 256.
    const SeekTable table = seekTableFromBitrates(std::vector<int>(1000, 128));
    EXPECT_EQ(table[0], 0);
    for (int i = 1; i < 100; ++i) {
        // With more than 400 frames the library samples every fourth running sum here.
        EXPECT_NEAR(table[static_cast<std::size_t>(i)], i * 256 / 100, 3) << i;
        // Entries never fall.
        EXPECT_GE(table[static_cast<std::size_t>(i)], table[static_cast<std::size_t>(i - 1)]);
    }
}

TEST(SeekTable, FollowsWhereTheBytesAre)
{
    // First half at 320 kbps, second at 32: the middle of the time is at 10/11 of the bytes.
    std::vector<int> kbps(200, 320);
    kbps.insert(kbps.end(), 200, 32);
    const SeekTable table = seekTableFromBitrates(kbps);
    // The first half holds 200×320 of 200×320 + 200×32 units, 64000 of 70400, or 10/11; a quarter
    // of the time is 32000 of 70400, 5/11; three quarters is 67200 of 70400, 21/22.
    EXPECT_NEAR(table[50], 256 * 10 / 11, 2);
    EXPECT_NEAR(table[25], 256 * 5 / 11, 3);
    EXPECT_NEAR(table[75], 256 * 21 / 22, 2);
}

TEST(SeekTable, EmptyStreamGivesZeros)
{
    // No frames: every entry is zero.
    const SeekTable table = seekTableFromBitrates({});
    for (std::uint8_t entry : table)
        EXPECT_EQ(entry, 0);
}

// The requested 8 kbps is below every expected result, so each case shows the bitrate the builder
// picks for itself.
InfoFrameFields cbrSpec(MpegVersion version, int rate, HeaderChannelMode mode, int kbps)
{
    InfoFrameFields fields;
    fields.version = version;
    fields.sampleRateHz = rate;
    fields.channelMode = mode;
    fields.emphasis = 1;
    fields.encoder = "LAME3.100";
    fields.bitrateKbps = kbps;
    fields.lowpassHz = 16000;
    return fields;
}

TEST(InfoFrame, OurOwnFrameIsTheSmallestThatHoldsTheTag)
{
    using V = MpegVersion;
    using M = HeaderChannelMode;
    struct Case {
        MpegVersion version;
        int rate;
        HeaderChannelMode mode;
        int expectedKbps;
    };
    const Case cases[] = {{V::Mpeg1, 44100, M::JointStereo, 64}, {V::Mpeg1, 48000, M::JointStereo, 64},
                          {V::Mpeg1, 32000, M::JointStereo, 48}, {V::Mpeg1, 44100, M::Mono, 56},
                          {V::Mpeg2, 22050, M::JointStereo, 56}, {V::Mpeg2, 16000, M::JointStereo, 40},
                          {V::Mpeg25, 8000, M::Mono, 24},        {V::Mpeg25, 11025, M::Stereo, 32}};
    for (const Case& c : cases) {
        const auto frame = buildInfoFrame(cbrSpec(c.version, c.rate, c.mode, 8));
        const auto header = parseFrameHeader(frame.data(), frame.size());
        ASSERT_TRUE(header) << c.rate;
        EXPECT_EQ(header->bitrateKbps, c.expectedKbps) << c.rate << " mode " << static_cast<int>(c.mode);
        EXPECT_EQ(header->sampleRateHz, c.rate);
        EXPECT_EQ(header->channelMode, c.mode);
        EXPECT_EQ(header->emphasis, 1);
        // The built frame is exactly one frame long at the chosen bitrate.
        EXPECT_EQ(static_cast<std::size_t>(header->frameBytes), frame.size());
        // The library's rule for its own frame agrees: it fits at this rate, not one lower.
        EXPECT_TRUE(infoTagFits(c.version, c.rate, c.mode, c.expectedKbps));
        const auto allowed = allowedBitrates(c.rate);
        const auto at = std::find(allowed.begin(), allowed.end(), c.expectedKbps);
        // The lowest allowed bitrate has no lower one to try.
        if (at != allowed.begin()) {
            EXPECT_FALSE(infoTagFits(c.version, c.rate, c.mode, *(at - 1)));
        }
    }
    // 44000 Hz is no MPEG sample rate, so no frame is built.
    EXPECT_TRUE(buildInfoFrame(cbrSpec(MpegVersion::Mpeg1, 44000, HeaderChannelMode::JointStereo, 8)).empty()) << "no MPEG rate";
}

TEST(InfoFrame, RewriteFillsEveryStreamFieldAndTheTagCrc)
{
    // A fresh frame is CBR, has a LAME extension and counts zero frames until rewritten.
    auto frame = buildInfoFrame(cbrSpec(MpegVersion::Mpeg1, 44100, HeaderChannelMode::JointStereo, 48));
    const auto blank = parseInfoTag(frame.data(), frame.size());
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->vbr);
    EXPECT_TRUE(blank->hasLameExtension);
    EXPECT_EQ(blank->frames, 0u);

    StreamSummary summary;
    summary.frames = 123456;
    summary.bytes = 0x01020304;
    summary.toc = seekTableFromBitrates(std::vector<int>(50, 48));
    summary.encoderDelay = 576;
    summary.encoderPadding = 4095;
    summary.musicCrc = 0xBEEF;
    ASSERT_TRUE(rewriteInfoTag(frame.data(), frame.size(), summary));
    const auto tag = parseInfoTag(frame.data(), frame.size());
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->frames, 123456u);
    EXPECT_EQ(tag->bytes, 0x01020304u);
    EXPECT_EQ(tag->toc, summary.toc);
    EXPECT_EQ(tag->encoderDelay, 576);
    EXPECT_EQ(tag->encoderPadding, 4095);
    // The music length is filled from the stream's byte count.
    EXPECT_EQ(tag->musicLength, 0x01020304u);
    EXPECT_EQ(tag->musicCrc, 0xBEEF);
    // The tag CRC covers everything from the frame's sync up to itself (190 bytes here).
    EXPECT_EQ(tag->tagCrc, crc16(frame.data(), 190));
    // The LAME section starts 36 + 120 bytes in, with the encoder name first.
    EXPECT_EQ(std::memcmp(frame.data() + 36 + 120, "LAME3.100", 9), 0);
}

TEST(InfoFrame, RewriteRefusesWhatItCannotWrite)
{
    auto frame = buildInfoFrame(cbrSpec(MpegVersion::Mpeg1, 44100, HeaderChannelMode::JointStereo, 48));
    StreamSummary summary;
    // Twelve bits hold at most 4095; a negative delay is refused as well.
    summary.encoderPadding = 4096; // twelve bits only
    EXPECT_FALSE(rewriteInfoTag(frame.data(), frame.size(), summary));
    summary.encoderPadding = 0;
    summary.encoderDelay = -1;
    EXPECT_FALSE(rewriteInfoTag(frame.data(), frame.size(), summary));

    summary.encoderDelay = 576;
    std::vector<std::uint8_t> audio = frame;
    // With the Xing/Info id overwritten the frame reads as audio, which neither call accepts.
    std::memcpy(audio.data() + 36, "Abcd", 4); // no Xing/Info id: an audio frame
    EXPECT_FALSE(rewriteInfoTag(audio.data(), audio.size(), summary));
    EXPECT_FALSE(parseInfoTag(audio.data(), audio.size()));
    // A buffer shorter than the frame's own length is refused.
    EXPECT_FALSE(rewriteInfoTag(frame.data(), 100, summary)) << "frame cut short";
}

TEST(InfoFrame, TagInAMonoMpeg2FrameSitsAfterItsShorterSideInfo)
{
    auto frame = buildInfoFrame(cbrSpec(MpegVersion::Mpeg2, 22050, HeaderChannelMode::Mono, 8));
    const auto layout = locateInfoTag(frame.data(), frame.size());
    ASSERT_TRUE(layout);
    // MPEG-2 mono side information is 9 bytes rather than 32, so the Xing section starts at 13 and
    // the LAME section 120 bytes later.
    EXPECT_EQ(layout->xing, 4u + 9u);
    EXPECT_EQ(layout->lame, 4u + 9u + 120u);
}

} // namespace
