/*
 * The handler only stores the signal's number in a lock-free atomic; encode loops poll
 * cancelRequested(), and endByCancelSignal() later ends the process by that stored number.
 */
#include "engine/cancel.h"

#include "engine/platform.h"

#include <atomic>

namespace nuxa::encoder {
namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onCancelSignal(int signal)
{
    // Relaxed order suffices: only the number itself is read, and no other data travels with it.
    g_signal.store(signal, std::memory_order_relaxed);
}

} // namespace

void installCancelHandlers()
{
    platform::catchStopRequests(onCancelSignal);
}

bool cancelRequested()
{
    return g_signal.load(std::memory_order_relaxed) != 0;
}

void endByCancelSignal()
{
    platform::endBySignal(g_signal.load());
}

} // namespace nuxa::encoder
