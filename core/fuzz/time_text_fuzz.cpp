// Dates and their texts in any zone: the first eight input bytes are an instant in seconds, the
// rest a POSIX TZ rule put in force for the conversions.

#include <core/TDate.h>

#include <platform/TimeZoneSource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(std::int64_t)) {
        return 0;
    }
    std::int64_t seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    // The environment takes a C string: the rule ends at the first NUL.
    const std::string rule(reinterpret_cast<const char*>(data) + sizeof seconds,
                           size - sizeof seconds);
    ::setenv("TZ", rule.c_str(), 1);
    ::tzset();
    platform::ReloadTimeZoneInformation();

    UnixTimeToCTimeText(seconds);
    // Instants whose year fits the date fields.
    const std::int64_t bounded = seconds % (std::int64_t{146097} * 86400 * 5);
    const TDate utc = TDate::FromUnixTime(bounded, true);
    utc.LocalTimeZoneBias();
    const TDate local = utc.ToLocalTime();
    local.ToString(TDate::kIso8601);
    local.ToString(TDate::kCTime);
    utc.PreviousDay().AddSeconds(static_cast<std::uint32_t>(seconds));
    return 0;
}
