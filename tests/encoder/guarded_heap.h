#pragma once

namespace nuxa::encoder::testing {

// While one of these lives on a thread, every block that thread allocates with operator new
// begins right after a page that may not be read: a read before the block's start ends the
// test with SIGSEGV instead of passing by chance on whatever lay there.
class GuardedHeap {
public:
    GuardedHeap();
    ~GuardedHeap();
    GuardedHeap(const GuardedHeap&) = delete;
    GuardedHeap& operator=(const GuardedHeap&) = delete;
};

} // namespace nuxa::encoder::testing
