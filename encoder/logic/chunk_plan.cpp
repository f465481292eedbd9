#include "logic/chunk_plan.h"

#include "logic/mp3_frame.h"

#include <algorithm>

namespace nuxa::encoder {

std::vector<EncodeChunk> planChunks(std::uint64_t inputSamples, int samplesPerFrame, int pieces, int warmupFrames,
                                    int minChunkFrames, int alignFrames, int tailPieces)
{
    const std::vector<EncodeChunk> single{EncodeChunk{}};
    if (pieces < 2 || samplesPerFrame <= 0 || warmupFrames < 0 || minChunkFrames < 1 || alignFrames < 1)
        return single;
    const std::uint64_t frames = inputSamples / static_cast<std::uint64_t>(samplesPerFrame);
    // Fewer pieces than asked rather than pieces too short to be worth their warm-up.
    const std::uint64_t count = std::min({static_cast<std::uint64_t>(pieces),
                                          frames / static_cast<std::uint64_t>(minChunkFrames), kMostSegments});
    if (count < 2)
        return single;
    // Lengths in eighths: eight for a piece, four for a half, one for an eighth.
    std::uint64_t tail = tailPieces > 0 && 2 * static_cast<std::uint64_t>(tailPieces) < count
                             ? static_cast<std::uint64_t>(tailPieces)
                             : 0;
    const auto partsOf = [&](std::uint64_t k) -> std::uint64_t {
        return k + 2 * tail < count ? 8 : k + tail < count ? 4 : 1;
    };
    const auto totalParts = [&] { return 8 * (count - 2 * tail) + 5 * tail; };
    if (tail > 0 && frames / totalParts() < static_cast<std::uint64_t>(minChunkFrames))
        tail = 0;
    const std::uint64_t parts = totalParts();

    std::vector<EncodeChunk> chunks;
    std::uint64_t start = 0;
    std::uint64_t partsThrough = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t align = static_cast<std::uint64_t>(alignFrames);
        const std::uint64_t warmup = static_cast<std::uint64_t>(warmupFrames);
        partsThrough += partsOf(k);
        std::uint64_t end = frames * partsThrough / parts; // the last one: the input's end
        // Moved down to where the next warm-up begins on the padding pattern: no frame is
        // encoded only to line it up.
        if (k + 1 < count && end >= start + warmup + align)
            end = (end - warmup) / align * align + warmup;
        EncodeChunk chunk;
        const std::uint64_t earliest = start > static_cast<std::uint64_t>(warmupFrames) ? start - warmupFrames : 0;
        const std::uint64_t first = earliest / align * align;
        chunk.warmupMp3Frames = static_cast<int>(start - first);
        chunk.firstSample = first * static_cast<std::uint64_t>(samplesPerFrame);
        chunk.keptMp3Frames = k + 1 < count ? end - start : 0;
        chunks.push_back(chunk);
        start = end;
    }
    return chunks;
}

int segmentCount(std::uint64_t inputSamples, int samplesPerFrame, int segmentFrames)
{
    if (samplesPerFrame <= 0 || segmentFrames <= 0)
        return 1;
    const std::uint64_t frames = inputSamples / static_cast<std::uint64_t>(samplesPerFrame);
    const std::uint64_t size = static_cast<std::uint64_t>(segmentFrames);
    const std::uint64_t count = (frames + size - 1) / size;
    return count < 1 ? 1 : static_cast<int>(std::min(count, kMostSegments + 1));
}

SegmentLayout segmentLayout(std::uint64_t inputSamples, int samplesPerFrame, int threads, int segmentFrames,
                            int cores)
{
    if (threads < 2 || samplesPerFrame <= 0 || segmentFrames <= 0)
        return {};
    if (segmentCount(inputSamples, samplesPerFrame, segmentFrames) <= threads)
        return {threads, 0};
    // The tail evens out the cores, not the threads that take turns on them.
    const int sharing = cores > 0 ? std::min(threads, std::max(2, cores)) : threads;
    // Full pieces of eight parts, the tail's halves and eighths of four and one: the fewest full
    // pieces for which a part is at most an eighth of `segmentFrames`.
    const std::uint64_t frames = inputSamples / static_cast<std::uint64_t>(samplesPerFrame);
    const std::uint64_t size = static_cast<std::uint64_t>(segmentFrames);
    const std::uint64_t tail = static_cast<std::uint64_t>(sharing);
    const std::uint64_t parts = (8 * frames + size - 1) / size;
    const std::uint64_t full = parts > 5 * tail ? (parts - 5 * tail + 7) / 8 : 1;
    const std::uint64_t pieces = std::max<std::uint64_t>(std::max<std::uint64_t>(full, 1) + 2 * tail,
                                                         static_cast<std::uint64_t>(threads));
    if (pieces > kMostSegments)
        return {};
    return {static_cast<int>(pieces), sharing};
}

int paddingPeriodFrames(int sampleRateHz, int samplesPerFrame, int bitrateKbps)
{
    if (sampleRateHz <= 0 || samplesPerFrame <= 0 || bitrateKbps <= 0)
        return 1;
    // The fraction of a byte each frame carries over, in units of 1/rate.
    long long a = frameBytesTimesRate(samplesPerFrame, bitrateKbps) % sampleRateHz;
    long long b = sampleRateHz;
    if (a == 0)
        return 1;
    while (b != 0) {
        const long long t = a % b;
        a = b;
        b = t;
    }
    return static_cast<int>(sampleRateHz / a);
}

} // namespace nuxa::encoder
