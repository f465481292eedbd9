// The last frame of a -riff wave stream made one byte longer or shorter (or an odd count
// longer), so the stream's length is even, without touching what a decoder reads.
#include "logic/last_frame.h"
#include "logic/mp3_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include <vector>

namespace {

using namespace nuxa::encoder;

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    explicit BitWriter(Bytes& out, std::size_t at) : out_(out), at_(at * 8) {}
    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++at_) {
            if ((value >> i) & 1u)
                out_[at_ / 8] |= std::uint8_t(0x80 >> (at_ % 8));
        }
    }

private:
    Bytes& out_;
    std::size_t at_;
};

struct Shape {
    bool mpeg1 = true;         // 44.1 kHz; otherwise MPEG-2 at 22.05 kHz
    bool mono = false;
    int bitrateIndex = 9;      // 128 kbps (MPEG-1), 80 kbps (MPEG-2)
    bool padding = false;
    unsigned mainDataBegin = 0;
    unsigned part23Bits = 0;   // in each granule and channel
    bool crc = false;
};

// A layer III frame whose side information says where its main data lies; the main data
// area is filled with 0x55 so any byte added or taken away shows.
Bytes frameOf(const Shape& s)
{
    const std::uint8_t b1 = std::uint8_t(s.mpeg1 ? 0xFA : 0xF2) | (s.crc ? 0 : 1);
    const std::uint8_t b2 = std::uint8_t((s.bitrateIndex << 4) | (s.padding ? 0x02 : 0));
    const std::uint8_t b3 = s.mono ? 0xC4 : 0x44;
    const std::uint8_t head[4] = {0xFF, b1, b2, b3};
    const auto header = parseFrameHeader(head, 4);
    EXPECT_TRUE(header);
    Bytes frame(std::size_t(header->frameBytes), 0x55);
    std::copy(head, head + 4, frame.begin());
    const std::size_t sideAt = 4 + (s.crc ? 2 : 0);
    std::fill(frame.begin() + long(sideAt), frame.begin() + long(sideAt) + header->sideInfoBytes, 0);
    BitWriter side(frame, sideAt);
    const int channels = s.mono ? 1 : 2;
    side.put(s.mainDataBegin, s.mpeg1 ? 9 : 8);
    side.put(0, s.mpeg1 ? (s.mono ? 5 : 3) + 4 * channels : (s.mono ? 1 : 2));
    for (int g = 0; g < (s.mpeg1 ? 2 : 1); ++g) {
        for (int c = 0; c < channels; ++c) {
            side.put(s.part23Bits, 12);
            side.put(0, s.mpeg1 ? 47 : 51);
        }
    }
    return frame;
}

std::size_t areaOf(const Bytes& frame)
{
    const auto header = parseFrameHeader(frame.data(), frame.size());
    return frame.size() - 4 - std::size_t(header->sideInfoBytes);
}

TEST(LastFrame, UnusedTailFollowsTheSideInformation)
{
    struct Case {
        Shape shape;
        long long expected; // -1: none
    };
    // MPEG-1 stereo at 128 kbps: 417 bytes, 32 of side information, an area of 381.
    Shape half;
    half.part23Bits = 800; // 4 x 800 bits = 400 bytes, more than the area: some from before it
    Shape fromEarlier = half;
    fromEarlier.mainDataBegin = 100;
    Shape full = half;
    full.mainDataBegin = 19; // 400 - 19 = 381: to the last byte
    Shape overfull = full;
    overfull.mainDataBegin = 18;
    Shape mpeg2Mono;
    mpeg2Mono.mpeg1 = false;
    mpeg2Mono.mono = true; // 80 kbps at 22.05 kHz: 261 bytes, 9 of side information
    mpeg2Mono.part23Bits = 801; // 101 bytes, the last one partly used
    mpeg2Mono.mainDataBegin = 40;
    Shape crc = half;
    crc.crc = true;
    const Case cases[] = {
        {Shape{}, 381},                 // no main data at all
        {fromEarlier, 381 - 300},       // 400 bytes from 100 back: 300 of its own area
        {full, 0},
        {overfull, -1},                 // more than the frame holds: refused
        {mpeg2Mono, 261 - 4 - 9 - 61},
        {crc, -1},                      // CRC-protected frames are left alone
    };
    for (const Case& c : cases) {
        const Bytes frame = frameOf(c.shape);
        const auto unused = unusedTailBytes(frame.data(), frame.size());
        if (c.expected < 0) {
            EXPECT_FALSE(unused) << frame.size();
        } else {
            ASSERT_TRUE(unused) << frame.size();
            EXPECT_EQ(*unused, std::size_t(c.expected)) << frame.size();
        }
    }
    const Bytes frame = frameOf(Shape{});
    EXPECT_FALSE(unusedTailBytes(frame.data(), frame.size() - 1)) << "not one whole frame";
    EXPECT_FALSE(unusedTailBytes(frame.data(), 3));
    EXPECT_EQ(areaOf(frame), 381u);
}

