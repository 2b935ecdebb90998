#pragma once
// A timer dispatcher that records requests and ticks its running timers on demand.

#include <appenv/TimerDispatcher.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace appenv_test {

class RecordingTimerDispatcher final : public TForgetable, public ITimerDispatcher {
public:
    struct Start {
        int32_t interval;
        TTimerCallback callback;
        int32_t reserved;
    };

    void StartTimer(int32_t interval, const TTimerCallback& callback, int32_t reserved) override {
        starts.push_back({interval, callback, reserved});
        running.push_back(callback);
    }
    void StopTimer(const TTimerCallback& callback) override {
        stops.push_back(callback);
        std::erase(running, callback);
    }

    // One tick of every running timer, as a real dispatcher would give after an interval.
    void Tick() {
        const std::vector<TTimerCallback> due = running;
        for (const TTimerCallback& callback : due) {
            callback.function(callback.context);
        }
    }

    std::vector<Start> starts;
    std::vector<TTimerCallback> stops;
    std::vector<TTimerCallback> running;
};

} // namespace appenv_test
