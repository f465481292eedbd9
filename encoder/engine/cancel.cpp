#include "engine/cancel.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include <signal.h>
#include <unistd.h>

namespace nuxa::encoder {
namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onCancelSignal(int signal)
{
    g_signal.store(signal, std::memory_order_relaxed);
}

} // namespace

void installCancelHandlers()
{
    struct sigaction action {};
    action.sa_handler = onCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader of the progress that went away must not end the encode half-way: writes to
    // the pipe then fail instead, and the output is still finished.
    std::signal(SIGPIPE, SIG_IGN);
}

bool cancelRequested()
{
    return g_signal.load(std::memory_order_relaxed) != 0;
}

void endByCancelSignal()
{
    const int signal = g_signal.load();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    std::_Exit(128 + signal); // only if the signal was blocked
}

} // namespace nuxa::encoder
