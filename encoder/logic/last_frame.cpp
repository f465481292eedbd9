#include "logic/last_frame.h"

#include "logic/mp3_frame.h"

namespace nuxa::encoder {
namespace {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Bits past the end read as zeros; the caller checks the room first.
    unsigned take(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++at_) {
            const std::size_t byte = at_ / 8;
            const unsigned bit = byte < size_ ? (data_[byte] >> (7 - at_ % 8)) & 1u : 0u;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::optional<FrameHeader> wholeFrame(const std::uint8_t* frame, std::size_t size)
{
    const auto header = parseFrameHeader(frame, size);
    if (!header || header->crcProtected || std::size_t(header->frameBytes) != size ||
        size < std::size_t(4 + header->sideInfoBytes))
        return std::nullopt;
    return header;
}

} // namespace

std::optional<std::size_t> unusedTailBytes(const std::uint8_t* frame, std::size_t size)
{
    const auto header = wholeFrame(frame, size);
    if (!header)
        return std::nullopt;
    const bool mpeg1 = header->version == MpegVersion::Mpeg1;
    const int channels = header->channelMode == HeaderChannelMode::Mono ? 1 : 2;
    BitReader side(frame + 4, std::size_t(header->sideInfoBytes));
    const long long mainDataBegin = side.take(mpeg1 ? 9 : 8);
    if (mpeg1)
        side.take((channels == 1 ? 5 : 3) + 4 * channels); // private bits, scale factor selection
    else
        side.take(channels == 1 ? 1 : 2);
    const int granules = mpeg1 ? 2 : 1;
    // Each granule and channel: part2_3_length, then the rest of its side information.
    const int restBits = mpeg1 ? 59 - 12 : 63 - 12;
    long long bits = 0;
    for (int g = 0; g < granules; ++g) {
        for (int c = 0; c < channels; ++c) {
            bits += side.take(12);
            side.take(restBits);
        }
    }
    // The main data starts `mainDataBegin` bytes before this frame's own area.
    const long long area = static_cast<long long>(size) - 4 - header->sideInfoBytes;
    const long long usedEnd = (bits + 7) / 8 - mainDataBegin;
    if (usedEnd > area)
        return std::nullopt; // main data that does not fit: no frame libmp3lame writes
    return static_cast<std::size_t>(area - (usedEnd > 0 ? usedEnd : 0));
}

std::optional<LastFrameChange> evenOutLastFrame(std::vector<std::uint8_t>& frame)
{
    const auto unused = unusedTailBytes(frame.data(), frame.size());
    if (!unused)
        return std::nullopt;
    constexpr std::uint8_t kPaddingBit = 0x02;
    if (!(frame[2] & kPaddingBit)) {
        frame[2] |= kPaddingBit;
        frame.push_back(0);
        return LastFrameChange::PaddingSet;
    }
    if (*unused >= 1) {
        frame[2] &= std::uint8_t(~kPaddingBit);
        frame.pop_back();
        return LastFrameChange::PaddingCleared;
    }
    // A higher bitrate lengthens the frame's area past all it holds; one of the two paddings
    // makes the growth odd.
    for (unsigned index = (frame[2] >> 4) + 1u; index < 15; ++index) {
        for (bool padding : {false, true}) {
            std::uint8_t head[4] = {frame[0], frame[1], frame[2], frame[3]};
            head[2] = std::uint8_t((head[2] & 0x0D) | (index << 4) | (padding ? kPaddingBit : 0));
            const auto wider = parseFrameHeader(head, sizeof head);
            if (!wider || wider->frameBytes <= static_cast<int>(frame.size()) ||
                (wider->frameBytes - frame.size()) % 2 == 0)
                continue;
            frame[2] = head[2];
            frame.resize(std::size_t(wider->frameBytes), 0);
            return LastFrameChange::Widened;
        }
    }
    return std::nullopt;
}

} // namespace nuxa::encoder
