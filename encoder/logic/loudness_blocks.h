#pragma once

#include <array>
#include <cstdint>

namespace nuxa::encoder {

// The gating blocks of a stretch of a track (BS.1770: 400 ms, one every 100 ms, K-weighted mean
// squares summed over the channels) kept as counts in steps of a tenth of a LU from -70 LUFS
// up, and its sample peak. Stretches measured apart (a parallel encode's segments) merge into
// the whole track's, and the track is gated once: the same figure as one meter over all of it.
// The room is the same however long the track.
class LoudnessBlocks {
public:
    static constexpr int kSteps = 1000; // -70 to +30 LUFS

    // One block's energy; one below the absolute gate (-70 LUFS) is not counted.
    void addBlock(double energy);
    void addPeak(double samplePeak);
    void merge(const LoudnessBlocks& other);

    std::uint64_t blocks() const { return blocks_; }
    double peak() const { return peak_; }
    // The integrated loudness, gated absolutely and relatively (-10 LU); -infinity with no block.
    double integratedLufs() const;

    bool operator==(const LoudnessBlocks& other) const
    {
        return counts_ == other.counts_ && peak_ == other.peak_;
    }

private:
    std::array<std::uint64_t, kSteps> counts_{};
    std::uint64_t blocks_ = 0;
    double peak_ = 0;
};

// Energy and loudness as BS.1770 relates them.
double loudnessOfEnergy(double energy);
double energyOfLoudness(double lufs);

} // namespace nuxa::encoder
