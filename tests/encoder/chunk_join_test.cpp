#include "logic/chunk_plan.h"
#include "logic/rate_conversion.h"
#include "logic/stream_join.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace nuxa::encoder;

TEST(ChunkPlan, EvenPiecesOfWholeFramesWithWarmUpBefore)
{
    // 1000 frames and a bit, three threads, 64 frames of warm-up.
    const auto plan = planChunks(1000 * 1152 + 100, 1152, 3, 64, 80);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].firstSample, 0u);
    EXPECT_EQ(plan[0].warmupMp3Frames, 0);
    EXPECT_EQ(plan[0].keptMp3Frames, 333u);
    EXPECT_EQ(plan[1].firstSample, (333u - 64u) * 1152u);
    EXPECT_EQ(plan[1].warmupMp3Frames, 64);
    EXPECT_EQ(plan[1].keptMp3Frames, 333u);
    EXPECT_EQ(plan[2].firstSample, (666u - 64u) * 1152u);
    EXPECT_EQ(plan[2].keptMp3Frames, 0u) << "the last runs to the end, partial frame included";
}

TEST(ChunkPlan, WarmUpStartsWhereThePaddingPatternLinesUp)
{
    const auto plan = planChunks(1000 * 1152, 1152, 2, 64, 80, 49);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].firstSample % (49 * 1152), 0u);
    EXPECT_EQ(plan[1].firstSample, 392u * 1152u); // 500 - 64 = 436, down to 8 * 49
    EXPECT_EQ(plan[1].warmupMp3Frames, 64) << "the boundary moved instead: no longer warm-up";
    EXPECT_EQ(plan[0].keptMp3Frames, 392u + 64u);

    // Many pieces: every warm-up exactly as long, every piece as even as the pattern allows.
    const auto many = planChunks(100000 * 1152, 1152, 97, 64, 80, 49);
    ASSERT_EQ(many.size(), 97u);
    for (std::size_t k = 1; k < many.size(); ++k) {
        EXPECT_EQ(many[k].firstSample % (49 * 1152), 0u) << k;
        EXPECT_EQ(many[k].warmupMp3Frames, 64) << k;
        EXPECT_NEAR(static_cast<double>(many[k - 1].keptMp3Frames), 100000.0 / 97, 49.0) << k;
    }
}

// Where each piece of a plan starts being kept and how many frames it keeps.
std::vector<std::pair<std::uint64_t, std::uint64_t>> keptStretches(const std::vector<EncodeChunk>& plan,
                                                                   std::uint64_t frames, int frameSamples)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    for (const EncodeChunk& chunk : plan) {
        const std::uint64_t start = chunk.firstSample / frameSamples + chunk.warmupMp3Frames;
        stretches.emplace_back(start, chunk.keptMp3Frames == 0 ? frames - start : chunk.keptMp3Frames);
    }
    return stretches;
}

TEST(ChunkPlan, LastPiecesShrinkToHalvesThenEighths)
{
    struct Case {
        int align;
        int tailPieces;
    };
    for (const Case c : {Case{1, 2}, Case{49, 2}, Case{1, 3}, Case{147, 4}, Case{1, 5}}) {
        const std::uint64_t frames = 20000;
        const int pieces = 12;
        const auto plan = planChunks(frames * 1152, 1152, pieces, 64, 80, c.align, c.tailPieces);
        ASSERT_EQ(plan.size(), static_cast<std::size_t>(pieces));
        const auto stretches = keptStretches(plan, frames, 1152);
        const double eighth = double(frames) / (8 * (pieces - 2 * c.tailPieces) + 5 * c.tailPieces);
        std::uint64_t next = 0;
        for (std::size_t k = 0; k < plan.size(); ++k) {
            EXPECT_EQ(stretches[k].first, next) << "piece " << k << " takes over where the one before ends";
            next = stretches[k].first + stretches[k].second;
            if (k > 0) {
                EXPECT_EQ(plan[k].warmupMp3Frames, 64) << k;
                EXPECT_EQ(plan[k].firstSample % (static_cast<std::uint64_t>(c.align) * 1152), 0u) << k;
            }
            const std::size_t fromEnd = plan.size() - k; // 1 for the last
            const int parts = fromEnd <= std::size_t(c.tailPieces) ? 1 : fromEnd <= 2 * std::size_t(c.tailPieces) ? 4 : 8;
            EXPECT_NEAR(double(stretches[k].second), parts * eighth, c.align + 1.0)
                << "piece " << k << ", aligned to " << c.align << ", tail of " << c.tailPieces;
        }
        EXPECT_EQ(next, frames) << "the last runs to the end";
    }

    // Eighths under the least worth a warm-up, or a tail with no full piece before it: even pieces.
    for (const auto& [pieces, tail] : {std::pair{6, 2}, std::pair{4, 2}, std::pair{2, 1}}) {
        const auto even = planChunks(600 * 1152, 1152, pieces, 64, 80, 1, tail);
        ASSERT_EQ(even.size(), std::size_t(pieces));
        for (const auto& [start, kept] : keptStretches(even, 600, 1152))
            EXPECT_NEAR(double(kept), 600.0 / pieces, 1.0) << pieces << " pieces, from " << start;
    }
}

