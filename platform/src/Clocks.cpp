#include <platform/Clocks.h>

#include <time.h>

namespace platform {

namespace {

struct timespec MonotonicNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

std::int64_t PerformanceCounter() {
    const struct timespec now = MonotonicNow();
    return static_cast<std::int64_t>(now.tv_sec) * KPerformanceFrequency + now.tv_nsec;
}

std::uint32_t MillisecondTick() {
    const struct timespec now = MonotonicNow();
    // Unsigned arithmetic: the truncation to 32 bits is the point, not an overflow.
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
    return static_cast<std::uint32_t>(milliseconds);
}

} // namespace platform
