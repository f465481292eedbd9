/*
 * Checks the MPEG audio frame layer: header parsing field by field, the frame size and side-info
 * arithmetic each version implies, the allowed bitrate sets, and FrameScanner, which follows a
 * byte stream fed in arbitrary pieces. A helper builds streams by parsing each header and filling
 * the frame out to the length the parser reports, so the scanner and splitFrames are tested
 * against the parser's own sizes. The scanner tests feed the same bytes cut at random places, then
 * compare its frame count, seek table, byte total and CRC-16 with figures computed over the whole
 * buffer. They also check that memory stays flat over 300,000 frames and that a broken sync leaves
 * the scanner failed for good.
 */
#include "logic/info_tag.h"
#include "logic/mp3_frame.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <random>

namespace {

using nuxa::encoder::FrameScanner;
using nuxa::encoder::parseFrameHeader;
using nuxa::encoder::SeekTable;
using nuxa::encoder::seekTableFromBitrates;
using Mode = nuxa::encoder::HeaderChannelMode;
using Version = nuxa::encoder::MpegVersion;

// Expected fields of one four-byte header; frameBytes includes the padding byte when padding is
// set, and samples is 1152 for MPEG-1 and 576 for the other versions in this table.
struct HeaderCase {
    std::uint8_t bytes[4];
    Version version;
    int kbps;
    int rate;
    bool padding;
    Mode mode;
    int emphasis;
    bool crc;
    int frameBytes;
    int samples;
};

class FrameHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaders, AreReadFieldByField)
{
    const HeaderCase& c = GetParam();
    // Exactly four bytes are passed; the parser refuses three even when they are valid.
    const auto h = parseFrameHeader(c.bytes, 4);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, c.version);
    EXPECT_EQ(h->bitrateKbps, c.kbps);
    EXPECT_EQ(h->sampleRateHz, c.rate);
    EXPECT_EQ(h->padding, c.padding);
    EXPECT_EQ(h->channelMode, c.mode);
    EXPECT_EQ(h->emphasis, c.emphasis);
    EXPECT_EQ(h->crcProtected, c.crc);
    EXPECT_EQ(h->frameBytes, c.frameBytes);
    EXPECT_EQ(h->samplesPerFrame, c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameHeaders,
    testing::Values(
        // MPEG-1, 128 kbps, 44.1 kHz, joint stereo: 417 bytes without padding.
        HeaderCase{{0xFF, 0xFB, 0x90, 0x64}, Version::Mpeg1, 128, 44100, false, Mode::JointStereo, 0, false, 417, 1152},
        HeaderCase{{0xFF, 0xFB, 0x92, 0x64}, Version::Mpeg1, 128, 44100, true, Mode::JointStereo, 0, false, 418, 1152},
        HeaderCase{{0xFF, 0xFA, 0xE4, 0x01}, Version::Mpeg1, 320, 48000, false, Mode::Stereo, 1, true, 960, 1152},
        HeaderCase{{0xFF, 0xFB, 0x18, 0xC3}, Version::Mpeg1, 32, 32000, false, Mode::Mono, 3, false, 144, 1152},
        // MPEG-2, 64 kbps, 22.05 kHz, mono, padded, emphasis 50/15.
        HeaderCase{{0xFF, 0xF3, 0x82, 0xC1}, Version::Mpeg2, 64, 22050, true, Mode::Mono, 1, false, 209, 576},
        // MPEG-2.5, 8 kbps, 8 kHz, stereo, CCITT J.17.
        HeaderCase{{0xFF, 0xE3, 0x18, 0x03}, Version::Mpeg25, 8, 8000, false, Mode::Stereo, 3, false, 72, 576},
        HeaderCase{{0xFF, 0xE3, 0xE4, 0x40}, Version::Mpeg25, 160, 12000, false, Mode::JointStereo, 0, false, 960, 576}));

