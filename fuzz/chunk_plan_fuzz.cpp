// The segment plan: any length (unknown and absurd ones a header may claim included), rate,
// frame size and thread count. It never holds more than kMostSegments pieces, and the pieces
// cover the input once, in order, each with its warm-up lined up on the padding pattern.
#include "fuzz_support.h"

#include "logic/chunk_plan.h"

#include <cstring>

namespace {

using namespace nuxa::encoder;

std::uint64_t length(nuxa::fuzz::FuzzBytes& in)
{
    // Mostly lengths near the edges: small ones, a few hours, and what a header can claim.
    switch (in.pick(4)) {
    case 0:
        return in.byte() * 1152ULL + in.byte();
    case 1:
        return (std::uint64_t(in.byte()) << 24 | std::uint64_t(in.byte()) << 16 | in.byte() << 8 | in.byte());
    case 2:
        return ~std::uint64_t(0) >> in.pick(64);
    default: {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | in.byte();
        return v;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nuxa::fuzz::FuzzBytes in(data, size);
    const std::uint64_t samples = length(in);
    const int frame = in.flag() ? 1152 : 576;
    const int threads = static_cast<int>(in.pick(66)) - 1;
    const int segmentFrames = static_cast<int>(in.byte()) << 6 | in.byte();
    const int warmup = static_cast<int>(in.pick(129));
    const int minChunk = static_cast<int>(in.pick(200)) + 1;
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const int rate = rates[in.pick(9)];
    const int kbps = static_cast<int>(in.pick(320)) + 8;

    const int align = paddingPeriodFrames(rate, frame, kbps);
    FUZZ_CHECK(align >= 1 && align <= rate);
    const SegmentLayout layout = segmentLayout(samples, frame, threads, segmentFrames);
    FUZZ_CHECK(layout.pieces >= 1 && static_cast<std::uint64_t>(layout.pieces) <= kMostSegments);
    const int count = segmentCount(samples, frame, segmentFrames);
    FUZZ_CHECK(count >= 1 && static_cast<std::uint64_t>(count) <= kMostSegments + 1);

    // The pieces asked for as the engine asks, and far more than any layout gives.
    const int asked = in.flag() ? layout.pieces : static_cast<int>(in.byte()) << 16 | in.byte();
    const std::vector<EncodeChunk> chunks =
        planChunks(samples, frame, asked, warmup, minChunk, align, in.flag() ? layout.tailPieces : threads);
    FUZZ_CHECK(!chunks.empty() && chunks.size() <= kMostSegments);
    FUZZ_CHECK(chunks.back().keptMp3Frames == 0);
    if (chunks.size() == 1) {
        FUZZ_CHECK(chunks[0].firstSample == 0 && chunks[0].warmupMp3Frames == 0);
        return 0;
    }
    const std::uint64_t frames = samples / static_cast<std::uint64_t>(frame);
    std::uint64_t start = 0; // where each piece's kept frames begin
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const EncodeChunk& c = chunks[k];
        FUZZ_CHECK(c.firstSample % static_cast<std::uint64_t>(frame) == 0);
        const std::uint64_t first = c.firstSample / static_cast<std::uint64_t>(frame);
        FUZZ_CHECK(first % static_cast<std::uint64_t>(align) == 0);
        FUZZ_CHECK(first + static_cast<std::uint64_t>(c.warmupMp3Frames) == start);
        FUZZ_CHECK(c.warmupMp3Frames >= 0 && (start == 0 || c.warmupMp3Frames >= std::min<int>(warmup, int(start))));
        if (k + 1 < chunks.size()) {
            FUZZ_CHECK(c.keptMp3Frames >= 1);
            start += c.keptMp3Frames;
            // The reader runs on past a piece's end: the input must still hold those frames.
            FUZZ_CHECK(start + static_cast<std::uint64_t>(minChunk) <= frames);
        }
    }
    return 0;
}
