#include "logic/chunk_plan.h"

#include <algorithm>

namespace nuxa::encoder {

std::vector<EncodeChunk> planChunks(std::uint64_t inputSamples, int samplesPerFrame, int threads, int warmupFrames,
                                    int minChunkFrames, int alignFrames)
{
    const std::vector<EncodeChunk> single{EncodeChunk{}};
    if (threads < 2 || samplesPerFrame <= 0 || warmupFrames < 0 || minChunkFrames < 1 || alignFrames < 1)
        return single;
    const std::uint64_t frames = inputSamples / static_cast<std::uint64_t>(samplesPerFrame);
    // Fewer pieces than threads rather than pieces too short to be worth their warm-up.
    const std::uint64_t pieces =
        std::min(static_cast<std::uint64_t>(threads), frames / static_cast<std::uint64_t>(minChunkFrames));
    if (pieces < 2)
        return single;

    std::vector<EncodeChunk> chunks;
    std::uint64_t start = 0;
    for (std::uint64_t k = 0; k < pieces; ++k) {
        const std::uint64_t end = frames * (k + 1) / pieces; // the last one: the input's end
        EncodeChunk chunk;
        const std::uint64_t align = static_cast<std::uint64_t>(alignFrames);
        const std::uint64_t earliest = start > static_cast<std::uint64_t>(warmupFrames) ? start - warmupFrames : 0;
        const std::uint64_t first = earliest / align * align;
        chunk.warmupFrames = static_cast<int>(start - first);
        chunk.firstSample = first * static_cast<std::uint64_t>(samplesPerFrame);
        chunk.keptFrames = k + 1 < pieces ? end - start : 0;
        chunks.push_back(chunk);
        start = end;
    }
    return chunks;
}

int paddingPeriodFrames(int sampleRateHz, int samplesPerFrame, int bitrateKbps)
{
    if (sampleRateHz <= 0 || samplesPerFrame <= 0 || bitrateKbps <= 0)
        return 1;
    // Bytes per frame = samplesPerFrame / 8 * 1000 * kbps / rate; its fraction in units of 1/rate.
    const long long whole = static_cast<long long>(samplesPerFrame) / 8 * 1000 * bitrateKbps;
    long long a = whole % sampleRateHz;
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