// Each rate decides the version, which decides samples per frame and side-info size; the loop then
// checks that the rate's index survives a round trip through a parsed header.
TEST(FrameArithmetic, FollowsTheVersionAndTheChannelMode)
{
    struct Case {
        int rate;
        Version version;
        int samples;
        int sideInfoStereo, sideInfoMono;
        int kbps, bytes; // an unpadded frame at this bitrate
    };
    const Case cases[] = {
        {48000, Version::Mpeg1, 1152, 32, 17, 320, 960}, {44100, Version::Mpeg1, 1152, 32, 17, 128, 417},
        {32000, Version::Mpeg1, 1152, 32, 17, 32, 144},  {24000, Version::Mpeg2, 576, 17, 9, 64, 192},
        {22050, Version::Mpeg2, 576, 17, 9, 64, 208},    {16000, Version::Mpeg2, 576, 17, 9, 8, 36},
        {12000, Version::Mpeg25, 576, 17, 9, 160, 960},  {11025, Version::Mpeg25, 576, 17, 9, 32, 208},
        {8000, Version::Mpeg25, 576, 17, 9, 8, 72},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nuxa::encoder::mpegVersionForRate(c.rate), c.version) << c.rate;
        EXPECT_EQ(nuxa::encoder::samplesPerFrame(c.version), c.samples) << c.rate;
        // All three two-channel modes share the stereo side-info size; only Mono is smaller, e.g.
        // 17 bytes against 32 for MPEG-1.
        for (Mode mode : {Mode::Stereo, Mode::JointStereo, Mode::DualChannel})
            EXPECT_EQ(nuxa::encoder::sideInfoBytes(c.version, mode), c.sideInfoStereo) << c.rate;
        EXPECT_EQ(nuxa::encoder::sideInfoBytes(c.version, Mode::Mono), c.sideInfoMono) << c.rate;
        EXPECT_EQ(nuxa::encoder::frameBytes(c.version, c.kbps, c.rate, false), c.bytes) << c.rate;
        EXPECT_EQ(nuxa::encoder::frameBytes(c.version, c.kbps, c.rate, true), c.bytes + 1) << c.rate;
        // The header's rate field names this rate for this version only.
        const std::optional<int> index = nuxa::encoder::sampleRateIndex(c.version, c.rate);
        ASSERT_TRUE(index) << c.rate;
        // A minimal header with the version bits and the rate index shifted into their fields and
        // the other bits fixed, so a parse that returns this rate shows the index names it
        // together with this version.
        const std::uint8_t header[4] = {0xFF, std::uint8_t(0xE2 | (nuxa::encoder::mpegVersionBits(c.version) << 3)),
                                        std::uint8_t(0x10 | (*index << 2)), 0};
        const auto parsed = parseFrameHeader(header, 4);
        ASSERT_TRUE(parsed) << c.rate;
        EXPECT_EQ(parsed->version, c.version);
        EXPECT_EQ(parsed->sampleRateHz, c.rate);
    }
    // 22050 belongs to MPEG-2, 44100 to MPEG-1 and 44000 to no version, so each lookup under the
    // wrong version yields no index.
    EXPECT_FALSE(nuxa::encoder::sampleRateIndex(Version::Mpeg1, 22050));
    EXPECT_FALSE(nuxa::encoder::sampleRateIndex(Version::Mpeg2, 44100));
    EXPECT_FALSE(nuxa::encoder::sampleRateIndex(Version::Mpeg25, 44000));
}

TEST(FrameHeaders, RefuseWhatIsNoLayerThreeFrame)
{
    const std::uint8_t cases[][4] = {
        {0x7F, 0xFB, 0x90, 0x64}, // no sync
        {0xFF, 0x1B, 0x90, 0x64}, // sync cut short
        {0xFF, 0xEB, 0x90, 0x64}, // reserved MPEG version
        {0xFF, 0xFD, 0x90, 0x64}, // layer II
        {0xFF, 0xFF, 0x90, 0x64}, // layer I
        {0xFF, 0xF9, 0x90, 0x64}, // reserved layer
        {0xFF, 0xFB, 0xF0, 0x64}, // bitrate index 15
        {0xFF, 0xFB, 0x00, 0x64}, // free format
        {0xFF, 0xFB, 0x9C, 0x64}, // reserved sampling rate
        {0xFF, 0xFB, 0x90, 0x66}, // reserved emphasis
    };
    // Each case changes one field of an otherwise valid header, so a failure points at the check
    // for that field; the hex of the second and third bytes identifies it.
    for (const auto& bytes : cases)
        EXPECT_FALSE(parseFrameHeader(bytes, 4)) << std::hex << int(bytes[1]) << " " << int(bytes[2]);
    const std::uint8_t good[4] = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_FALSE(parseFrameHeader(good, 3)) << "too short";
}

TEST(FrameHeaders, AllowedBitratesFollowTheMpegVersion)
{
    // MPEG-1 allows 32 to 320 kbps and MPEG-2/2.5 allow 8 to 160; the sample rate alone selects
    // the set, and 32000 and 8000 sit at the edges of each version's rates.
    const std::vector<int> mpeg1 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const std::vector<int> mpeg2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    EXPECT_EQ(nuxa::encoder::allowedBitrates(44100), mpeg1);
    EXPECT_EQ(nuxa::encoder::allowedBitrates(32000), mpeg1);
    EXPECT_EQ(nuxa::encoder::allowedBitrates(24000), mpeg2);
    EXPECT_EQ(nuxa::encoder::allowedBitrates(8000), mpeg2);
}