TEST(ChunkPlan, LayoutKeepsEveryPieceWithinTheSegmentLength)
{
    // Up to as many segments as workers: one piece each, no tail.
    EXPECT_EQ(segmentLayout(2048 * 1152, 1152, 2, 1024).pieces, 2);
    EXPECT_EQ(segmentLayout(2048 * 1152, 1152, 2, 1024).tailPieces, 0);
    EXPECT_EQ(segmentLayout(100 * 1152, 1152, 8, 1024).pieces, 8) << "planChunks makes fewer where too short";
    EXPECT_EQ(segmentLayout(1000000 * 1152, 1152, 1, 1024).pieces, 1);
    // Five minutes at 44.1 kHz in 16-bit segments of 2048 frames, 2 workers: 5 full pieces of
    // 1837 frames, two halves, two eighths.
    const SegmentLayout fiveMinutes = segmentLayout(11484 * 1152, 1152, 2, 2048);
    EXPECT_EQ(fiveMinutes.pieces, 9);
    EXPECT_EQ(fiveMinutes.tailPieces, 2);

    for (int threads : {2, 3, 4, 8}) {
        for (std::uint64_t frames : {2049ull, 4097ull, 9000ull, 11484ull, 40000ull, 900001ull}) {
            const SegmentLayout layout = segmentLayout(frames * 1152, 1152, threads, 2048);
            const auto plan = planChunks(frames * 1152, 1152, layout.pieces, 64, 80, 1, layout.tailPieces);
            ASSERT_EQ(plan.size(), std::size_t(layout.pieces)) << frames << " frames, " << threads << " threads";
            const bool tail = frames > 2048ull * std::uint64_t(threads);
            EXPECT_EQ(layout.tailPieces, tail ? threads : 0) << frames << " frames, " << threads << " threads";
            std::uint64_t longest = 0;
            for (const auto& [start, kept] : keptStretches(plan, frames, 1152))
                longest = std::max(longest, kept);
            EXPECT_LE(longest, 2048u) << frames << " frames, " << threads << " threads";
            // No more pieces than that needs: one full piece fewer would be over the length.
            if (tail && layout.pieces - 2 * threads > 1) {
                EXPECT_GT(8.0 * double(frames) / (8 * (layout.pieces - 2 * threads - 1) + 5 * threads), 2048.0)
                    << frames << " frames, " << threads << " threads";
            }
        }
    }
}

TEST(ChunkPlan, ThreadsPastTheCoresAddNoPiecesOfTheirOwn)
{
    // Four threads on two cores: the tail evens out two cores, as two threads' would, and each
    // thread still has a piece to start on; a short input is one piece a thread as before.
    for (std::uint64_t frames : {11484ull, 40000ull, 900001ull}) {
        const SegmentLayout two = segmentLayout(frames * 1152, 1152, 2, 2048);
        const SegmentLayout four = segmentLayout(frames * 1152, 1152, 4, 2048, 2);
        EXPECT_EQ(four.tailPieces, 2) << frames;
        EXPECT_EQ(four.pieces, std::max(two.pieces, 4)) << frames;
        EXPECT_LT(four.pieces, segmentLayout(frames * 1152, 1152, 4, 2048).pieces) << frames;
    }
    EXPECT_EQ(segmentLayout(3000 * 1152, 1152, 3, 2048, 2).pieces, 3) << "one piece a thread";
    EXPECT_EQ(segmentLayout(5000 * 1152, 1152, 8, 1024, 2).pieces, 8) << "every thread has one";
    const SegmentLayout enough = segmentLayout(11484 * 1152, 1152, 4, 2048, 8);
    EXPECT_EQ(enough.pieces, segmentLayout(11484 * 1152, 1152, 4, 2048).pieces) << "cores enough: as before";
    EXPECT_EQ(enough.tailPieces, 4);
}

TEST(ChunkPlan, OneChunkWhenThereIsNothingToShare)
{
    const std::uint64_t oneChunk[][3] = {
        {1000 * 1152, 1, 80},      // one thread
        {159 * 1152, 2, 80},       // each piece under 80 frames
        {159 * 1152, 8, 80},
        {0, 4, 80},
    };
    for (const auto& c : oneChunk) {
        const auto plan = planChunks(c[0], 1152, static_cast<int>(c[1]), 64, static_cast<int>(c[2]));
        ASSERT_EQ(plan.size(), 1u) << c[0] << " " << c[1];
        EXPECT_EQ(plan[0].firstSample, 0u);
        EXPECT_EQ(plan[0].keptMp3Frames, 0u);
    }
    EXPECT_EQ(planChunks(160 * 1152, 1152, 2, 64, 80).size(), 2u);
    EXPECT_EQ(planChunks(1000 * 1152, 1152, 64, 64, 80).size(), 12u) << "as many pieces as fit";
    EXPECT_EQ(planChunks(160 * 576, 576, 2, 64, 80).size(), 2u) << "MPEG-2 frames of 576";
}

