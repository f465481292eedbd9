/*
 * Gives segment encoders sample frames by their place in the stream. A worker either reads them a
 * block at a time through a reader of its own, or waits for them while the reading thread fills a
 * shared buffer. Arrivals pairs a mutex with a condition variable. Workers wait there on a
 * segment's arrived count, and either a publish or a stop wakes them.
 */
#include "engine/segment_source.h"

#include "logic/error_text.h"

#include <algorithm>

namespace nuxa::encoder {

void Arrivals::publish(std::atomic<std::size_t>& arrived, std::size_t frames)
{
    arrived.store(frames, std::memory_order_release);
    { std::lock_guard<std::mutex> lock(mutex_); } // no worker between its check and its wait
    arrived_.notify_all();
}

bool Arrivals::await(const std::atomic<std::size_t>& arrived, std::size_t frames)
{
    if (arrived.load(std::memory_order_acquire) >= frames)
        return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait also ends on stop, so the check after it tells a stop from the frames having
    // arrived.
    arrived_.wait(lock, [&] { return stop_.load() || arrived.load(std::memory_order_acquire) >= frames; });
    return arrived.load(std::memory_order_acquire) >= frames;
}

void Arrivals::stopWaiting()
{
    { std::lock_guard<std::mutex> lock(mutex_); }
    arrived_.notify_all();
}

const float* ReadingSource::samplesAt(std::uint64_t at, std::size_t count)
{
    constexpr std::size_t kBlockFrames = 8192;
    // A request that lies wholly inside the last block read is served from it without reading
    // again.
    const bool held = at >= blockFrom_ && at + count <= blockFrom_ + block_.frames();
    if (!held) {
        if (at + count > end_) {
            failure_ = kInputEndsEarly;
            return nullptr;
        }
        const std::size_t block =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kBlockFrames, count), end_ - at));
        block_.resize(block, channels_);
        const long long got = reader_(at, block_.sixteenBitAt(0), block);
        if (got != static_cast<long long>(block)) {
            block_.clear();
            // A negative result means the input is unreadable; any other short read means the
            // input ended early.
            failure_ = got < 0 ? kInputUnreadable : kInputEndsEarly;
            return nullptr;
        }
        blockFrom_ = at;
    }
    return block_.load(static_cast<std::size_t>(at - blockFrom_), count, wide_);
}

const float* HeldSource::samplesAt(std::uint64_t at, std::size_t count)
{
    const std::size_t from = static_cast<std::size_t>(at - first_);
    if (at < first_ || from + count > samples_.frames()) {
        failure_ = kInputEndsEarly;
        return nullptr;
    }
    if (!arrivals_.await(arrived_, from + count))
        return nullptr; // the run stopped: no reason of this segment's
    return samples_.load(from, count, wide_);
}

} // namespace nuxa::encoder
