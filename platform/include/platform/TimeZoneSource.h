#pragma once
// The local time zone in the Windows rule form, filled from the POSIX TZ rule in force: $TZ, else
// the footer (last line) of /etc/localtime. The rule is read once and kept until
// ReloadTimeZoneInformation, as tzset does for the C library.

#include <platform/SystemTime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::uint32_t TIME_ZONE_ID_UNKNOWN = 0; // no daylight saving
inline constexpr std::uint32_t TIME_ZONE_ID_STANDARD = 1;
inline constexpr std::uint32_t TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr std::uint32_t TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Biases are minutes with UTC = local time + bias. A transition date with wYear == 0 is the
// day-in-month form: occurrence wDay (1..5, 5 = last) of weekday wDayOfWeek (Sunday = 0) of
// wMonth. With wYear != 0 it is month wMonth, day wDay of every year. wMonth == 0: no daylight
// saving. POSIX allows transition times from -167 to 167 hours: wHour then holds a 16-bit two's
// complement value and may exceed 23, with wMinute and wSecond counting forward from it.
struct TIME_ZONE_INFORMATION {
    std::int32_t Bias = 0;
    char16_t StandardName[32] = {};
    SYSTEMTIME StandardDate; // end of daylight time, in daylight wall-clock time
    std::int32_t StandardBias = 0;
    char16_t DaylightName[32] = {};
    SYSTEMTIME DaylightDate; // start of daylight time, in standard wall-clock time
    std::int32_t DaylightBias = 0;
};

// Fills `info` from a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3". Returns
// TIME_ZONE_ID_UNKNOWN for a zone without daylight saving, TIME_ZONE_ID_STANDARD for one with it,
// and TIME_ZONE_ID_INVALID (with `info` cleared) for text that is not a rule. A daylight name
// without dates takes the rules "M3.2.0,M11.1.0". The zero-based day-of-year form "n" is read as
// a day of a common year (one day late after February in leap years); "Jn" is exact.
std::uint32_t TimeZoneFromPosixRule(std::string_view rule, TIME_ZONE_INFORMATION& info);

// The footer rule of a TZif file of version 2 or later; nothing when the file cannot be read, is
// not such a file or has an empty footer.
std::optional<std::string> ReadTimeZoneFileRule(const std::string& path);

// The rule in force: a POSIX rule in $TZ; for ":name" or a name that is no rule, the footer of
// that zone file (relative names below /usr/share/zoneinfo); "UTC0" for an empty $TZ; without
// $TZ the footer of /etc/localtime.
std::optional<std::string> CurrentTimeZoneRule();

// The kept time zone (read on first use); TIME_ZONE_ID_INVALID when no rule could be found.
std::uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& info);

// Reads the rule in force again.
void ReloadTimeZoneInformation();

} // namespace platform
