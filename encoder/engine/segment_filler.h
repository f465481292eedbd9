#pragma once

#include "engine/segment_source.h"
#include "engine/stream_input.h"
#include "logic/segment_samples.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// Where no worker can read the file for itself (a converted rate, a stream read once): the
// calling thread reads the stream in order into the segments' held samples, each segment's head
// taken from what the one before it read, and hands every block to the segment's worker at once.
class SegmentFiller {
public:
    // `longest`: the most sample frames a segment holds; every buffer has that room from the start.
    SegmentFiller(StreamInput& source, Arrivals& arrivals, bool sixteenBitSamples, std::size_t longest)
        : source_(source), arrivals_(arrivals), sixteenBit_(sixteenBitSamples), longest_(longest)
    {
    }

    // Room for the sample frames [begin, end) of the stream, with what was read of them already
    // in place: `arrived` says how many.
    SegmentSamples start(std::uint64_t begin, std::uint64_t end, std::atomic<std::size_t>& arrived);
    // Reads the rest of them; `next` is where the following segment's samples begin (they are
    // kept for it), or the end. `afterBlock` runs on this thread after every block read: a
    // segment takes a while to read, and the run's progress goes on meanwhile.
    bool fill(SegmentSamples& samples, std::uint64_t begin, std::uint64_t next, std::atomic<std::size_t>& arrived,
              std::string& error, const std::function<void()>& afterBlock = {});
    // A segment's buffer, once no encoder needs it: it goes round.
    void giveBack(SegmentSamples&& samples);

private:
    std::size_t carriedHead(SegmentSamples& samples, std::uint64_t begin) const;
    void keepTail(const SegmentSamples& samples, std::uint64_t begin, std::uint64_t next);

    StreamInput& source_;
    Arrivals& arrivals_;
    bool sixteenBit_;
    std::size_t longest_;
    std::vector<SegmentSamples> spare_;
    std::vector<float> tail_;         // the last sample frames read, from tailFrom_ on
    std::uint64_t tailFrom_ = 0;
    std::vector<float> block_;        // what the source gives at a time
    std::vector<float> scratch_;      // 16-bit samples widened (kept: a fresh one faults in again)
};

} // namespace nuxa::encoder
