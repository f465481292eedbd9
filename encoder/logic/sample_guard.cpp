/*
 * Makes float samples fit for the encoder by zeroing NaN or infinite values and pinning finite
 * ones past full scale to ±1, and counts what it changed. RepairTally::guard first claims, under
 * the mutex, the frames of its block that no earlier call has counted. It then repairs every
 * sample of the block but adds only the claimed frames' repairs to the shared total. counted_
 * holds the counted frame ranges as joined begin→end entries. repairWarning turns a total into the
 * user's warning line.
 */
#include "logic/sample_guard.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nuxa::encoder {

SampleRepairs& SampleRepairs::operator+=(const SampleRepairs& other)
{
    nonFinite += other.nonFinite;
    clipped += other.clipped;
    return *this;
}

SampleRepairs guardSamples(float* samples, std::size_t count)
{
    SampleRepairs repairs;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        // isfinite is tested first because a NaN fails both range comparisons below and would
        // otherwise pass through unchanged.
        if (!std::isfinite(s)) {
            samples[i] = 0.0f;
            ++repairs.nonFinite;
        } else if (s > 1.0f || s < -1.0f) {
            // Only finite values reach here; each goes to full scale of its own sign, e.g. 1.5 →
            // 1.0 and -3.0 → -1.0.
            samples[i] = s > 0 ? 1.0f : -1.0f;
            ++repairs.clipped;
        }
    }
    return repairs;
}

void RepairTally::guard(std::uint64_t firstFrame, float* samples, std::size_t frames, int channels)
{
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> fresh = claim(firstFrame, firstFrame + frames);
    // The samples themselves are guarded outside the lock; only the claimed stretches count.
    const std::size_t width = static_cast<std::size_t>(channels);
    const auto at = [&](std::uint64_t frame) { return samples + (frame - firstFrame) * width; };
    SampleRepairs found;
    std::uint64_t pos = firstFrame;
    for (const auto& [begin, until] : fresh) {
        // The gap before a claimed stretch was already counted by another reader, so it is still
        // repaired in this buffer but its repairs are thrown away. E.g. block [100,150) with fresh
        // {(120,150)}: frames 100–119 are repaired uncounted, and 120–149 are repaired and
        // counted.
        guardSamples(at(pos), (begin - pos) * width);
        found += guardSamples(at(begin), (until - begin) * width);
        pos = until;
    }
    // The tail after the last claimed stretch; it holds zero samples when that stretch reaches the
    // block's end.
    guardSamples(at(pos), (firstFrame + frames - pos) * width);
    std::lock_guard<std::mutex> lock(mutex_);
    total_ += found;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> RepairTally::claim(std::uint64_t first, std::uint64_t end)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fresh;
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t pos = first;
    // The range just before upper_bound may already cover `first`, so pos skips to its end. E.g.
    // counted {0→100} and claim [50,150): pos becomes 100, and the loop yields (100,150).
    auto next = counted_.upper_bound(pos);
    if (next != counted_.begin() && std::prev(next)->second > pos)
        pos = std::prev(next)->second;
    while (pos < end) {
        const std::uint64_t stop = next == counted_.end() ? end : std::min(end, next->first);
        if (stop > pos)
            fresh.emplace_back(pos, stop);
        if (next == counted_.end())
            break;
        // max keeps pos from moving back should a range end before pos.
        pos = std::max(pos, next->second);
        ++next;
    }
    // Marked while the same lock is held, so two readers can never both claim the same frames.
    for (const auto& [begin, until] : fresh)
        markCounted(begin, until);
    return fresh;
}

void RepairTally::markCounted(std::uint64_t begin, std::uint64_t end)
{
    // Joined with its neighbours, so a file read block after block keeps one entry.
    auto next = counted_.find(end);
    if (next != counted_.end()) {
        end = next->second;
        counted_.erase(next);
    }
    auto after = counted_.upper_bound(begin);
    // A range that ends exactly at `begin` is stretched rather than adding an entry: {0→100}
    // marked with [100,200) becomes {0→200}.
    if (after != counted_.begin() && std::prev(after)->second == begin) {
        std::prev(after)->second = end;
        return;
    }
    counted_[begin] = end;
}

SampleRepairs RepairTally::total() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

std::string repairWarning(const SampleRepairs& repairs, const std::string& inputName)
{
    // Nothing repaired gives an empty string, so the caller can print the result unconditionally.
    if (repairs.nonFinite == 0 && repairs.clipped == 0)
        return {};
    std::string text = "Aviso: \"" + inputName + "\" tiene muestras que no se pueden codificar: ";
    if (repairs.nonFinite > 0)
        text += std::to_string(repairs.nonFinite) + " no numéricas o infinitas, puestas a 0";
    if (repairs.nonFinite > 0 && repairs.clipped > 0)
        text += ", y ";
    if (repairs.clipped > 0)
        text += std::to_string(repairs.clipped) + " fuera de escala, recortadas al máximo";
    return text + ".\n";
}

} // namespace nuxa::encoder
