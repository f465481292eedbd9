#pragma once

#include "engine/audio_source.h"
#include "engine/segment_source.h"
#include "logic/error_text.h"

#include <string>

namespace nuxa::encoder {

// A reader of the stream for one thread that reads its segments itself: a reader of the file of
// its own (refusing another file put under its name meanwhile), moved only where a read does not
// go on from the last one. The reason instead when the file cannot be opened again. For an
// input whose readsAnywhere() holds, at its own rate.
Result<StreamReader> openSegmentReader(const AudioSource& input);

} // namespace nuxa::encoder
