#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// The bytes at the end of a layer III frame that its own main data does not reach: ancillary
// data, which decoders skip. Every frame after it takes its main data from its own bytes or
// from frames before it, never from a later one, so in a stream's last frame these bytes hold
// nothing a decoder uses. Empty when `frame` is not one whole frame without CRC protection.
std::optional<std::size_t> unusedTailBytes(const std::uint8_t* frame, std::size_t size);

// How the last frame of a stream changed length by an odd count of bytes.
enum class LastFrameChange {
    PaddingSet,     // one byte more: the padding slot, which no main data reaches
    PaddingCleared, // one byte less: the padded frame's last byte held nothing
    Widened,        // a higher bitrate: an odd count of bytes more, all of them ancillary
};

// Makes the last frame of a stream one byte longer or shorter, or longer by another odd count,
// so that a stream of odd length becomes even, and decodes to the same sound: no later frame
// reads its main data, and its side information stays as it is. The frame's header is changed
// and its bytes added (zeros) or taken away. Empty, with `frame` untouched, when `frame` is not
// one whole frame without CRC protection or no such change exists (a padded frame at the
// highest bitrate whose main data reaches its last byte).
std::optional<LastFrameChange> evenOutLastFrame(std::vector<std::uint8_t>& frame);

} // namespace nuxa::encoder
