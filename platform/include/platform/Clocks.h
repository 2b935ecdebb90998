#pragma once
// The system's tick sources. Both run on CLOCK_MONOTONIC, so they never jump with the wall clock.

#include <cstdint>

namespace platform {

// The performance counter counts nanoseconds.
inline constexpr std::int64_t KPerformanceFrequency = 1'000'000'000;

// The performance counter: monotonic nanoseconds since an unspecified start.
std::int64_t PerformanceCounter();

// The millisecond tick of the system timer: monotonic milliseconds truncated to 32 bits, so it
// wraps about every 49.7 days like the tick it stands in for.
std::uint32_t MillisecondTick();

} // namespace platform
