// A segment's samples come back from its store exactly as they went in: held in 16 bits for
// a 16-bit stream, as floats otherwise.
#include "logic/segment_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using nuxa::encoder::SegmentSamples;

bool sameBits(const float* a, const float* b, std::size_t count)
{
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

// Every value a 16-bit sample can take, as libsndfile reads it, in stereo frames.
std::vector<float> everySixteenBitValue()
{
    std::vector<float> values;
    for (int v = -32768; v <= 32767; ++v)
        values.push_back(static_cast<float>(v) / 32768.0f);
    return values;
}

TEST(SegmentSamples, GiveBackTheFloatsStoredWhateverTheRoom)
{
    struct Case {
        bool sixteenBit;
        std::vector<float> values;
    };
    const std::vector<Case> cases = {
        {true, everySixteenBitValue()},
        {false, everySixteenBitValue()},
        // Finer than 16 bits: only floats hold them.
        {false, {0.1234567f, -0.999999f, 1e-9f, -1.0f, 1.0f, 0.5f + 1.0f / 65536 / 4, 3.0e-5f, -0.33333334f}},
    };
    for (const Case& c : cases) {
        const std::size_t frames = c.values.size() / 2;
        SegmentSamples samples(c.sixteenBit);
        samples.resize(frames + 7, 2);
        // In two writes, at an offset, as the reader stores one block after another.
        const std::size_t half = frames / 2;
        samples.store(7, c.values.data(), half);
        samples.store(7 + half, c.values.data() + half * 2, frames - half);
        std::vector<float> scratch;
        EXPECT_TRUE(sameBits(samples.load(7, frames, scratch), c.values.data(), c.values.size()))
            << (c.sixteenBit ? "16-bit" : "float") << " room";
        // Frames from the middle, as the encoder takes one frame at a time.
        EXPECT_TRUE(sameBits(samples.load(7 + half - 1, 2, scratch), c.values.data() + (half - 1) * 2, 4));
    }
}

TEST(SegmentSamples, AReusedBufferHoldsOnlyItsNewSegment)
{
    // Buffers go from one segment to the next without being cleared.
    for (bool sixteenBit : {true, false}) {
        SegmentSamples samples(sixteenBit);
        samples.resize(4, 1);
        const float first[4] = {0.5f, 0.25f, -0.5f, -0.25f};
        samples.store(0, first, 4);
        samples.clear();
        EXPECT_EQ(samples.frames(), 0u);
        samples.resize(3, 2);
        EXPECT_EQ(samples.frames(), 3u);
        EXPECT_EQ(samples.channels(), 2);
        const float second[6] = {0.125f, -0.125f, 0.0f, 0.75f, -1.0f, 0.5f};
        samples.store(0, second, 3);
        std::vector<float> scratch;
        EXPECT_TRUE(sameBits(samples.load(0, 3, scratch), second, 6)) << sixteenBit;
    }
}

} // namespace
