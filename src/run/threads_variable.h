#pragma once

namespace nuxa {

// The environment variable through which the window's queue tells our encoder how many threads
// to take (1 to 64). The command line stays the window's own, so another encoder in its place
// simply ignores it; the window and the encoder both take the name from here.
inline constexpr const char* kThreadsVariable = "NUXA_THREADS";

} // namespace nuxa
