/*
 * Turns the local time zone into a TIME_ZONE_INFORMATION record. A POSIX rule string is taken
 * either from TZ itself or from the footer of a binary zone file named by TZ or /etc/localtime,
 * and RuleReader parses it into bias, names and daylight transition dates. GetTimeZoneInformation
 * caches the result in a mutex-guarded KeptZone on first call; ReloadTimeZoneInformation rereads
 * and replaces it.
 */
#include <platform/TimeZoneSource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

// Zone files are a few kilobytes; anything far larger is not one.
constexpr std::streamsize KMaxZoneFileSize = 1 << 20;

// Days per month with February at 28, used to turn a day of the year into month and day.
constexpr int KCommonYearMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A transition of the POSIX rule before it is stored.
struct Transition {
    SYSTEMTIME date;
    std::int64_t seconds = 2 * 3600; // time of day; 02:00:00 unless given
};

// Parses a POSIX TZ rule by moving mPos forward through mText; every false return makes the caller
// reject the whole rule, so a partly advanced position is never reused.
class RuleReader {
public:
    explicit RuleReader(std::string_view text) : mText(text) {}

    bool AtEnd() const { return mPos == mText.size(); }
    bool Next(char c) {
        if (mPos < mText.size() && mText[mPos] == c) {
            ++mPos;
            return true;
        }
        return false;
    }
    // Tells whether an explicit daylight offset follows the daylight name, since it is optional.
    bool NextIsOffsetStart() const {
        return mPos < mText.size() &&
               (IsDigit(mText[mPos]) || mText[mPos] == '+' || mText[mPos] == '-');
    }

    // An abbreviation: three or more letters, or "<...>" around three or more letters, digits,
    // '+' and '-'.
    bool ReadName(std::string& name) {
        name.clear();
        if (Next('<')) {
            while (mPos < mText.size() && mText[mPos] != '>') {
                const char c = mText[mPos++];
                if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-') {
                    return false;
                }
                name += c;
            }
            return Next('>') && name.size() >= 3;
        }
        while (mPos < mText.size() && IsAlpha(mText[mPos])) {
            name += mText[mPos++];
        }
        // Stops at the first non-letter, so "EST5EDT" yields "EST" and leaves the reader at '5'.
        return name.size() >= 3;
    }

    // [+|-]hh[:mm[:ss]] in seconds, hours up to maxHours.
    bool ReadClock(std::int64_t& seconds, int maxHours) {
        bool negative = false;
        if (Next('-')) {
            negative = true;
        } else {
            Next('+');
        }
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        // Three hour digits allow transition times up to 167 hours; offsets pass 24 as the limit.
        if (!ReadNumber(hours, 3) || hours > maxHours) {
            return false;
        }
        if (Next(':')) {
            if (!ReadNumber(minutes, 2) || minutes > 59) {
                return false;
            }
            if (Next(':') && (!ReadNumber(secs, 2) || secs > 59)) {
                return false;
            }
        }
        // For example "-1:30" gives 3600 + 1800 = 5400, then -5400.
        seconds = static_cast<std::int64_t>(hours) * 3600 + minutes * 60 + secs;
        if (negative) {
            seconds = -seconds;
        }
        return true;
    }

    // Jn, n or Mm.w.d, then an optional "/time".
    bool ReadTransition(Transition& transition) {
        SYSTEMTIME& date = transition.date;
        int value = 0;
        if (Next('M')) {
            int week = 0;
            int weekday = 0;
            if (!ReadNumber(value, 2) || value < 1 || value > 12 || !Next('.') ||
                !ReadNumber(week, 1) || week < 1 || week > 5 || !Next('.') ||
                !ReadNumber(weekday, 1) || weekday > 6) {
                return false;
            }
            // wYear 0 marks the day-of-week form: wDay holds the week, with 5 the last, and
            // wDayOfWeek the weekday.
            date.wYear = 0;
            date.wMonth = static_cast<std::uint16_t>(value);
            date.wDay = static_cast<std::uint16_t>(week);
            date.wDayOfWeek = static_cast<std::uint16_t>(weekday);
        } else {
            int dayOfYear = 0; // 1-based, in a common year
            // Jn counts 1 to 365 and never counts February 29; plain n counts from 0 and is moved
            // one ahead onto the common-year table, with 365 kept at December 31.
            if (Next('J')) {
                if (!ReadNumber(value, 3) || value < 1 || value > 365) {
                    return false;
                }
                dayOfYear = value;
            } else {
                if (!ReadNumber(value, 3) || value > 365) {
                    return false;
                }
                dayOfYear = value < 365 ? value + 1 : 365;
            }
            int month = 0;
            // For example J60: 60 - 31 = 29, then 29 - 28 = 1, giving month index 2, day 1, so
            // March 1.
            while (dayOfYear > KCommonYearMonthDays[month]) {
                dayOfYear -= KCommonYearMonthDays[month];
                ++month;
            }
            // Any year marks the fixed-date form.
            date.wYear = 1;
            date.wMonth = static_cast<std::uint16_t>(month + 1);
            date.wDay = static_cast<std::uint16_t>(dayOfYear);
            date.wDayOfWeek = 0;
        }
        if (Next('/')) {
            return ReadClock(transition.seconds, 167);
        }
        return true;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // Reads at most maxDigits digits and fails only when none is present; digits beyond the limit
    // are left for the next step.
    bool ReadNumber(int& value, int maxDigits) {
        const size_t start = mPos;
        value = 0;
        while (mPos < mText.size() && IsDigit(mText[mPos]) &&
               mPos - start < static_cast<size_t>(maxDigits)) {
            value = value * 10 + (mText[mPos++] - '0');
        }
        return mPos > start;
    }

    std::string_view mText;
    size_t mPos = 0;
};

