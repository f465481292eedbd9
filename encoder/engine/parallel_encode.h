#pragma once

#include "engine/lame_encoder.h"
#include "engine/mp3_stream.h"
#include "engine/stream_input.h"
#include "logic/chunk_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuxa::encoder {

enum class RunOutcome { Done, Failed, Cancelled };

struct ParallelPlan {
    std::vector<EncodeChunk> chunks;  // the segments, in stream order
    int overlapFrames = 0;            // each segment but the last encodes this many past its end
    int settleFrames = 0;             // a segment takes over no sooner than this many frames in
    bool libraryInfoFrame = false;    // the first segment's output starts with the library's placeholder
    int threads = 2;                  // workers
    int segmentsInFlight = 4;         // holding samples at a time: what bounds the memory
    bool sixteenBitSamples = false;   // the stream holds nothing finer than 16 bits: held in 16
};

// Sees the samples a segment's encoder reads, from its chunk's firstSample up to the end of
// the segment (its warm-up included, its overlap left out), once, on the worker that encodes
// it, while other workers see other segments: a measurement taken per segment (loudness,
// peaks) keeps one result per index and merges them in order at the end.
using SegmentSamplesHook = std::function<void(std::size_t segment, const float* samples, std::size_t frames)>;

// Sees every sample of the stream once, in order, on the calling thread: a measure of the
// whole stream (its loudness). Called a segment behind the reading, so the reading that starts
// the next worker is not held up by it.
using StreamSamplesHook = std::function<void(const float* samples, std::size_t frames)>;

// Reads `count` frames of the stream from frame `from` on, as 16-bit values (v for the float
// v / 32768): how many it read, or -1.
using StreamReader = std::function<long long(std::uint64_t from, std::int16_t* out, std::size_t count)>;

struct PipelineHooks {
    std::function<std::unique_ptr<LameEncoder>()> makeEncoder; // a fresh encoder, safe from any thread
    std::function<void(std::uint64_t)> progress;               // frames done, on the calling thread
    SegmentSamplesHook segmentSamples;                          // may be empty
    StreamSamplesHook streamSamples;                            // may be empty
    // A reader of the stream of its own, for one thread, or an empty one with the reason. Only
    // for a stream of 16-bit samples at its file's own rate, in a file read from anywhere (the
    // source gives the same samples as 16-bit values). May be empty.
    std::function<StreamReader(std::string& error)> openReader;
};

// Encodes the stream in segments on a pool of workers and appends the joined frames to
// `stream` in order, as soon as each segment and the next are done. The first segment uses
// `first` (the encoder whose Info frame heads the stream).
// With `openReader`, each worker reads its segments itself, and the source is read once, in
// order, only for `streamSamples`; at most `segmentsInFlight` segments are between their start
// and their place in the output. Without, the source is read once, in order, into the segments,
// and at most `segmentsInFlight` of them hold samples at a time.
RunOutcome encodeSegments(StreamInput& source, const ParallelPlan& plan, LameEncoder& first,
                          const PipelineHooks& hooks, Mp3Stream& stream, std::string& error);

} // namespace nuxa::encoder
