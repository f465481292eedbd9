#pragma once

#include "logic/segment_samples.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nuxa::encoder {

// Reads `count` sample frames of the stream from frame `from` on, as 16-bit values (v for the
// float v / 32768): how many it read, or -1.
using StreamReader = std::function<long long(std::uint64_t from, std::int16_t* out, std::size_t count)>;

// Where the reading thread meets the workers: a segment is handed to a worker as soon as its
// reading starts, and its encoder waits only where it catches up with the reading, so no core
// sits idle while a whole segment is read.
class Arrivals {
public:
    explicit Arrivals(const std::atomic<bool>& stop) : stop_(stop) {}

    // The reader: the first `frames` sample frames of a segment are there.
    void publish(std::atomic<std::size_t>& arrived, std::size_t frames);
    // A worker: true once `frames` sample frames are there, false if the run stops first.
    bool await(const std::atomic<std::size_t>& arrived, std::size_t frames);
    // After the stop flag is set: no worker waits for samples that will not come.
    void stopWaiting();

private:
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable arrived_;
};

// Where a segment's encoder and its loudness meter take the stream's sample frames from, by
// their place in the stream.
class SegmentSource {
public:
    virtual ~SegmentSource() = default;

    // `count` sample frames from stream frame `at` on, interleaved floats, good until the next
    // call; none when they cannot be had, with the reason in failure() (empty where the run
    // stopped first).
    virtual const float* samplesAt(std::uint64_t at, std::size_t count) = 0;
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
};

// A worker that reads the file for itself, through a reader of its own, a block at a time and
// never past `end` (the segment's last sample frame but one).
class ReadingSource final : public SegmentSource {
public:
    ReadingSource(const StreamReader& reader, int channels, std::uint64_t end)
        : reader_(reader), channels_(channels), end_(end)
    {
    }
    const float* samplesAt(std::uint64_t at, std::size_t count) override;

private:
    const StreamReader& reader_;
    int channels_;
    std::uint64_t end_;
    SegmentSamples block_{true};      // the block read last, from stream frame blockFrom_ on
    std::uint64_t blockFrom_ = 0;
    std::vector<float> wide_;         // the frames asked for, as floats
};

// A segment's samples as the reading thread reads them into `samples`, which holds the stream's
// sample frames from `first` on; `arrived` of them are there yet.
class HeldSource final : public SegmentSource {
public:
    HeldSource(const SegmentSamples& samples, std::uint64_t first, const std::atomic<std::size_t>& arrived,
               Arrivals& arrivals)
        : samples_(samples), first_(first), arrived_(arrived), arrivals_(arrivals)
    {
    }
    const float* samplesAt(std::uint64_t at, std::size_t count) override;

private:
    const SegmentSamples& samples_;
    std::uint64_t first_;
    const std::atomic<std::size_t>& arrived_;
    Arrivals& arrivals_;
    std::vector<float> wide_;         // frames held in 16 bits, as floats
};

} // namespace nuxa::encoder
