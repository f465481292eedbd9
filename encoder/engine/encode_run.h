#pragma once

#include "logic/switches.h"

namespace nuxa::encoder {

enum ExitCode { kExitDone = 0, kExitFailure = 1, kExitUsage = 2 };

// Encodes as the settings say, reporting on stderr. Returns the exit code; a run cancelled by
// a signal cleans up and ends the process by that signal instead of returning.
int runEncoder(const EncoderSettings& settings);

} // namespace nuxa::encoder
