// A segment's samples come back from its store exactly as they went in: held in 16 bits for
// a 16-bit stream, as floats otherwise.
#include "logic/segment_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// The values a 16-bit reader writes in place are the ones store() would have made of its floats.
TEST(SegmentSamples, SixteenBitValuesWrittenInPlaceAreTheFloatsStored)
{
    const std::vector<float> values = everySixteenBitValue();
    const std::size_t frames = values.size() / 2;
    SegmentSamples stored(true);
    stored.resize(frames, 2);
    stored.store(0, values.data(), frames);
    SegmentSamples written(true);
    written.resize(frames, 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        written.sixteenBitAt(0)[i] = static_cast<std::int16_t>(static_cast<int>(i) - 32768);
    std::vector<float> a;
    std::vector<float> b;
    EXPECT_TRUE(sameBits(written.load(0, frames, a), stored.load(0, frames, b), values.size()));
    EXPECT_EQ(written.sixteenBitAt(5), written.sixteenBitAt(0) + 10) << "frame 5 of stereo frames";
}

// Each buffer taken is announced once, at its full size and before it holds anything; a buffer
// of megabytes starts on a 2 MiB boundary, so large pages can cover it whole.
TEST(SegmentSamples, EachNewBufferIsAnnouncedOnceBeforeItIsWritten)
{
    struct Announced {
        void* data;
        std::size_t bytes;
    };
    static std::vector<Announced> announced;
    const auto advice = [](void* data, std::size_t bytes) { announced.push_back({data, bytes}); };
    for (bool sixteenBit : {true, false}) {
        announced.clear();
        const std::size_t width = sixteenBit ? 2 : 4;
        SegmentSamples samples(sixteenBit, advice);
        const std::size_t large = 3 * 1024 * 1024; // frames of stereo: megabytes
        samples.resize(large, 2);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(announced[0].bytes, large * 2 * width);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(announced[0].data) % (std::size_t(2) << 20), 0u);
        std::vector<float> scratch;
        const float one[2] = {0.5f, -0.5f};
        samples.store(large - 1, one, 1);
        EXPECT_TRUE(sameBits(samples.load(large - 1, 1, scratch), one, 2));
        // Smaller or the same: the buffer goes round, nothing new.
        samples.clear();
        samples.resize(large / 2, 2);
        samples.resize(large, 2);
        EXPECT_EQ(announced.size(), 1u);
        // Larger: a new one.
        samples.clear();
        samples.resize(large + 1, 2);
        ASSERT_EQ(announced.size(), 2u) << sixteenBit;
        EXPECT_EQ(announced[1].bytes, (large + 1) * 2 * width);
        // A small one is announced too, wherever it lies.
        SegmentSamples small(sixteenBit, advice);
        small.resize(10, 1);
        ASSERT_EQ(announced.size(), 3u);
        EXPECT_EQ(announced[2].bytes, 10 * width);
    }
}

} // namespace
