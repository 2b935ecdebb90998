/*
 * Holds the process-wide timer state: a timer queue, a list of timer entries walked with a cursor,
 * tick callbacks with resume and next positions, and a main-thread hook with a flag. Each lives in
 * a function-local static, and a namespace-scope binding touches all four during static
 * initialisation. RunTickCallbacks calls callbacks until a time budget is spent, and
 * RunMainThreadHook calls the hook only on a main-family thread, with the flag cleared during the
 * call.
 */
#include <appenv/TimerData.h>

#include <core/TException.h>
#include <diagnostics/MessageBox.h>
#include <diagnostics/TickClocks.h>
#include <system/ThreadKind.h>

#include <iterator>

namespace {

// The hook's default function, so calling the hook before one is set does nothing.
void DoNothing(void*) {}

// Built during static initialisation, like the dispatcher.
struct TTimerDataBinding {
    TTimerDataBinding() {
        TimerQueue();
        TimerEntryList();
        TickCallbacks();
        MainThreadHook();
    }
};

TTimerDataBinding gTimerDataBinding;

} // namespace

TTimerQueue& TimerQueue() {
    static TTimerQueue queue;
    return queue;
}

void EraseFromTimerQueue(const TTimerKey& key) {
    TimerQueue().erase(key);
}

TTimerEntryList& TimerEntryList() {
    static TTimerEntryList list;
    return list;
}

// Matches an entry on due time and sequence while holding the list's mutex. When the cursor is on
// the removed entry, it first moves to the next one, so a walk never holds an erased iterator. A
// key that is absent changes nothing.
void RemoveTimerEntry(const TTimerKey& key) {
    TTimerEntryList& list = TimerEntryList();
    std::lock_guard lock(list.mutex);
    for (auto entry = list.entries.begin(); entry != list.entries.end(); ++entry) {
        if (entry->dueTime == key.dueTime && entry->sequence == key.sequence) {
            if (list.cursor == entry) {
                list.cursor = std::next(entry);
            }
            list.entries.erase(entry);
            return;
        }
    }
}

TTickCallbacks& TickCallbacks() {
    static TTickCallbacks callbacks;
    return callbacks;
}

void RunTickCallbacks() {
    TTickCallbacks& callbacks = TickCallbacks();
    // The deadline is KTickCallbackBudget after the current stamp and is checked after each call,
    // so a single slow callback can overrun it.
    const TMilliSecondsStamp deadline = TMilliSecondsStamp() + KTickCallbackBudget;
    const auto spent = [&deadline] { return deadline.GetTicks() < TimerClock(); };
    const auto call = [&](TTickCallback& entry) {
        entry.function(entry.context, deadline, callbacks.list);
    };

    try {
        // The resume entry runs first, and the walk then starts at the beginning of the list and
        // skips that entry.
        if (callbacks.resume != callbacks.list.end()) {
            call(*callbacks.resume);
            if (spent()) {
                return;
            }
        }
        for (auto entry = callbacks.list.begin(); entry != callbacks.list.end();
             entry = callbacks.next) {
            // The next position is stored before each call, and callbacks receive the list, so a
            // callback that changes the list can steer where the walk continues.
            callbacks.next = std::next(entry);
            if (entry == callbacks.resume) {
                continue;
            }
            call(*entry);
            if (spent()) {
                return;
            }
        }
    } catch (const TException& e) {
        // A TException ends this run and is shown in a message box.
        ShowExceptionMessageBox(e);
    }
}

TMainThreadHook& MainThreadHook() {
    static TMainThreadHook hook{&DoNothing};
    return hook;
}

void TFlagRestore::operator()() const {
    MainThreadHook().flag = previous;
}

// Clears the hook's flag and answers an object that puts the earlier value back when called.
TFlagRestore ScopedFlagClear() {
    TMainThreadHook& hook = MainThreadHook();
    const TFlagRestore restore{hook.flag};
    hook.flag = 0;
    return restore;
}

void RunMainThreadHook() {
    TMainThreadHook& hook = MainThreadHook();
    if (!IsCurrentThreadOfKind(KMainThreadFamily) || hook.suppressed) {
        return;
    }
    const TFlagRestore restore = ScopedFlagClear();
    hook.function(hook.argument);
    restore();
}
