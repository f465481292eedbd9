#include "engine/segment_filler.h"

#include "engine/platform.h"
#include "logic/error_text.h"

#include <algorithm>

namespace nuxa::encoder {

SegmentSamples SegmentFiller::start(std::uint64_t begin, std::uint64_t end, std::atomic<std::size_t>& arrived)
{
    SegmentSamples samples(sixteenBit_, platform::adviseLargePages);
    if (spare_.empty()) {
        // Room for the longest segment from the start: a buffer that had to grow later would be
        // taken, and its pages faulted in, a second time.
        samples.resize(longest_, source_.channels());
    } else {
        samples = std::move(spare_.back());
        spare_.pop_back();
    }
    samples.resize(static_cast<std::size_t>(end - begin), source_.channels()); // never moves while it is read
    arrived.store(carriedHead(samples, begin), std::memory_order_relaxed);
    return samples;
}

void SegmentFiller::giveBack(SegmentSamples&& samples)
{
    samples.clear();
    spare_.push_back(std::move(samples));
}

// Copies what the previous segment read of this one's head; returns how many sample frames.
std::size_t SegmentFiller::carriedHead(SegmentSamples& samples, std::uint64_t begin) const
{
    const std::size_t channels = static_cast<std::size_t>(source_.channels());
    const std::uint64_t end = begin + samples.frames();
    const std::uint64_t tailEnd = tailFrom_ + tail_.size() / channels;
    if (begin < tailFrom_ || begin >= tailEnd)
        return 0;
    const std::size_t have = static_cast<std::size_t>(std::min(end, tailEnd) - begin);
    samples.store(0, tail_.data() + (begin - tailFrom_) * channels, have);
    return have;
}

bool SegmentFiller::fill(SegmentSamples& samples, std::uint64_t begin, std::uint64_t next,
                         std::atomic<std::size_t>& arrived, std::string& error, const std::function<void()>& afterBlock)
{
    constexpr std::size_t kBlockFrames = 8192;
    const std::size_t size = samples.frames();
    std::size_t have = arrived.load(std::memory_order_relaxed);
    if (have < size && source_.position() != begin + have) {
        error = failureText(Failure::SegmentsOutOfOrder);
        return false;
    }
    // 16-bit samples go straight where they are held: no floats in between, nothing to guard.
    const bool direct = sixteenBit_ && source_.sixteenBit();
    if (!direct)
        block_.resize(kBlockFrames * static_cast<std::size_t>(source_.channels()));
    while (have < size) {
        const std::size_t count = std::min(kBlockFrames, size - have);
        const long long got =
            direct ? source_.read(samples.sixteenBitAt(have), count) : source_.read(block_.data(), count);
        if (got <= 0) {
            error = got < 0 ? source_.error() : kInputEndsEarly;
            return false;
        }
        if (!direct)
            samples.store(have, block_.data(), static_cast<std::size_t>(got));
        have += static_cast<std::size_t>(got);
        arrivals_.publish(arrived, have);
        if (afterBlock)
            afterBlock();
    }
    keepTail(samples, begin, next);
    return true;
}

// What the next segment starts with is read already: keep it.
void SegmentFiller::keepTail(const SegmentSamples& samples, std::uint64_t begin, std::uint64_t next)
{
    const std::size_t channels = static_cast<std::size_t>(source_.channels());
    const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(next - begin, samples.frames()));
    const std::size_t count = samples.frames() - from;
    const float* floats = samples.load(from, count, scratch_);
    tail_.assign(floats, floats + count * channels);
    tailFrom_ = begin + from;
}

} // namespace nuxa::encoder
