#pragma once

#include "engine/lame_encoder.h"
#include "engine/loudness_meter.h"
#include "engine/mp3_stream.h"
#include "engine/wav_input.h"
#include "logic/chunk_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuxa::encoder {

enum class RunOutcome { Done, Failed, Cancelled };

struct ParallelPlan {
    std::vector<EncodeChunk> chunks;
    int overlapFrames = 0;            // each chunk but the last encodes this many past its end
    int settleFrames = 0;             // a chunk takes over no sooner than this many frames in
    bool libraryInfoFrame = false;    // the first chunk's output starts with the library's placeholder
    std::vector<LoudnessMeter*> loudness; // one per chunk, fed what its first encode reads; or none
};

// Encodes each chunk on a thread of its own and appends the joined frames to the stream.
// Every encoder is created before (on one thread: the library's set-up is not thread-safe);
// `makeEncoder` gives a fresh one when a join has to be redone. `progress` is called on the
// calling thread with the frames done so far.
RunOutcome encodeChunks(const WavInput& input, const ParallelPlan& plan,
                        std::vector<std::unique_ptr<LameEncoder>>& encoders,
                        const std::function<std::unique_ptr<LameEncoder>()>& makeEncoder, Mp3Stream& stream,
                        const std::function<void(std::uint64_t)>& progress, std::string& error);

} // namespace nuxa::encoder
