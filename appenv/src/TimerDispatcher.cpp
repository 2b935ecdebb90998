#include <appenv/TimerDispatcher.h>

#include <system/ProcessTermination.h>

#include <utility>

namespace {

// Never destroyed itself, so that a request made by another exit function finds an empty slot
// rather than a destroyed one.
TInterfacePtr<ITimerDispatcher>& DispatcherSlot() {
    static auto* slot = new TInterfacePtr<ITimerDispatcher>(new TEarlyBoundTimerDispatcher);
    return *slot;
}

// Binds the placeholder during static initialisation and releases it at exit.
struct TDispatcherLifetime {
    TDispatcherLifetime() { DispatcherSlot(); }
    ~TDispatcherLifetime() { DispatcherSlot() = nullptr; }
};

TDispatcherLifetime gDispatcherLifetime;

} // namespace

TInterfacePtr<ITimerDispatcher> GetTimerDispatcher() {
    return DispatcherSlot();
}

TInterfacePtr<ITimerDispatcher> ReplaceTimerDispatcher(TInterfacePtr<ITimerDispatcher> dispatcher) {
    return std::exchange(DispatcherSlot(), std::move(dispatcher));
}

TInterfacePtr<ITimerDispatcher> TEarlyBoundTimerDispatcher::ForwardTarget() {
    TInterfacePtr<ITimerDispatcher> target = DispatcherSlot();
    if (!target || target.Get() == static_cast<ITimerDispatcher*>(this)) {
        HardAbort();
    }
    return target;
}

void TEarlyBoundTimerDispatcher::StartTimer(int32_t interval, const TTimerCallback& callback,
                                            int32_t reserved) {
    ForwardTarget()->StartTimer(interval, callback, reserved);
}

void TEarlyBoundTimerDispatcher::StopTimer(const TTimerCallback& callback) {
    ForwardTarget()->StopTimer(callback);
}
