#pragma once

#include "logic/switches.h"

namespace nuxa::encoder {

enum ExitCode { kExitDone = 0, kExitFailure = 1, kExitUsage = 2 };

// How an encode on several threads is cut: segments of the room 1024 frames of stereo float
// samples take (about 27 s at 44.1 kHz; twice as long for 16-bit samples, held in half the
// room, and for mono): long enough that the warm-up each one repeats costs under a tenth,
// short enough that a few in flight hold tens of megabytes whatever the length. Tests shorten
// them to get many.
struct EncodeTuning {
    int segmentFrames = 1024;
};

// Encodes as the settings say, reporting on stderr. Returns the exit code; a run cancelled by
// a signal cleans up and ends the process by that signal instead of returning.
int runEncoder(const EncoderSettings& settings, const EncodeTuning& tuning = {});

} // namespace nuxa::encoder
