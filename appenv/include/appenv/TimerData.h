#pragma once
// The process-wide timer data: timer keys ordered by due time, the guarded list of timer entries,
// the tick callbacks that share a time budget, and the hook run on the main thread. Only the
// entry list and its cursor are guarded; everything else belongs to the main thread.

#include <diagnostics/TimeStamps.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <set>

// The middle word takes no part in comparisons.
struct TTimerKey {
    uint64_t sequence = 0;
    uint64_t unused = 0;
    uint64_t dueTime = 0;
};

// By due time, then by sequence, both unsigned: equal due times are served in sequence order.
struct TTimerKeyOrder {
    bool operator()(const TTimerKey& a, const TTimerKey& b) const {
        if (a.dueTime != b.dueTime) {
            return a.dueTime < b.dueTime;
        }
        return a.sequence < b.sequence;
    }
};

using TTimerQueue = std::set<TTimerKey, TTimerKeyOrder>;

TTimerQueue& TimerQueue();

// Removes every key of the queue equal to `key` in due time and sequence.
void EraseFromTimerQueue(const TTimerKey& key);

// The same, deferred: holds the key until called.
struct TTimerQueueEraser {
    TTimerKey key;
    void operator()() const { EraseFromTimerQueue(key); }
};

struct TTimerEntry {
    uint64_t word0 = 0;
    uint64_t sequence = 0;
    uint64_t word2 = 0;
    uint64_t dueTime = 0;
    uint64_t word4 = 0;
    uint64_t word5 = 0;
};
static_assert(sizeof(TTimerEntry) == 48);

struct TTimerEntryList {
    TTimerEntryList() : cursor(entries.end()) {}
    TTimerEntryList(const TTimerEntryList&) = delete;
    TTimerEntryList& operator=(const TTimerEntryList&) = delete;

    std::list<TTimerEntry> entries;
    std::list<TTimerEntry>::iterator cursor;
    // Guards entries and cursor.
    std::mutex mutex;
};

TTimerEntryList& TimerEntryList();

// Under the mutex: unlinks the first entry with the key's due time and sequence; a cursor on it
// moves on to its successor.
void RemoveTimerEntry(const TTimerKey& key);

struct TTickCallback;
using TTickCallbackList = std::list<TTickCallback>;

struct TTickCallback {
    using TFunction = void (*)(void* context, const TMilliSecondsStamp& deadline,
                               TTickCallbackList& list);

    uintptr_t word = 0;
    TFunction function = nullptr;
    void* context = nullptr;
};

struct TTickCallbacks {
    TTickCallbacks() : resume(list.end()), next(list.end()) {}
    TTickCallbacks(const TTickCallbacks&) = delete;
    TTickCallbacks& operator=(const TTickCallbacks&) = delete;

    TTickCallbackList list;
    // Called first on the next walk, then skipped in it.
    TTickCallbackList::iterator resume;
    // The entry the walk goes on with; set before each call, so a callback may unlink its own
    // entry.
    TTickCallbackList::iterator next;
};

TTickCallbacks& TickCallbacks();

// Milliseconds that one walk of the tick callbacks may take.
inline constexpr int64_t KTickCallbackBudget = 40;

// Calls the tick callbacks until the budget is spent. A TException that escapes a callback ends
// the walk and is shown in a message box.
void RunTickCallbacks();

struct TMainThreadHook {
    using TFunction = void (*)(void* argument);

    TFunction function;
    void* argument = nullptr;
    // While set, RunMainThreadHook does nothing.
    bool suppressed = false;
    // Cleared while the hook runs.
    uint8_t flag = 0;
};

// Initially a function that does nothing.
TMainThreadHook& MainThreadHook();

// Restores the flag byte's earlier value when called.
struct TFlagRestore {
    uint8_t previous;
    void operator()() const;
};

// Clears the hook's flag byte.
TFlagRestore ScopedFlagClear();

// Calls the hook, with the flag byte cleared, only on a thread of the main-thread family and only
// while the hook is not suppressed.
void RunMainThreadHook();
