#pragma once

namespace nuxa::encoder {

// SIGINT and SIGTERM (the window closes the encoder with the latter) only raise a flag;
// the encode loops look at it between frames and clean up on their own thread.
void installCancelHandlers();
bool cancelRequested();

// After the clean-up: dies of the same signal, so the parent sees how the run ended.
[[noreturn]] void endByCancelSignal();

} // namespace nuxa::encoder
