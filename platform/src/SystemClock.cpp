/*
 * Returns the real time from CLOCK_REALTIME unless SetRealTimeSource has installed a replacement
 * function; setting returns the previous source so callers can restore it.
 */
#include <platform/SystemClock.h>

#include <time.h>

namespace platform {

namespace {

RealTimeSource gSource = nullptr;

} // namespace

RealTime RealTimeNow() {
    if (gSource != nullptr) {
        return gSource();
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return RealTime{static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec)};
}

RealTimeSource SetRealTimeSource(RealTimeSource source) {
    const RealTimeSource previous = gSource;
    gSource = source;
    return previous;
}

} // namespace platform
