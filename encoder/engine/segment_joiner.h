#pragma once

#include "engine/mp3_stream.h"
#include "engine/pipeline_segment.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nuxa::encoder {

// Makes one stream of the segments' MP3 frames, in order: numbers each segment's frames, finds
// the frame where the next one takes over (a frame past its warm-up whose bit reservoir fits in
// what the same frame had before it, the bytes it reaches back to copied there) or, where none
// will do, has the next one encoded again from an empty reservoir, and appends the frames that
// are the segment's own.
class SegmentJoiner {
public:
    // Encodes `b` again, its warm-up dropped and its reservoir emptied where it takes over; false
    // with the reason.
    using EncodeAgain = std::function<bool(Segment& b, std::string& error)>;

    SegmentJoiner(int settleMp3Frames, int overlapMp3Frames, bool libraryInfoFrame, std::uint64_t mp3FrameSamples,
                  Mp3Stream& stream, EncodeAgain encodeAgain)
        : settleMp3Frames_(settleMp3Frames), overlapMp3Frames_(overlapMp3Frames), libraryInfoFrame_(libraryInfoFrame),
          mp3FrameSamples_(mp3FrameSamples), stream_(stream), encodeAgain_(std::move(encodeAgain))
    {
    }

    // Appends `a`'s frames up to where `next` takes over, or all of them where `a` is the last.
    bool append(Segment& a, Segment* next, std::string& error);
    std::uint64_t mp3FramesWritten() const { return mp3FramesWritten_; }

private:
    bool startStream(Segment& a, std::string& error);
    bool takeOver(Segment& a, Segment& b, long long& join, std::string& error);
    long long firstMp3Frame(const Segment& segment) const;

    int settleMp3Frames_;
    int overlapMp3Frames_;
    bool libraryInfoFrame_;
    std::uint64_t mp3FrameSamples_;
    Mp3Stream& stream_;
    EncodeAgain encodeAgain_;
    bool started_ = false;
    long long joinedAt_ = 0;          // the stream's MP3 frame where the next segment to append takes over
    std::uint64_t mp3FramesWritten_ = 0;
};

} // namespace nuxa::encoder