// One byte per UTF-16 unit is exact here because ReadName admits only ASCII; at most 31 units are
// kept before the terminating zero.
void StoreName(const std::string& name, char16_t (&out)[32]) {
    size_t i = 0;
    for (; i < name.size() && i + 1 < std::size(out); ++i) {
        out[i] = static_cast<char16_t>(name[i]);
    }
    out[i] = 0;
}

// Floors the time into the hour so that minutes and seconds count forward, as the rule form needs.
void StoreTransition(const Transition& transition, SYSTEMTIME& out) {
    out = transition.date;
    std::int64_t hours = transition.seconds / 3600;
    std::int64_t rest = transition.seconds % 3600;
    // For example -5400 seconds (-1:30): hours -1 and rest -1800 become hours -2 and rest 1800, so
    // hour -2 plus 30 minutes.
    if (rest < 0) {
        rest += 3600;
        --hours;
    }
    out.wHour = static_cast<std::uint16_t>(static_cast<std::int16_t>(hours));
    out.wMinute = static_cast<std::uint16_t>(rest / 60);
    out.wSecond = static_cast<std::uint16_t>(rest % 60);
    out.wMilliseconds = 0;
}

// An empty name means the system default file, an absolute path is used as is, and anything else
// is looked up under /usr/share/zoneinfo.
std::string ZoneFilePath(std::string_view name) {
    if (name.empty()) {
        return "/etc/localtime";
    }
    if (name.front() == '/') {
        return std::string(name);
    }
    return "/usr/share/zoneinfo/" + std::string(name);
}

constexpr std::uint64_t KHeaderSize = 44;

std::uint64_t BigEndian32(const std::string& data, std::uint64_t at) {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(data[at + i]);
    }
    return value;
}

