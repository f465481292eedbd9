// Replaces the global operator new and delete of the test program that links this file.
#include "guarded_heap.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Counts the GuardedHeap objects alive on this thread. Nested guards keep guarding until the
// outermost one ends, and other threads keep allocating from malloc.
thread_local int t_guardDepth = 0;

struct Mapping {
    void* user = nullptr;
    void* base = nullptr;
    std::size_t length = 0;
};

constexpr int kMaxMappings = 256;
// A fixed array, so recording a block never calls operator new again. A 257th guarded block alive
// at once makes the allocation throw std::bad_alloc.
Mapping g_mappings[kMaxMappings];
std::mutex g_mutex;
std::atomic<int> g_live{0};

void* guardedAllocate(std::size_t size)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One inaccessible page plus the size rounded up to whole pages: with 4096-byte pages, 5000
    // bytes map 4096 + 8192 = 12288.
    const std::size_t length = page + (size + page - 1) / page * page;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || mprotect(base, page, PROT_NONE) != 0)
        throw std::bad_alloc();
    void* user = static_cast<char*>(base) + page;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Mapping& m : g_mappings) {
        if (!m.user) {
            m = {user, base, length};
            ++g_live;
            return user;
        }
    }
    throw std::bad_alloc();
}

bool guardedRelease(void* user)
{
    // With no guarded block alive, every pointer came from malloc, so the lock is skipped.
    if (g_live.load() == 0)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Mapping& m : g_mappings) {
        if (m.user == user) {
            munmap(m.base, m.length);
            m = {};
            --g_live;
            return true;
        }
    }
    return false;
}

} // namespace

void* operator new(std::size_t size)
{
    if (t_guardDepth > 0)
        return guardedAllocate(size);
    // A zero size asks malloc for one byte, so new still returns a distinct non-null pointer.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    // The table is shared by all threads, so a guarded block is unmapped whichever thread deletes
    // it, even after its guard has ended.
    if (p && !guardedRelease(p))
        std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace nuxa::encoder::testing {

GuardedHeap::GuardedHeap()
{
    ++t_guardDepth;
}

GuardedHeap::~GuardedHeap()
{
    --t_guardDepth;
}

} // namespace nuxa::encoder::testing
