#pragma once
// Pins the time zone and the wall clock for a test, restoring both afterwards.

#include <platform/SystemClock.h>
#include <platform/TimeZoneSource.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestrun_test {

// Sets $TZ (null: unsets it) and makes both the time-zone source and the C library read it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = std::string(old);
        }
        Apply(tz);
    }
    ~ScopedTimeZone() { Apply(saved_ ? saved_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Apply(const char* tz) {
        if (tz != nullptr) {
            ::setenv("TZ", tz, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        platform::ReloadTimeZoneInformation();
    }

    std::optional<std::string> saved_;
};

// The wall clock stands still at the given Unix second.
class ScopedRealTime {
public:
    explicit ScopedRealTime(std::int64_t seconds) {
        Now() = seconds;
        previous_ = platform::SetRealTimeSource(&Fixed);
    }
    ~ScopedRealTime() { platform::SetRealTimeSource(previous_); }
    ScopedRealTime(const ScopedRealTime&) = delete;
    ScopedRealTime& operator=(const ScopedRealTime&) = delete;

private:
    static std::int64_t& Now() {
        static std::int64_t now = 0;
        return now;
    }
    static platform::RealTime Fixed() { return platform::RealTime{Now(), 0}; }

    platform::RealTimeSource previous_ = nullptr;
};

} // namespace kestrun_test
