#pragma once
// The wall clock (CLOCK_REALTIME): it follows changes of the system time, unlike the ticks of
// Clocks.h. Tests replace its source to pin "now".

#include <cstdint>

namespace platform {

struct RealTime {
    std::int64_t seconds = 0;     // since 1970-01-01 00:00:00 UTC, 64 bits: no 2038 wrap
    std::int32_t nanoseconds = 0; // 0..999'999'999
};

RealTime RealTimeNow();

using RealTimeSource = RealTime (*)();

// Makes RealTimeNow answer from `source` (null: the system clock again); returns the source that
// was in force. Meant for tests, set while no other thread reads the clock.
RealTimeSource SetRealTimeSource(RealTimeSource source);

} // namespace platform