// A stream of silent frames with the given header bytes and sizes.
std::vector<std::uint8_t> stream(const std::vector<std::array<std::uint8_t, 4>>& headers)
{
    // Each header must parse, since the result is dereferenced unchecked; the frame is filled to
    // exactly the parsed length and the header copied over its first four bytes, so frames lie end
    // to end.
    std::vector<std::uint8_t> out;
    for (const auto& h : headers) {
        const auto parsed = parseFrameHeader(h.data(), 4);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(parsed->frameBytes), 0x55);
        std::copy(h.begin(), h.end(), frame.begin());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(FrameScanner, FollowsFramesAcrossPiecesOfAnySize)
{
    // The second header is the padded form of the first, at the same 128 kbps, so the expected
    // seek table depends only on the kbps list.
    const std::vector<std::array<std::uint8_t, 4>> headers = {
        {0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFB, 0x92, 0x64}, {0xFF, 0xFB, 0xE0, 0x64},
        {0xFF, 0xFB, 0x10, 0x64}, {0xFF, 0xFB, 0x90, 0x64}};
    const std::vector<std::uint8_t> bytes = stream(headers);
    const std::vector<int> kbps = {128, 128, 320, 32, 128};

    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        FrameScanner scanner;
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            // random() % 700 gives 0 to 699, so pieces may be empty or split a header; min keeps
            // the last piece inside the buffer.
            const std::size_t piece = std::min<std::size_t>(bytes.size() - offset, random() % 700);
            ASSERT_TRUE(scanner.feed(bytes.data() + offset, piece));
            offset += piece;
        }
        // Every one of the twenty differently cut rounds must end on a frame boundary and agree
        // with the whole-buffer figures.
        EXPECT_TRUE(scanner.atFrameBoundary());
        EXPECT_EQ(scanner.frames(), kbps.size());
        EXPECT_EQ(scanner.seekTable(), seekTableFromBitrates(kbps));
        EXPECT_EQ(scanner.bytes(), bytes.size());
        EXPECT_EQ(scanner.crc(), nuxa::encoder::crc16(bytes.data(), bytes.size()));
    }
}

// Heap bytes in use, the large blocks glibc maps on their own included.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(FrameScanner, HoldsTheSameRoomWhateverTheStreamsLength)
{
    // A day at 320 kbps is 3.4 million frames: nothing kept per frame.
    const std::vector<std::uint8_t> thousand =
        stream(std::vector<std::array<std::uint8_t, 4>>(1000, {0xFF, 0xFB, 0xE0, 0x64}));
    FrameScanner scanner;
    ASSERT_TRUE(scanner.feed(thousand.data(), thousand.size()));
    // The baseline is taken after the first thousand frames, so allocations the scanner makes once
    // fall before it; the 16 KiB margin leaves room for allocator noise, not for per-frame
    // storage.
    const std::size_t before = heapInUse();
    for (int k = 1; k < 300; ++k)
        ASSERT_TRUE(scanner.feed(thousand.data(), thousand.size()));
    const std::size_t after = heapInUse();
    // One feed before the loop and 299 inside it give 300 × 1000 frames.
    EXPECT_EQ(scanner.frames(), 300000u);
    EXPECT_LT(after, before + 16 * 1024) << before << " bytes in use after the first thousand frames, " << after
                                          << " after 300 thousand";
    const SeekTable table = scanner.seekTable();
    // Every frame has the same bitrate and size, so byte position grows linearly with frame index
    // and entry i sits near i/100 of 256, e.g. entry 50 near 128, within one step of rounding.
    for (int i = 1; i < 100; ++i)
        EXPECT_NEAR(table[static_cast<std::size_t>(i)], i * 256 / 100, 1) << "one bitrate: a straight line";
}

TEST(FrameScanner, StopsWhereFramesStop)
{
    std::vector<std::uint8_t> bytes = stream({{0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFB, 0x90, 0x64}});
    FrameScanner cut;
    // Ten bytes short leaves the second 417-byte frame unfinished: the feed still succeeds and
    // only the boundary check fails.
    ASSERT_TRUE(cut.feed(bytes.data(), bytes.size() - 10));
    EXPECT_FALSE(cut.atFrameBoundary()) << "the second frame is incomplete";

    // The first frame is 417 bytes, so index 417 is the second frame's first sync byte.
    bytes[417] = 0x00; // the second frame's sync destroyed
    FrameScanner broken;
    EXPECT_FALSE(broken.feed(bytes.data(), bytes.size()));
    EXPECT_FALSE(broken.ok());
    // Once failed, the scanner refuses even four bytes of a valid header.
    EXPECT_FALSE(broken.feed(bytes.data(), 4)) << "stays failed";
}

TEST(SplitFrames, ReportsWhereTheFramesEnd)
{
    std::vector<std::uint8_t> bytes = stream({{0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xF3, 0x82, 0xC1}});
    // One trailing byte that starts no frame: splitFrames returns the two frames and sets end
    // where they stop, 417 + 209 = 626, leaving the extra byte out.
    bytes.push_back(0);
    std::size_t end = 0;
    const auto frames = nuxa::encoder::splitFrames(bytes.data(), bytes.size(), &end);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].offset, 417u);
    EXPECT_EQ(frames[1].header.sampleRateHz, 22050);
    EXPECT_EQ(end, 417u + 209u);
}

} // namespace