TEST(ChunkPlan, SegmentsOfAboutTheAskedLength)
{
    EXPECT_EQ(segmentCount(1024 * 1152, 1152, 1024), 1);
    EXPECT_EQ(segmentCount(1025 * 1152, 1152, 1024), 2);
    EXPECT_EQ(segmentCount(11487 * 1152, 1152, 1024), 12) << "five minutes at 44.1 kHz";
    EXPECT_EQ(segmentCount(0, 1152, 1024), 1);
    EXPECT_EQ(segmentCount(1000, 0, 1024), 1);
    EXPECT_EQ(segmentCount(1000 * 576, 576, 0), 1);
}

TEST(ChunkPlan, AnAbsurdLengthIsEncodedInOrderInsteadOfCutIntoBillions)
{
    // What a header may claim: libsndfile's "unknown" (INT64_MAX), just past what the segments
    // could hold, and the largest count there is. None may cost more than kMostSegments pieces.
    const std::uint64_t claims[] = {std::uint64_t(INT64_MAX), (kMostSegments + 1) * 4096 * 1152, ~std::uint64_t(0)};
    for (std::uint64_t samples : claims) {
        for (int threads : {2, 3, 8, 64}) {
            const SegmentLayout layout = segmentLayout(samples, 1152, threads, 4096);
            EXPECT_EQ(layout.pieces, 1) << samples << " on " << threads;
            EXPECT_LE(planChunks(samples, 1152, 1 << 30, 64, 80, 1, threads).size(), kMostSegments) << samples;
        }
        EXPECT_EQ(segmentCount(samples, 1152, 4096), int(kMostSegments + 1)) << samples;
    }
    // The longest a FLAC header can say (18 days at 44.1 kHz) is still cut, within the bound.
    const SegmentLayout layout = segmentLayout(std::uint64_t(1) << 36, 1152, 2, 4096);
    EXPECT_GT(layout.pieces, 1);
    EXPECT_LE(std::uint64_t(layout.pieces), kMostSegments);
}

TEST(RateConversion, ResampledLengthIsTheRatioRounded)
{
    const std::uint64_t cases[][4] = {
        // input, from, to, expected
        {44100, 44100, 48000, 48000},
        {13230000, 48000, 44100, 12155063}, // 12155062.5: halves up
        {1001, 44100, 48000, 1090},         // 1089.52
        {100001, 44100, 8000, 18141},       // 18140.77
        {10, 1, 44100, 441000},
        {333, 100, 44100, 146853},
        {0, 44100, 48000, 0},
        {1ull << 40, 384000, 8000, (1ull << 40) / 48}, // no overflow on a day-long file and more
    };
    for (const auto& c : cases)
        EXPECT_EQ(resampledLength(c[0], static_cast<int>(c[1]), static_cast<int>(c[2])), c[3]) << c[0];
    EXPECT_EQ(resampledLength(1000, 0, 48000), 0u);
}