// The size of the data block after the zone-file header at `at`, whose transition times take
// `timeSize` bytes; false when there is no such header or the block runs past the end.
bool DataBlockSize(const std::string& data, std::uint64_t at, std::uint64_t timeSize,
                   std::uint64_t& size) {
    if (at + KHeaderSize > data.size() || data.compare(at, 4, "TZif") != 0) {
        return false;
    }
    // Each count is at most 2^32 - 1, so the size sum below cannot overflow 64 bits.
    const std::uint64_t utcCount = BigEndian32(data, at + 20);
    const std::uint64_t standardCount = BigEndian32(data, at + 24);
    const std::uint64_t leapCount = BigEndian32(data, at + 28);
    const std::uint64_t timeCount = BigEndian32(data, at + 32);
    const std::uint64_t typeCount = BigEndian32(data, at + 36);
    const std::uint64_t charCount = BigEndian32(data, at + 40);
    // Per transition timeSize bytes plus one, 6 bytes per type, one per abbreviation character,
    // timeSize + 4 per leap record, and one per indicator of each kind.
    size = timeCount * (timeSize + 1) + typeCount * 6 + charCount + leapCount * (timeSize + 4) +
           standardCount + utcCount;
    return at + KHeaderSize + size <= data.size();
}

// loaded turns true after the first read and never back; mutex guards every other field.
struct KeptZone {
    std::mutex mutex;
    bool loaded = false;
    std::uint32_t id = TIME_ZONE_ID_INVALID;
    TIME_ZONE_INFORMATION info;
};

// Built on first use: other units' start-up code may ask for the time zone.
KeptZone& Kept() {
    static KeptZone zone;
    return zone;
}

// When no rule can be found the output is zeroed and TIME_ZONE_ID_INVALID returned.
std::uint32_t ReadZone(TIME_ZONE_INFORMATION& info) {
    const std::optional<std::string> rule = CurrentTimeZoneRule();
    if (!rule) {
        info = TIME_ZONE_INFORMATION{};
        return TIME_ZONE_ID_INVALID;
    }
    return TimeZoneFromPosixRule(*rule, info);
}

} // namespace

// info is zeroed first and receives the result only on success. A rule with a daylight part gives
// TIME_ZONE_ID_STANDARD without checking which part is in force now. For "EST5EDT,M3.2.0,M11.1.0":
// Bias 300, daylight offset defaults to 14400 so DaylightBias -60, DaylightDate month 3 week 2
// Sunday 02:00, StandardDate month 11 week 1 Sunday 02:00.
std::uint32_t TimeZoneFromPosixRule(std::string_view rule, TIME_ZONE_INFORMATION& info) {
    info = TIME_ZONE_INFORMATION{};
    RuleReader reader(rule);
    std::string standardName;
    std::int64_t standardOffset = 0;
    if (!reader.ReadName(standardName) || !reader.ReadClock(standardOffset, 24)) {
        return TIME_ZONE_ID_INVALID;
    }
    TIME_ZONE_INFORMATION result;
    // POSIX offsets count west of Greenwich, as the bias does.
    result.Bias = static_cast<std::int32_t>(standardOffset / 60);
    StoreName(standardName, result.StandardName);
    if (reader.AtEnd()) {
        info = result;
        return TIME_ZONE_ID_UNKNOWN;
    }

    std::string daylightName;
    if (!reader.ReadName(daylightName)) {
        return TIME_ZONE_ID_INVALID;
    }
    // Without an explicit offset, daylight time is one hour ahead, i.e. 3600 seconds less west.
    std::int64_t daylightOffset = standardOffset - 3600;
    if (reader.NextIsOffsetStart() && !reader.ReadClock(daylightOffset, 24)) {
        return TIME_ZONE_ID_INVALID;
    }
    Transition start;
    Transition end;
    if (reader.Next(',')) {
        if (!reader.ReadTransition(start) || !reader.Next(',') || !reader.ReadTransition(end)) {
            return TIME_ZONE_ID_INVALID;
        }
    } else {
        // Without transition rules, daylight runs from month 3 week 2 to month 11 week 1, both at
        // the 02:00 default.
        start.date.wMonth = 3;
        start.date.wDay = 2;
        end.date.wMonth = 11;
        end.date.wDay = 1;
    }
    if (!reader.AtEnd()) {
        return TIME_ZONE_ID_INVALID;
    }
    StoreName(daylightName, result.DaylightName);
    StoreTransition(start, result.DaylightDate);
    StoreTransition(end, result.StandardDate);
    // Minutes added to Bias during daylight time; negative when daylight is ahead.
    result.DaylightBias = static_cast<std::int32_t>((daylightOffset - standardOffset) / 60);
    info = result;
    return TIME_ZONE_ID_STANDARD;
}

