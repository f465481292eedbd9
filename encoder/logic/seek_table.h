#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace nuxa::encoder {

using SeekTable = std::array<std::uint8_t, 100>;

// The seek table libmp3lame builds from the frames' bitrates, built as the frames go by: it
// samples the running sum of kbps at most 400 times, and when the samples fill up every second
// one is dropped and the step doubles. A table built here matches the library's own for the
// same frames, and a stream of any length costs the same room.
class SeekTableBuilder {
public:
    void add(int kbps);
    SeekTable table() const;

private:
    static constexpr int kBagSize = 400;
    std::array<std::int64_t, kBagSize> bag_{};
    // 64 bits: at 320 kbps an int sum overflows after 6.7 million frames (49 hours).
    std::int64_t sum_ = 0;
    int seen_ = 0;
    int want_ = 1;
    int pos_ = 0;
};

SeekTable seekTableFromBitrates(const std::vector<int>& frameKbps);

} // namespace nuxa::encoder
