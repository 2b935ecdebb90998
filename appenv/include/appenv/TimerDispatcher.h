#pragma once
// Periodic callbacks through the process-wide timer dispatcher. The dispatcher bound during static
// initialisation is a placeholder: it forwards each request to whichever dispatcher is
// process-wide at the time, and a request that reaches it while it is itself process-wide ends
// the process. The product installs no other dispatcher, so it must request no timer.

#include <core/TForgetable.h>
#include <core/TInterfacePtr.h>

#include <cstdint>

// Both functions receive the context. Records are equal when all three members are.
struct TTimerCallback {
    using TFunction = void (*)(void* context);

    TFunction function = nullptr;
    TFunction secondFunction = nullptr;
    void* context = nullptr;

    friend bool operator==(const TTimerCallback&, const TTimerCallback&) = default;
};

class ITimerDispatcher {
public:
    // Calls the callback every `interval` milliseconds, on the thread that owns the executors.
    // Every caller passes 0 as `reserved`.
    virtual void StartTimer(int32_t interval, const TTimerCallback& callback, int32_t reserved) = 0;
    // Stops the timer that was started with an equal record.
    virtual void StopTimer(const TTimerCallback& callback) = 0;

protected:
    ~ITimerDispatcher() = default;
};

class TEarlyBoundTimerDispatcher final : public TForgetable, public ITimerDispatcher {
public:
    // Forward to the process-wide dispatcher; HardAbort when that is this object, or when there
    // is none any more (after the exit functions).
    void StartTimer(int32_t interval, const TTimerCallback& callback, int32_t reserved) override;
    void StopTimer(const TTimerCallback& callback) override;

private:
    TInterfacePtr<ITimerDispatcher> ForwardTarget();
};

// The process-wide dispatcher, a reference added; null after the exit functions released it.
TInterfacePtr<ITimerDispatcher> GetTimerDispatcher();

// Makes `dispatcher` the process-wide one and returns the one it replaces. The way a real
// dispatcher would be installed; the product itself never calls it.
TInterfacePtr<ITimerDispatcher> ReplaceTimerDispatcher(TInterfacePtr<ITimerDispatcher> dispatcher);
