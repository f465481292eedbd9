#include "logic/stream_join.h"

#include <cstring>

namespace nuxa::encoder {

int mainDataBegin(const std::uint8_t* frame, const FrameHeader& header)
{
    const std::uint8_t* side = frame + 4 + (header.crcProtected ? 2 : 0);
    if (header.version == MpegVersion::Mpeg1)
        return (side[0] << 1) | (side[1] >> 7);
    return side[0];
}

int mainDataBytes(const FrameHeader& header)
{
    return header.frameBytes - 4 - (header.crcProtected ? 2 : 0) - header.sideInfoBytes;
}

bool NumberedFrames::has(long long frame) const
{
    return frame >= firstFrame && frame - firstFrame < static_cast<long long>(frames.size());
}

std::size_t NumberedFrames::offsetOf(long long frame) const
{
    return frames[static_cast<std::size_t>(frame - firstFrame)].offset;
}

namespace {

int reservoirOf(const NumberedFrames& s, long long j)
{
    const FrameSpan& f = s.frames[static_cast<std::size_t>(j - s.firstFrame)];
    return mainDataBegin(s.bytes + f.offset, f.header);
}

// The places of the `count` main data bytes just before frame J's own main data, nearest
// last; empty when the stream does not go back that far.
std::vector<std::size_t> reservoirBytes(const NumberedFrames& s, long long j, int count)
{
    std::vector<std::size_t> places(static_cast<std::size_t>(count));
    long long frame = j;
    int left = count;
    while (left > 0) {
        if (!s.has(frame - 1))
            return {};
        --frame;
        const FrameSpan& f = s.frames[static_cast<std::size_t>(frame - s.firstFrame)];
        const std::size_t end = f.offset + static_cast<std::size_t>(f.header.frameBytes);
        const int available = mainDataBytes(f.header);
        for (int i = 1; i <= available && left > 0; ++i, --left)
            places[static_cast<std::size_t>(left - 1)] = end - static_cast<std::size_t>(i);
    }
    return places;
}

} // namespace

std::optional<long long> chooseJoin(const NumberedFrames& a, const NumberedFrames& b, long long from, long long to)
{
    // Best of all: the two encoders have come to the same state, and from J on write the very
    // same frames, so the joined stream is what either alone would have made.
    constexpr long long kSameFrames = 4;
    for (long long j = from; j + kSameFrames <= to + 1; ++j) {
        if (!a.has(j) || !b.has(j) || !a.has(j + kSameFrames) || !b.has(j + kSameFrames) ||
            reservoirOf(b, j) > reservoirOf(a, j))
            continue;
        const std::size_t length = b.offsetOf(j + kSameFrames) - b.offsetOf(j);
        if (a.offsetOf(j + kSameFrames) - a.offsetOf(j) == length &&
            std::memcmp(a.bytes + a.offsetOf(j), b.bytes + b.offsetOf(j), length) == 0 &&
            reservoirBytes(b, j, reservoirOf(b, j)).size() == static_cast<std::size_t>(reservoirOf(b, j)))
            return j;
    }

    std::optional<long long> best;
    int bestShortfall = 0;
    for (long long j = from; j <= to; ++j) {
        if (!a.has(j) || !b.has(j))
            continue;
        const int need = reservoirOf(b, j);
        const int room = reservoirOf(a, j);
        if (need > room)
            continue;
        if (reservoirBytes(a, j, need).size() != static_cast<std::size_t>(need) ||
            reservoirBytes(b, j, need).size() != static_cast<std::size_t>(need))
            continue;
        // The later of equals: the newer encoder has had longer to settle.
        if (!best || room - need <= bestShortfall) {
            best = j;
            bestShortfall = room - need;
        }
    }
    return best;
}

bool copyReservoir(std::uint8_t* aBytes, const NumberedFrames& a, const NumberedFrames& b, long long j)
{
    if (!a.has(j) || !b.has(j))
        return false;
    const int need = reservoirOf(b, j);
    if (need > reservoirOf(a, j))
        return false;
    const std::vector<std::size_t> to = reservoirBytes(a, j, need);
    const std::vector<std::size_t> from = reservoirBytes(b, j, need);
    if (to.size() != static_cast<std::size_t>(need) || from.size() != to.size())
        return false;
    for (std::size_t i = 0; i < to.size(); ++i)
        aBytes[to[i]] = b.bytes[from[i]];
    return true;
}

} // namespace nuxa::encoder
