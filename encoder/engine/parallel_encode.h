#pragma once

#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/segment_source.h"
#include "engine/stream_input.h"
#include "logic/chunk_plan.h"
#include "logic/loudness_blocks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

enum class RunOutcome { Done, Failed, Cancelled };

struct ParallelPlan {
    std::vector<EncodeChunk> chunks;  // the segments, in stream order
    int overlapMp3Frames = 0;         // MP3 frames each segment but the last encodes past its end
    int settleMp3Frames = 0;          // a segment takes over no sooner than this many MP3 frames in
    bool libraryInfoFrame = false;    // the first segment's output starts with the library's placeholder
    int threads = 2;                  // workers
    int segmentsInFlight = 4;         // holding samples at a time: what bounds the memory
    bool sixteenBitSamples = false;   // the stream holds nothing finer than 16 bits: held in 16
};

struct PipelineHooks {
    std::function<std::unique_ptr<LameEncoder>()> makeEncoder; // a fresh encoder, safe from any thread
    std::function<void(std::uint64_t)> progress;               // MP3 frames done, on the calling thread
    // A reader of the stream of its own, for one thread, or an empty one with the reason. Only
    // for a stream of 16-bit samples at its file's own rate, in a file read from anywhere (the
    // source gives the same samples as 16-bit values). May be empty.
    std::function<StreamReader(std::string& error)> openReader;
    // Where the track's loudness goes: each segment's worker measures the segment's own stretch,
    // and the stretches are merged in order. Empty afterwards where a meter failed. May be null.
    std::optional<LoudnessBlocks>* loudness = nullptr;
};

// Encodes the stream in segments on a pool of workers and appends the joined frames to
// `stream` in order, as soon as each segment and the next are done. The first segment uses
// `first` (the encoder whose Info frame heads the stream).
// With `openReader`, each worker reads its segments itself, and the source is not read here; at
// most `segmentsInFlight` segments are between their start and their place in the output.
// Without, the source is read once, in order, into the segments, and at most
// `segmentsInFlight` of them hold samples at a time.
RunOutcome encodeSegments(StreamInput& source, const ParallelPlan& plan, LameEncoder& first,
                          const PipelineHooks& hooks, Mp3Stream& stream, std::string& error);

} // namespace nuxa::encoder