// Gives the rule from the footer of a version 2 or later zone file; an unopenable, oversized,
// version 1, malformed or empty-footer file gives std::nullopt.
std::optional<std::string> ReadTimeZoneFileRule(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // One byte more than the limit is requested so that gcount shows whether the file is longer
    // than the limit.
    std::string data(static_cast<size_t>(KMaxZoneFileSize) + 1, '\0');
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    const std::streamsize got = file.gcount();
    if (got > KMaxZoneFileSize) {
        return std::nullopt;
    }
    data.resize(static_cast<size_t>(got));
    // Version 1 data, then the 64-bit data of version 2 and later, then "\n" rule "\n".
    std::uint64_t v1Size = 0;
    if (!DataBlockSize(data, 0, 4, v1Size)) {
        return std::nullopt;
    }
    const std::uint64_t v2Header = KHeaderSize + v1Size;
    std::uint64_t v2Size = 0;
    // data[4] is the version byte, inside data because the first DataBlockSize call checked the
    // header fits.
    if (data[4] < '2' || !DataBlockSize(data, v2Header, 8, v2Size)) {
        return std::nullopt;
    }
    const std::uint64_t open = v2Header + KHeaderSize + v2Size;
    if (open >= data.size() || data[open] != '\n') {
        return std::nullopt;
    }
    const size_t close = data.find('\n', open + 1);
    if (close == std::string::npos || close == open + 1) {
        return std::nullopt;
    }
    return data.substr(open + 1, close - open - 1);
}

// Unset TZ reads /etc/localtime, empty TZ means UTC, and a leading ':' names a zone file;
// otherwise TZ is a rule if it parses, else a zone name, so "Europe/Paris" fails as a rule at '/'
// and is read from /usr/share/zoneinfo/Europe/Paris.
std::optional<std::string> CurrentTimeZoneRule() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) {
        return ReadTimeZoneFileRule("/etc/localtime");
    }
    const std::string_view value(tz);
    if (value.empty()) {
        return std::string("UTC0");
    }
    if (value.front() == ':') {
        return ReadTimeZoneFileRule(ZoneFilePath(value.substr(1)));
    }
    TIME_ZONE_INFORMATION probe;
    if (TimeZoneFromPosixRule(value, probe) != TIME_ZONE_ID_INVALID) {
        return std::string(value);
    }
    return ReadTimeZoneFileRule(ZoneFilePath(value));
}

// The first caller reads the zone while holding the lock, so concurrent first calls read it once;
// later calls copy the cache.
std::uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& info) {
    KeptZone& zone = Kept();
    std::lock_guard<std::mutex> lock(zone.mutex);
    if (!zone.loaded) {
        zone.id = ReadZone(zone.info);
        zone.loaded = true;
    }
    info = zone.info;
    return zone.id;
}

// Reads outside the lock, then replaces the cache under it, so readers see the old or the new
// record whole.
void ReloadTimeZoneInformation() {
    TIME_ZONE_INFORMATION info;
    const std::uint32_t id = ReadZone(info);
    KeptZone& zone = Kept();
    std::lock_guard<std::mutex> lock(zone.mutex);
    zone.info = info;
    zone.id = id;
    zone.loaded = true;
}

} // namespace platform
