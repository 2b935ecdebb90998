// Time-zone rules: the input as a POSIX TZ rule, and as a zone file whose footer holds one.

#include <platform/TimeZoneSource.h>

#include <kestrun_fuzz/ProcessTempFolder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::TIME_ZONE_INFORMATION info;
    const std::uint32_t id = platform::TimeZoneFromPosixRule(text, info);
    if (id != platform::TIME_ZONE_ID_UNKNOWN && id != platform::TIME_ZONE_ID_STANDARD &&
        id != platform::TIME_ZONE_ID_INVALID) {
        std::abort();
    }

    static const std::string file = kestrun_fuzz::ProcessTempFolder() + "/localtime";
    kestrun_fuzz::WriteInputFile(file, text);
    if (const std::optional<std::string> rule = platform::ReadTimeZoneFileRule(file)) {
        platform::TimeZoneFromPosixRule(*rule, info);
    }
    return 0;
}
