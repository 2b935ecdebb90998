#pragma once
// The performance counter with its conversion factors, and the replaceable millisecond clock.

#include <platform/Clocks.h>

#include <cstdint>
#include <functional>

// Conversion factors of the performance counter.
inline constexpr double KMilliSecondsPerTick = 1000.0 / platform::KPerformanceFrequency;
inline constexpr double KMicroSecondsPerTick = 1'000'000.0 / platform::KPerformanceFrequency;
inline constexpr double KTicksPerMicroSecond = platform::KPerformanceFrequency / 1'000'000.0;

// The performance counter's source, replaceable so that tests need not wait. Install a source
// before other threads read the counter.
using PerformanceCounterFunction = int64_t (*)();
// Installs a source (null restores the system's) and returns the previous one (null for the
// system's).
PerformanceCounterFunction SetPerformanceCounterFunction(PerformanceCounterFunction function);
int64_t ReadPerformanceCounter();

// Durations from the performance counter's ticks. The microsecond forms truncate toward zero and
// saturate at the int32 range.
double ElapsedMilliseconds(const int64_t& startTicks);
int32_t ElapsedMicroseconds(const int64_t& startTicks);
double MillisecondsBetween(const int64_t& from, const int64_t& to);
int32_t MicrosecondsBetween(const int64_t& from, const int64_t& to);

// The replaceable millisecond clock; empty means the system's 32-bit millisecond tick. Install
// it before other threads read the clock. Returns the previous function.
using TimerClockFunction = std::function<int32_t()>;
TimerClockFunction SetTimerClockFunction(TimerClockFunction function);

// The current millisecond tick: the installed clock's value sign-extended, else the system's
// tick zero-extended.
int64_t MillisecondTick();

// The millisecond tick plus the process-wide offset (0).
int64_t TimerClock();
