#pragma once
// The system's date-time value: six calendar fields and a flag that says whether they hold UTC or
// local wall-clock time. Unix seconds are 64 bits wide, so dates after 2038 convert unchanged;
// the Unix time of a local value counts local wall-clock seconds. Fields outside their ranges
// carry into the next larger unit when converted (month 13 is January of the next year, day 0
// the last day of the month before).

#include <core/TLocalizedText.h>
#include <core/TString.h>
#include <platform/SystemTime.h>

#include <cstdint>

class TDate {
public:
    enum TTextFormat : std::int32_t {
        kTime = 0,           // 07:08:09
        kCTime = 1,          // UnixTimeToCTimeText of the Unix time
        kDate = 2,           // 2024-03-05
        kTimeCompact = 3,    // 070809
        kIso8601 = 4,        // 2024-03-05T07:08:09, with "Z" when UTC
        kIso8601Compact = 5, // 20240305T070809, with "Z" when UTC
        kRelative = 6,       // ToRelativeText
    };

    static TLocalizedText sOsToday;
    static TLocalizedText sOsYesterday;
    static TLocalizedText sErrorInvalidDateFormat;

    // 1970-01-01 00:00:00 UTC.
    TDate() = default;
    TDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
          std::int32_t minute, std::int32_t second, bool utc)
        : mYear(year), mMonth(month), mDay(day), mHour(hour), mMinute(minute), mSecond(second),
          mUtc(utc) {}

    std::int64_t ToUnixTime() const;
    static TDate FromUnixTime(std::int64_t seconds, bool utc);
    static TDate FromUnixTime(std::int64_t seconds) { return FromUnixTime(seconds, true); }

    void ToFileTime(platform::FILETIME& out) const;
    static TDate FromFileTime(const platform::FILETIME& time);
    // Each field narrowed to 16 bits; weekday and milliseconds 0.
    void ToSystemTime(platform::SYSTEMTIME& out) const;
    static TDate FromSystemTime(const platform::SYSTEMTIME& time);

    // The six fields become the current UTC time; the flag stays.
    void SetCurrentUtcFields();
    static TDate CurrentTime(bool utc);
    // Today at 00:00:00.
    static TDate CurrentDate(bool utc);

    // Seconds to add to UTC to obtain local time at this date, daylight saving included.
    std::int32_t LocalTimeZoneBias() const;
    TDate ToLocalTime() const;
    TDate AddSeconds(std::uint32_t seconds) const;
    TDate PreviousDay() const;
    TDate DatePart() const;
    void ClearTimeOfDay();

    // The date of `rule` (a transition date of the time-zone information) in this value's year,
    // with this value's flag.
    static TDate TransitionDate(const TDate& value, const platform::SYSTEMTIME& rule);

    // All six fields >= 0.
    bool IsValid() const;
    // Two invalid values are equal; otherwise equal Unix times. The flag is not compared.
    bool operator==(const TDate& other) const;
    bool operator<(const TDate& other) const { return ToUnixTime() < other.ToUnixTime(); }
    bool operator>=(const TDate& other) const { return !(*this < other); }

    std::int32_t Year() const { return mYear; }
    std::int32_t Month() const { return mMonth; }
    std::int32_t Day() const { return mDay; }
    std::int32_t Hour() const { return mHour; }
    std::int32_t Minute() const { return mMinute; }
    std::int32_t Second() const { return mSecond; }
    bool IsUtc() const { return mUtc; }

    // The empty text for a kind outside the enumeration.
    TString ToString(TTextFormat kind) const;
    // "Today, 09:05", "Yesterday, 09:05" (texts of sOsToday / sOsYesterday, read at call time)
    // or "02.01.2020, 13:14".
    TString ToRelativeText() const;
    // 2024_03_05__07_08_09
    TString ToFileNameStamp() const;

private:
    std::int32_t mYear = 1970;
    std::int32_t mMonth = 1;
    std::int32_t mDay = 1;
    std::int32_t mHour = 0;
    std::int32_t mMinute = 0;
    std::int32_t mSecond = 0;
    bool mUtc = true;
};

// The current Unix time in seconds.
std::int64_t CurrentUnixTime();

// The instant in local time as "Tue Mar  5 07:08:09 2024" (the C library's ctime text without
// its newline).
TString UnixTimeToCTimeText(std::int64_t seconds);

// Five process-wide cells of the date unit, zero at start; nothing in the system uses them.
std::int32_t& DateCell1();
std::int32_t& DateCell2();
std::int32_t& DateCell3();
std::int32_t& DateCell4();
std::int32_t& DateCell5();
