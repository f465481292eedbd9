/*
 * Opens the input once more and wraps it in a reader that seeks only where a read does not
 * continue from the last one. After a failed seek or a read that gives nothing, it forgets its
 * place, so the next read seeks.
 */
#include "engine/segment_reader.h"

#include <memory>

namespace nuxa::encoder {

Result<StreamReader> openSegmentReader(const AudioSource& input)
{
    Result<std::unique_ptr<AudioSource>> reopened = input.openAnother();
    if (!reopened)
        return reopened.problem();
    std::shared_ptr<AudioSource> file = std::move(reopened.value());
    constexpr std::uint64_t kNowhere = ~std::uint64_t(0);
    return StreamReader([file, at = kNowhere](std::uint64_t from, std::int16_t* out, std::size_t count) mutable {
        if (from != at && !file->seek(from)) {
            at = kNowhere;
            return -1LL;
        }
        const long long got = file->read(out, count);
        at = got > 0 ? from + static_cast<std::uint64_t>(got) : kNowhere;
        return got;
    });
}

} // namespace nuxa::encoder
