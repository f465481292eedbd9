/*
 * Rebuilds libmp3lame's 100-entry seek table from per-frame bitrates in fixed memory. add stores
 * the running kbps sum every want_ frames into bag_, and table maps each percent of the stream to
 * the share of the final sum reached by then, scaled to 0..255.
 */
#include "logic/seek_table.h"

#include <cmath>
#include <cstddef>

namespace nuxa::encoder {

void SeekTableBuilder::add(int kbps)
{
    sum_ += kbps;
    ++seen_;
    if (seen_ < want_)
        return;
    if (pos_ < kBagSize) {
        bag_[static_cast<std::size_t>(pos_++)] = sum_;
        seen_ = 0;
    }
    if (pos_ == kBagSize) {
        // Keeps slots 1, 3, 5 and so on, which hold the sums after an even number of old steps.
        // With want_ doubled, slot k then holds the sum after (k+1)·want_ frames, as before.
        for (int i = 1; i < kBagSize; i += 2)
            bag_[static_cast<std::size_t>(i / 2)] = bag_[static_cast<std::size_t>(i)];
        want_ *= 2;
        pos_ /= 2;
    }
}

SeekTable SeekTableBuilder::table() const
{
    SeekTable table{};
    if (pos_ <= 0)
        return table;
    // Single precision where the library uses it, so the rounding lands on the same entries.
    for (int i = 1; i < 100; ++i) {
        const float j = static_cast<float>(i) / 100.0f;
        // E.g. pos_ 400 and i 25: j = 0.25, so index 100; the clamp only matters when rounding
        // pushes j·pos_ up to pos_.
        int index = static_cast<int>(std::floor(j * static_cast<float>(pos_)));
        if (index > pos_ - 1)
            index = pos_ - 1;
        const float act = static_cast<float>(bag_[static_cast<std::size_t>(index)]);
        const float total = static_cast<float>(sum_);
        // A sample equal to the whole sum would give 256, hence the clamp; entry 0 stays 0.
        int point = static_cast<int>(256.0 * act / total);
        if (point > 255)
            point = 255;
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(point);
    }
    return table;
}

SeekTable seekTableFromBitrates(const std::vector<int>& frameKbps)
{
    SeekTableBuilder builder;
    for (int kbps : frameKbps)
        builder.add(kbps);
    return builder.table();
}

} // namespace nuxa::encoder
