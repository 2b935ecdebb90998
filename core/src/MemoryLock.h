#pragma once
// The pools and the heap are process-wide, and threads of the file database, the executors and
// the logging back end allocate at the same time: each layer takes this short lock around its
// own bookkeeping. Uncontended it is one atomic exchange. The thread that holds it may take it
// again: a fatal "Memory corrupt" report made inside still allocates on its way out.

#include <atomic>
#include <thread>

namespace NMemory {

class TMemoryLock {
public:
    void lock() noexcept {
        const std::thread::id self = std::this_thread::get_id();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        while (mFlag.test_and_set(std::memory_order_acquire)) {
            while (mFlag.test(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }
    void unlock() noexcept {
        if (--mDepth != 0) {
            return;
        }
        mOwner.store(std::thread::id(), std::memory_order_relaxed);
        mFlag.clear(std::memory_order_release);
    }

private:
    std::atomic_flag mFlag = ATOMIC_FLAG_INIT;
    std::atomic<std::thread::id> mOwner{};
    int mDepth = 0;
};

} // namespace NMemory