TEST(LastFrame, EachWayOfEvening)
{
    struct Case {
        const char* name;
        Shape shape;
        std::optional<LastFrameChange> change;
        long long growth;
        int bitrateIndex;
    };
    Shape unpadded;
    unpadded.part23Bits = 381 * 8 / 4; // full to the last byte: padding adds a byte all the same
    Shape padded;
    padded.padding = true;
    padded.part23Bits = 800;
    padded.mainDataBegin = 100;
    Shape paddedFull = padded;
    paddedFull.mainDataBegin = 400 - 382; // a padded frame's area is 382: full to its last byte
    Shape paddedFullAt320 = paddedFull;
    paddedFullAt320.bitrateIndex = 14;
    paddedFullAt320.part23Bits = 0;
    paddedFullAt320.mainDataBegin = 0;
    Shape mpeg2PaddedFull;
    mpeg2PaddedFull.mpeg1 = false;
    mpeg2PaddedFull.mono = true;
    mpeg2PaddedFull.padding = true;
    mpeg2PaddedFull.part23Bits = 8 * 249; // 80 kbps padded: 262 bytes, an area of 249
    const Case cases[] = {
        {"unpadded_gets_the_padding_byte", unpadded, LastFrameChange::PaddingSet, 1, 9},
        {"padded_with_room_loses_it", padded, LastFrameChange::PaddingCleared, -1, 9},
        // 418 bytes at 128 kbps padded; 160 kbps: 522, or 523 padded.
        {"padded_and_full_goes_to_the_next_bitrate", paddedFull, LastFrameChange::Widened, 523 - 418, 10},
        {"mpeg2_padded_and_full", mpeg2PaddedFull, LastFrameChange::Widened, 0, 10},
        {"padded_full_and_at_the_top", paddedFullAt320, std::nullopt, 0, 14},
    };
    for (const Case& c : cases) {
        Bytes frame = frameOf(c.shape);
        if (c.name == std::string("padded_full_and_at_the_top")) {
            // Fill the area to its last byte with main data of this frame alone.
            const std::size_t area = areaOf(frame);
            Shape s = c.shape;
            s.part23Bits = unsigned(area * 8 / 4);
            frame = frameOf(s);
            ASSERT_EQ(*unusedTailBytes(frame.data(), frame.size()), 0u);
        }
        const Bytes before = frame;
        const auto change = evenOutLastFrame(frame);
        EXPECT_EQ(change, c.change) << c.name;
        if (!c.change) {
            EXPECT_EQ(frame, before) << c.name << ": untouched";
            continue;
        }
        const long long growth = static_cast<long long>(frame.size()) - static_cast<long long>(before.size());
        EXPECT_NE(growth % 2, 0) << c.name << ": an odd change";
        if (c.growth != 0) {
            EXPECT_EQ(growth, c.growth) << c.name;
        }
        const auto header = parseFrameHeader(frame.data(), frame.size());
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(std::size_t(header->frameBytes), frame.size()) << c.name << ": one whole frame still";
        EXPECT_EQ(header->bitrateIndex, c.bitrateIndex) << c.name;
        EXPECT_EQ(header->sampleRateHz, parseFrameHeader(before.data(), 4)->sampleRateHz);
        EXPECT_EQ(header->channelMode, parseFrameHeader(before.data(), 4)->channelMode);
        // Side information and main data as they were; only zeros added, only a free byte taken.
        const std::size_t common = std::min(frame.size(), before.size());
        EXPECT_TRUE(std::equal(frame.begin() + 3, frame.begin() + long(common), before.begin() + 3)) << c.name;
        for (std::size_t i = common; i < frame.size(); ++i)
            EXPECT_EQ(frame[i], 0) << c.name;
        const auto unused = unusedTailBytes(frame.data(), frame.size());
        ASSERT_TRUE(unused) << c.name;
    }
}

} // namespace
