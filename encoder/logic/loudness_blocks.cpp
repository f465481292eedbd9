#include "logic/loudness_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuxa::encoder {
namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kKWeightingOffsetDb = 0.691;
constexpr double kRelativeGateLu = -10.0;
constexpr double kStepsPerLu = 10.0;
constexpr double kMiddleOfFirstStepLufs = -69.95;

// The energies where each step begins, and each step's own energy: that of its middle. Fixed
// once, so every stretch and the whole track count a block in the same step.
struct Steps {
    std::array<double, LoudnessBlocks::kSteps + 1> lowest{};
    std::array<double, LoudnessBlocks::kSteps> middle{};

    Steps()
    {
        // Written as libebur128 writes them, to the last bit: a block on the edge of a step
        // lands in the same one.
        for (int i = 0; i <= LoudnessBlocks::kSteps; ++i)
            lowest[static_cast<std::size_t>(i)] = energyOfLoudness(i / kStepsPerLu + kAbsoluteGateLufs);
        for (int i = 0; i < LoudnessBlocks::kSteps; ++i)
            middle[static_cast<std::size_t>(i)] =
                energyOfLoudness(i / kStepsPerLu + kMiddleOfFirstStepLufs);
    }
};

const Steps& steps()
{
    static const Steps table;
    return table;
}

// The step an energy at or above the absolute gate falls in; the loudest one past +30 LUFS.
std::size_t stepOf(double energy)
{
    const auto& lowest = steps().lowest;
    const auto above = std::upper_bound(lowest.begin() + 1, lowest.end() - 1, energy);
    return static_cast<std::size_t>(above - lowest.begin()) - 1;
}

} // namespace

double loudnessOfEnergy(double energy)
{
    return 10 * (std::log(energy) / std::log(10.0)) - kKWeightingOffsetDb;
}

double energyOfLoudness(double lufs)
{
    return std::pow(10.0, (lufs + kKWeightingOffsetDb) / 10.0);
}

void LoudnessBlocks::addBlock(double energy)
{
    if (!(energy >= steps().lowest[0]))
        return;
    ++counts_[stepOf(energy)];
    ++blocks_;
}

void LoudnessBlocks::addPeak(double samplePeak)
{
    peak_ = std::max(peak_, samplePeak);
}

void LoudnessBlocks::merge(const LoudnessBlocks& other)
{
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i] += other.counts_[i];
    blocks_ += other.blocks_;
    peak_ = std::max(peak_, other.peak_);
}

double LoudnessBlocks::integratedLufs() const
{
    const Steps& table = steps();
    if (blocks_ == 0)
        return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        sum += static_cast<double>(counts_[i]) * table.middle[i];
    const double gate = sum / static_cast<double>(blocks_) * std::pow(10.0, kRelativeGateLu / 10.0);
    // The first step counted is the one whose energy reaches the gate.
    std::size_t first = 0;
    if (gate >= table.lowest[0]) {
        first = stepOf(gate);
        if (gate > table.middle[first])
            ++first;
    }
    double gated = 0;
    std::uint64_t counted = 0;
    for (std::size_t i = first; i < counts_.size(); ++i) {
        gated += static_cast<double>(counts_[i]) * table.middle[i];
        counted += counts_[i];
    }
    if (counted == 0)
        return -std::numeric_limits<double>::infinity();
    return loudnessOfEnergy(gated / static_cast<double>(counted));
}

} // namespace nuxa::encoder
