/*
 * Writes the segments' MP3 frames as one stream, one segment per append() call, in order. Each
 * segment's frames are numbered by their place in the whole stream, and the first call may write
 * the library's Info placeholder first. Where a next segment exists, takeOver picks the frame
 * where it takes over and copies the reservoir bytes that frame reaches back to. Failing that, it
 * has the next segment encoded again and takes over at its nominal frame. joinedAt_ carries the
 * take-over point from one call to the next.
 */
#include "engine/segment_joiner.h"

#include "logic/error_text.h"
#include "logic/mp3_frame.h"

#include <algorithm>

namespace nuxa::encoder {
namespace {

const char* const kBadFrames = failureText(Failure::BadFrames);

bool numberFrames(Segment& segment, std::size_t skip, long long firstFrame)
{
    std::size_t end = 0;
    NumberedFrames& numbered = segment.numbered;
    const std::vector<std::uint8_t>& bytes = segment.out.bytes;
    numbered.bytes = bytes.data() + skip;
    numbered.frames = splitFrames(numbered.bytes, bytes.size() - skip, &end);
    numbered.firstFrame = firstFrame;
    // Fails where the bytes do not split into whole frames right up to the end.
    return end == bytes.size() - skip;
}

} // namespace

bool SegmentJoiner::append(Segment& a, Segment* next, std::string& error)
{
    if (!started_ && !startStream(a, error))
        return false;
    started_ = true;
    long long until = a.numbered.firstFrame + static_cast<long long>(a.numbered.frames.size());
    if (next && !takeOver(a, *next, until, error))
        return false;
    const std::size_t skip = static_cast<std::size_t>(a.numbered.bytes - a.out.bytes.data());
    const std::size_t begin = a.numbered.offsetOf(joinedAt_);
    const std::size_t end = next ? a.numbered.offsetOf(until) : a.out.bytes.size() - skip;
    if (!stream_.append(a.numbered.bytes + begin, end - begin)) {
        error = stream_.failure();
        return false;
    }
    mp3FramesWritten_ += static_cast<std::uint64_t>(until - joinedAt_);
    joinedAt_ = until;
    return true;
}

// The first segment may begin with the library's placeholder for the Info frame, which goes
// ahead of everything.
bool SegmentJoiner::startStream(Segment& a, std::string& error)
{
    if (a.out.failed) {
        error = a.out.error;
        return false;
    }
    std::size_t placeholder = 0;
    if (libraryInfoFrame_) {
        const auto header = parseFrameHeader(a.out.bytes.data(), a.out.bytes.size());
        if (!header) {
            error = kBadFrames;
            return false;
        }
        placeholder = static_cast<std::size_t>(header->frameBytes);
    }
    if (!numberFrames(a, placeholder, firstMp3Frame(a))) {
        error = kBadFrames;
        return false;
    }
    joinedAt_ = a.numbered.firstFrame;
    if (placeholder > 0 && !stream_.append(a.out.bytes.data(), placeholder)) {
        error = stream_.failure();
        return false;
    }
    return true;
}

long long SegmentJoiner::firstMp3Frame(const Segment& segment) const
{
    // Numbered by sample position: a chunk starting at sample 115200, with 1152-sample frames,
    // begins at stream frame 100.
    return static_cast<long long>(segment.span.chunk.firstSample / mp3FrameSamples_);
}

bool SegmentJoiner::takeOver(Segment& a, Segment& b, long long& join, std::string& error)
{
    if (b.out.failed) {
        error = b.out.error;
        return false;
    }
    const long long nominal = firstMp3Frame(b) + b.span.chunk.warmupMp3Frames;
    if (!numberFrames(b, 0, firstMp3Frame(b))) {
        error = kBadFrames;
        return false;
    }
    // The join comes after the last one and after b has settled: with joinedAt_ 200, b starting at
    // 205 and 3 settle frames, no frame before 208.
    const long long earliest = std::max(joinedAt_ + 1, b.numbered.firstFrame + settleMp3Frames_);
    if (const auto found = chooseJoin(a.numbered, b.numbered, earliest, nominal + overlapMp3Frames_ - 1)) {
        join = *found;
        if (!copyReservoir(a.out.bytes.data() + (a.numbered.bytes - a.out.bytes.data()), a.numbered, b.numbered,
                           join)) {
            error = failureText(Failure::SegmentsNotJoined);
            return false;
        }
        return true;
    }
    // With no usable frame, b is encoded again, takes over at its first frame past the warm-up,
    // and is numbered from there.
    join = nominal;
    if (!encodeAgain_(b, error))
        return false;
    if (!numberFrames(b, 0, nominal)) {
        error = kBadFrames;
        return false;
    }
    return true;
}

} // namespace nuxa::encoder
