#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nuxa::encoder {

// What was changed in samples before they reached the encoder.
struct SampleRepairs {
    std::uint64_t nonFinite = 0;      // NaN or infinite, set to 0
    std::uint64_t clipped = 0;        // beyond full scale, set to +1 or -1

    SampleRepairs& operator+=(const SampleRepairs& other);
};

// libmp3lame asserts (and the process aborts) on a NaN, an infinity or a float far past full
// scale, all of which a float WAV can hold: puts each sample where the library can take it.
SampleRepairs guardSamples(float* samples, std::size_t count);

// Counts each frame's repairs once, however many readers pass over it: the parallel encode
// reads the frames around a chunk's edges twice, from several threads.
class RepairTally {
public:
    // Guards `frames` frames of `channels` interleaved samples that begin at `firstFrame`.
    void guard(std::uint64_t firstFrame, float* samples, std::size_t frames, int channels);
    SampleRepairs total() const;

private:
    // The stretches of [first, end) no reader has counted yet, now marked as counted.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> claim(std::uint64_t first, std::uint64_t end);
    void markCounted(std::uint64_t begin, std::uint64_t end);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> counted_; // begin -> end of the frames already counted
    SampleRepairs total_;
};

// The warning line (ended by "\n") for `inputName`; empty when nothing was changed.
std::string repairWarning(const SampleRepairs& repairs, const std::string& inputName);

} // namespace nuxa::encoder
