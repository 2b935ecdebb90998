/*
 * Reads a replaceable high-resolution counter and a replaceable millisecond clock, falling back to
 * the platform clocks when none is installed. Counter differences are converted to milliseconds,
 * or to microseconds saturated to the int32_t range. Each setter returns the previous function so
 * the caller can put it back.
 */
#include <diagnostics/TickClocks.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Atomic, so one thread can install a counter while another reads through it; null means the
// platform counter is used.
std::atomic<PerformanceCounterFunction> gPerformanceCounter{nullptr};

TimerClockFunction& InstalledTimerClock() {
    static TimerClockFunction clock;
    return clock;
}

// Always 0, so TimerClock returns the same value as MillisecondTick.
const int64_t gTimerClockOffset = 0;

// The difference of two counter readings; wrapping arithmetic keeps far-apart values defined.
int64_t TicksBetween(int64_t from, int64_t to) {
    // For example, from INT64_MAX to INT64_MIN gives 1 instead of overflowing as signed
    // arithmetic.
    return static_cast<int64_t>(static_cast<uint64_t>(to) - static_cast<uint64_t>(from));
}

// Truncates toward zero and then clamps, so 3e9 microseconds returns INT32_MAX.
int32_t SaturatedMicroseconds(int64_t ticks) {
    const double microseconds = std::trunc(static_cast<double>(ticks) * KMicroSecondsPerTick);
    if (microseconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (microseconds <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(microseconds);
}

} // namespace

PerformanceCounterFunction SetPerformanceCounterFunction(PerformanceCounterFunction function) {
    return gPerformanceCounter.exchange(function, std::memory_order_acq_rel);
}

int64_t ReadPerformanceCounter() {
    const PerformanceCounterFunction function = gPerformanceCounter.load(std::memory_order_acquire);
    return function != nullptr ? function() : platform::PerformanceCounter();
}

double ElapsedMilliseconds(const int64_t& startTicks) {
    return MillisecondsBetween(startTicks, ReadPerformanceCounter());
}

int32_t ElapsedMicroseconds(const int64_t& startTicks) {
    return MicrosecondsBetween(startTicks, ReadPerformanceCounter());
}

double MillisecondsBetween(const int64_t& from, const int64_t& to) {
    return static_cast<double>(TicksBetween(from, to)) * KMilliSecondsPerTick;
}

int32_t MicrosecondsBetween(const int64_t& from, const int64_t& to) {
    return SaturatedMicroseconds(TicksBetween(from, to));
}

TimerClockFunction SetTimerClockFunction(TimerClockFunction function) {
    // Installing an empty function makes MillisecondTick fall back to the platform tick.
    return std::exchange(InstalledTimerClock(), std::move(function));
}

int64_t MillisecondTick() {
    const TimerClockFunction& clock = InstalledTimerClock();
    if (clock) {
        return static_cast<int64_t>(clock());
    }
    return static_cast<int64_t>(platform::MillisecondTick());
}

int64_t TimerClock() {
    return MillisecondTick() + gTimerClockOffset;
}
