#pragma once

#include "logic/mp3_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nuxa::encoder {

// How many bytes before its own main data area a frame's main data begins (the bit
// reservoir), read from the first field of its side information.
int mainDataBegin(const std::uint8_t* frame, const FrameHeader& header);

// The bytes of a frame that hold main data: all but the header, CRC and side information.
int mainDataBytes(const FrameHeader& header);

// The frames one encoder produced, numbered in the whole stream.
struct NumberedFrames {
    const std::uint8_t* bytes = nullptr;
    std::vector<FrameSpan> frames;
    long long firstFrame = 0;        // the stream's number for frames[0]

    bool has(long long frame) const;
    std::size_t offsetOf(long long frame) const;
};

// Where stream `b` can take over from stream `a`, in [from, to]: a frame J both hold whose
// reservoir in b reaches back no further than a's frame J does in a. In the joined stream
// the frames before J come from a; the bytes a's frame J had before its own slot are free,
// and the ones b's frame J needs are copied there (copyReservoir), so both sides decode as
// their encoder meant. First choice: the earliest frame from which both write the same
// frames (the encoders have come to the same state). Else, of the frames that qualify, the
// one where b's reservoir falls least short of a's; the latest of those.
std::optional<long long> chooseJoin(const NumberedFrames& a, const NumberedFrames& b, long long from, long long to);

// Writes into `aBytes` (the bytes `a` describes) the main data b's frame J reaches back to,
// at the same distance before a's frame J. False when either stream lacks the frames.
bool copyReservoir(std::uint8_t* aBytes, const NumberedFrames& a, const NumberedFrames& b, long long j);

} // namespace nuxa::encoder