TEST(RateConversion, ARateBelowAnyAudiosIsMultipliedByEightAtMost)
{
    struct Row {
        int from;
        int to;
        bool allowed;
    };
    const Row rows[] = {
        {1, 8000, false},     {100, 44100, false},  {4000, 32000, true}, {4000, 32001, false},
        {5513, 44100, true},  {5512, 44100, false}, {7999, 48000, true}, {8000, 48000, true},
        {96000, 8000, true},  {192000, 48000, true}, {0, 44100, false},  {44100, 0, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(conversionAllowed(row.from, row.to), row.allowed) << row.from << " to " << row.to;
}

TEST(ChunkPlan, PaddingPeriods)
{
    EXPECT_EQ(paddingPeriodFrames(44100, 1152, 128), 49);
    EXPECT_EQ(paddingPeriodFrames(44100, 1152, 192), 49);
    EXPECT_EQ(paddingPeriodFrames(48000, 1152, 128), 1) << "whole bytes: never padded";
    EXPECT_EQ(paddingPeriodFrames(32000, 1152, 56), 1);
    EXPECT_EQ(paddingPeriodFrames(22050, 576, 64), 49);
    EXPECT_EQ(paddingPeriodFrames(0, 1152, 128), 1);
}

// MPEG-1 frames of 417 bytes (128 kbps, 44.1 kHz, joint stereo): 4 of header, 32 of side
// information, 381 of main data. `reservoirs` gives each frame's main_data_begin.
struct FakeStream {
    std::vector<std::uint8_t> bytes;
    NumberedFrames frames;

    FakeStream(long long first, const std::vector<int>& reservoirs, std::uint8_t fill)
    {
        for (std::size_t i = 0; i < reservoirs.size(); ++i) {
            std::vector<std::uint8_t> frame(417, static_cast<std::uint8_t>(fill + i));
            frame[0] = 0xFF;
            frame[1] = 0xFB;
            frame[2] = 0x90;
            frame[3] = 0x64;
            frame[4] = static_cast<std::uint8_t>(reservoirs[i] >> 1);
            frame[5] = static_cast<std::uint8_t>((reservoirs[i] & 1) << 7);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        frames.bytes = bytes.data();
        frames.frames = splitFrames(bytes.data(), bytes.size());
        frames.firstFrame = first;
    }
};

TEST(StreamJoin, ReadsTheReservoirFromTheSideInformation)
{
    FakeStream s(0, {0, 1, 255, 256, 511}, 0x10);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(mainDataBegin(s.bytes.data() + s.frames.frames[i].offset, s.frames.frames[i].header),
                  std::vector<int>({0, 1, 255, 256, 511})[i]);
    EXPECT_EQ(mainDataBytes(s.frames.frames[0].header), 381);
}

TEST(StreamJoin, TakesOverWhereTheNewStreamNeedsNoMoreThanTheOldHad)
{
    // a holds frames 10..19, b frames 12..21.
    FakeStream a(10, {0, 50, 100, 100, 100, 100, 300, 300, 300, 300}, 0x20);
    FakeStream b(12, {0, 10, 20, 200, 400, 250, 290, 300, 300, 0}, 0x60);
    // Frame: 12  13  14  15  16  17  18  19
    // a had: 100 100 100 100 300 300 300 300
    // b needs: 0  10  20 200 400 250 290 300
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 12, 25), 19) << "nothing short";
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 12, 17), 17) << "250 against 300";
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 15, 16), std::nullopt) << "b needs more than a had";
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 20, 25), std::nullopt) << "a holds no frame 20";
    // b's frame 12 needs nothing, but a's frame 12 had room for 100.
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 12, 12), 12);
}

TEST(StreamJoin, PrefersWhereBothWriteTheSameFrames)
{
    // a holds frames 0..11, b frames 2..13; from frame 5 on b writes exactly a's bytes.
    FakeStream a(0, {0, 100, 200, 300, 300, 250, 200, 150, 100, 50, 40, 30}, 0x20);
    FakeStream b(2, {0, 0, 300, 250, 200, 150, 100, 50, 40, 30, 20, 10}, 0x60);
    std::copy(a.bytes.begin() + 5 * 417, a.bytes.end(), b.bytes.begin() + 3 * 417);
    b.frames.frames = splitFrames(b.bytes.data(), b.bytes.size());
    // Frame 4 would need nothing short too (300 against 300), but only from 5 on are the frames
    // the same; the earliest such frame wins over the later ones.
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 2, 11), 5);
    // Too little left to see four frames alike: the least shortfall again, latest first.
    EXPECT_EQ(chooseJoin(a.frames, b.frames, 2, 4), 4);
}

TEST(StreamJoin, CopiesTheReservoirAcrossFrameBoundaries)
{
    FakeStream a(0, {0, 0, 0, 500}, 0x20);
    FakeStream b(1, {0, 0, 450, 0}, 0x70);
    // b's frame 3 reaches 450 bytes back: 381 in frame 2, 69 at the end of frame 1.
    std::vector<std::uint8_t> joined = a.bytes;
    ASSERT_TRUE(copyReservoir(joined.data(), a.frames, b.frames, 3));
    const std::size_t f1 = 417;
    const std::size_t f2 = 2 * 417;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const bool inFrame2Data = i >= f2 + 36 && i < f2 + 417;
        const bool inFrame1Tail = i >= f1 + 417 - 69 && i < f1 + 417;
        if (inFrame2Data)
            EXPECT_EQ(joined[i], b.bytes[417 + (i - f2)]) << i; // b's frame 2 is its second
        else if (inFrame1Tail)
            EXPECT_EQ(joined[i], b.bytes[(i - f1)]) << i;       // b's frame 1 is its first
        else
            EXPECT_EQ(joined[i], a.bytes[i]) << "headers, side information and the rest untouched at " << i;
    }
    EXPECT_FALSE(copyReservoir(joined.data(), a.frames, b.frames, 4)) << "b has no frame 4 in a";
    FakeStream tight(0, {0, 0, 0, 10}, 0x20);
    EXPECT_FALSE(copyReservoir(joined.data(), tight.frames, b.frames, 3)) << "450 bytes do not fit in 10";
}

} // namespace
