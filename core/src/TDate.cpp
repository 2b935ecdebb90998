/*
 * Converts the broken-down fields of a TDate to and from Unix seconds, FILETIME ticks and
 * SYSTEMTIME, reads the current time, works out the local zone's offset from the platform's zone
 * rules, and formats dates as text. Every conversion passes through ToUnixTime and FromUnixTime,
 * which use a proleptic Gregorian day count with floor division so that instants before 1970 work
 * too. Local time is the UTC instant plus LocalTimeZoneBias, which compares the instant with that
 * year's daylight-saving transition dates built by TransitionDate. Shared localized texts supply
 * the labels used for relative dates.
 */
#include <core/TDate.h>

#include <core/DateCalendar.h>
#include <platform/SystemClock.h>
#include <platform/TimeZoneSource.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Labels that ToRelativeText puts in front of the time for dates that fall on the current or the
// previous day.
TLocalizedText TDate::sOsToday("TDate", "sOsToday", u"Today");
TLocalizedText TDate::sOsYesterday("TDate", "sOsYesterday", u"Yesterday");
TLocalizedText TDate::sErrorInvalidDateFormat("TDate", "sErrorInvalidDateFormat",
                                              u"Invalid date format: $1");

namespace {

constexpr std::int64_t KSecondsPerDay = 86400;
// Seconds from 1601-01-01 (tick 0 of a FILETIME) to 1970-01-01.
constexpr std::int64_t KFileTimeEpochSeconds = 11644473600;
// FILETIME counts 100-nanosecond ticks, so ten million of them make one second.
constexpr std::uint64_t KTicksPerSecond = 10'000'000;

// Five 32-bit slots that are reached only through the DateCell accessors at the end of this file.
std::int32_t gCells[5];

// Rounds toward minus infinity, where C++ division truncates toward zero. FloorDiv(-1, 86400) is
// -1, so an instant one second before 1970 falls on the previous day. One is subtracted only when
// the remainder is negative, which with a positive divisor means the value was negative and not a
// multiple.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// Gives a remainder in 0..divisor-1 for a positive divisor: FloorMod(-1, 86400) is 86399.
std::int64_t FloorMod(std::int64_t value, std::int64_t divisor) {
    const std::int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

// Days since 1970-01-01 of a Gregorian date with month 1..12. The year is counted from March so
// that the leap day falls at the end of the counted year.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // Day of the March-based year. (153*m+2)/5 sums the 30/31-day month pattern that starts in
    // March, so March starts at 0, April at 31 and January at 306.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Leap days within the 400-year era are one per four years minus one per century. The fourth
    // century's extra day is carried by the era length of 146097 days.
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the day count of 400 Gregorian years, and 719468 is the number of days from
    // 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes 1969, giving era 4, year of era
    // 369, day of year 306 and day of era 135080, and 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    std::int32_t month;
    std::int32_t day;
};

// Inverse of DaysFromCivil. It shifts the count to start on 0000-03-01, splits it into 400-year
// eras, and then finds the year, month and day within the era.
CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // The subtractions remove the leap days so that dividing by 365 gives the year within the era.
    // Day 146096, the last day of an era, maps to year 399 and not 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0 through February as 11, reversing the (153*m+2)/5 table.
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const auto month =
        static_cast<std::int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February belong to the next civil year, because the counted year began in March.
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Whether the year of the instant fits the 32-bit year of a TDate.
bool YearFitsDateFields(std::int64_t seconds) {
    // Year of the instant's UTC day. Instants near the ends of the int64 range give years beyond
    // int32.
    const std::int64_t year = CivilFromDays(FloorDiv(seconds, KSecondsPerDay)).year;
    return year >= INT32_MIN && year <= INT32_MAX;
}

TString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 1000-byte stack buffer, where vsnprintf truncates any longer output. The result
// is widened through TString::FromMultiByte.
TString Format(const char* format, ...) {
    char buffer[1000];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return TString::FromMultiByte(buffer);
}

} // namespace

// Month and day need not be in range: months outside 1..12 carry into the year, and extra days
// simply add on. For year 2020, month 13 gives month index 12, which becomes year 2021, month 1.
// Day 32 of January lands on February 1. No zone adjustment is made; the fields are read as they
// stand whether or not mUtc is set.
std::int64_t TDate::ToUnixTime() const {
    const std::int64_t monthIndex = static_cast<std::int64_t>(mMonth) - 1;
    const std::int64_t year = mYear + FloorDiv(monthIndex, 12);
    const std::int64_t days = DaysFromCivil(year, FloorMod(monthIndex, 12) + 1, 1) + mDay - 1;
    return days * KSecondsPerDay + static_cast<std::int64_t>(mHour) * 3600 +
           static_cast<std::int64_t>(mMinute) * 60 + mSecond;
}

TDate TDate::FromUnixTime(std::int64_t seconds, bool utc) {
    // No multiplication back: seconds may lie at the ends of the 64-bit range.
    const std::int64_t secondOfDay = FloorMod(seconds, KSecondsPerDay);
    // Same as FloorDiv(seconds, KSecondsPerDay), so the day and secondOfDay agree for negative
    // input.
    const std::int64_t days = seconds / KSecondsPerDay - (seconds % KSecondsPerDay < 0 ? 1 : 0);
    const CivilDate date = CivilFromDays(days);
    // The year is narrowed to 32 bits. UnixTimeToCTimeText calls YearFitsDateFields before it
    // calls this.
    return TDate(static_cast<std::int32_t>(date.year), date.month, date.day,
                 static_cast<std::int32_t>(secondOfDay / 3600),
                 static_cast<std::int32_t>(secondOfDay / 60 % 60),
                 static_cast<std::int32_t>(secondOfDay % 60), utc);
}

void TDate::ToFileTime(platform::FILETIME& out) const {
    // Unsigned: dates before 1601 wrap instead of overflowing.
    const auto seconds = static_cast<std::uint64_t>(ToUnixTime() + KFileTimeEpochSeconds);
    // The multiplication by ten million also wraps modulo 2^64. The result holds whole seconds
    // only.
    out = platform::FileTimeFromTicks(seconds * KTicksPerSecond);
}

TDate TDate::FromFileTime(const platform::FILETIME& time) {
    // The integer division drops sub-second ticks, and the instant is read as UTC.
    const auto seconds = static_cast<std::int64_t>(platform::FileTimeTicks(time) / KTicksPerSecond);
    return FromUnixTime(seconds - KFileTimeEpochSeconds, true);
}

// Each field is narrowed to 16 bits. Day of week and milliseconds are written as zero, not
// computed.
void TDate::ToSystemTime(platform::SYSTEMTIME& out) const {
    out.wYear = static_cast<std::uint16_t>(mYear);
    out.wMonth = static_cast<std::uint16_t>(mMonth);
    out.wDayOfWeek = 0;
    out.wDay = static_cast<std::uint16_t>(mDay);
    out.wHour = static_cast<std::uint16_t>(mHour);
    out.wMinute = static_cast<std::uint16_t>(mMinute);
    out.wSecond = static_cast<std::uint16_t>(mSecond);
    out.wMilliseconds = 0;
}

TDate TDate::FromSystemTime(const platform::SYSTEMTIME& time) {
    // The SYSTEMTIME is taken as UTC, and its day of week and milliseconds are ignored.
    return TDate(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, true);
}

// Copies only the six date and time fields from the current UTC instant; mUtc keeps its previous
// value.
void TDate::SetCurrentUtcFields() {
    const TDate now = FromUnixTime(platform::RealTimeNow().seconds, true);
    mYear = now.mYear;
    mMonth = now.mMonth;
    mDay = now.mDay;
    mHour = now.mHour;
    mMinute = now.mMinute;
    mSecond = now.mSecond;
}

// Starts from UTC and, for local time, adds the offset that applies at that UTC instant.
TDate TDate::CurrentTime(bool utc) {
    TDate now;
    now.SetCurrentUtcFields();
    if (utc) {
        return now;
    }
    return FromUnixTime(now.ToUnixTime() + now.LocalTimeZoneBias(), false);
}

TDate TDate::CurrentDate(bool utc) {
    return CurrentTime(utc).DatePart();
}

// Seconds to add to this date's instant to get local time, taken from the platform zone data. Bias
// values are minutes with UTC = local + bias, hence the negation and the factor of 60. For Bias
// -60 and DaylightBias -60, the standard offset is 3600 and the daylight offset is 7200. An
// invalid zone gives 0, and a zone without transition rules gives -Bias*60.
std::int32_t TDate::LocalTimeZoneBias() const {
    platform::TIME_ZONE_INFORMATION zone;
    const std::uint32_t id = platform::GetTimeZoneInformation(zone);
    if (id == platform::TIME_ZONE_ID_INVALID) {
        return 0;
    }
    const std::int32_t standardOffset = -(zone.Bias + zone.StandardBias) * 60;
    const std::int32_t daylightOffset = -(zone.Bias + zone.DaylightBias) * 60;
    if (id == platform::TIME_ZONE_ID_UNKNOWN || zone.DaylightDate.wMonth == 0 ||
        zone.StandardDate.wMonth == 0) {
        return -zone.Bias * 60;
    }
    // The start is given in standard time, the end in daylight time.
    const std::int64_t start = TransitionDate(*this, zone.DaylightDate).ToUnixTime();
    std::int64_t end = TransitionDate(*this, zone.StandardDate).ToUnixTime();
    std::int64_t time = ToUnixTime();
    if (mUtc) {
        // Compare in standard time throughout: the end moves back by the daylight shift, else
        // the first hour after the change back would still count as daylight time.
        time += standardOffset;
        end -= daylightOffset - standardOffset;
    }
    bool daylight;
    // When the daylight start comes before the end within the year, daylight time is the half-open
    // span between them.
    if (start < end) {
        daylight = time >= start && time < end;
    } else {
        // Daylight time runs across the turn of the year (southern hemisphere).
        daylight = time >= start || time < end;
    }
    return daylight ? daylightOffset : standardOffset;
}

TDate TDate::ToLocalTime() const {
    return FromUnixTime(ToUnixTime() + LocalTimeZoneBias(), false);
}

// The unsigned count only moves forward; PreviousDay covers stepping back one day.
TDate TDate::AddSeconds(std::uint32_t seconds) const {
    return FromUnixTime(ToUnixTime() + seconds, mUtc);
}

TDate TDate::PreviousDay() const {
    return FromUnixTime(ToUnixTime() - KSecondsPerDay, mUtc);
}

TDate TDate::DatePart() const {
    TDate date = *this;
    date.ClearTimeOfDay();
    return date;
}

void TDate::ClearTimeOfDay() {
    mHour = 0;
    mMinute = 0;
    mSecond = 0;
}

// Builds the transition instant in the year of value from a SYSTEMTIME rule. When wYear is nonzero
// the rule is an absolute date; otherwise it is the wDay-th occurrence (1..5) of weekday
// wDayOfWeek in the month, where 5 means the last.
TDate TDate::TransitionDate(const TDate& value, const platform::SYSTEMTIME& rule) {
    const std::int32_t year = value.mYear;
    const std::int32_t month = rule.wMonth;
    // The hour is signed: a POSIX rule may put the change before midnight of its day.
    TDate date(year, month, 1, static_cast<std::int16_t>(rule.wHour), rule.wMinute, rule.wSecond,
               value.mUtc);
    if (rule.wYear != 0) {
        date.mDay = rule.wDay;
        return date;
    }
    const std::int32_t mondayFirst = WeekdayOfMonthStart(year, month);
    // Converts the Monday-based weekday index of the 1st to the Sunday = 0 scheme used by
    // wDayOfWeek.
    const std::int32_t monthStart = mondayFirst == 6 ? 0 : mondayFirst + 1; // Sunday = 0
    const std::int32_t wanted = rule.wDayOfWeek;
    // first is the day of the month of the first wanted weekday. For a month whose 1st is a
    // Wednesday (3) and a wanted Sunday (0), first = 0 - 3 + 8 = 5, so occurrence 2 falls on day
    // 12.
    std::int32_t first = 1;
    if (wanted < monthStart) {
        first = wanted - monthStart + 8;
    } else if (wanted > monthStart) {
        first = wanted - monthStart + 1;
    }
    std::int32_t day = rule.wDay * 7 + first - 7;
    if (day > DaysInMonth(year, month)) {
        day -= 7; // occurrence 5: the last one
    }
    date.mDay = day;
    return date;
}

// A date is valid when no field is negative; zero fields, such as month 0, still count as valid.
bool TDate::IsValid() const {
    return mYear >= 0 && mMonth >= 0 && mDay >= 0 && mHour >= 0 && mMinute >= 0 && mSecond >= 0;
}

// Two invalid dates compare equal, and a valid date never equals an invalid one. Valid dates
// compare by instant, so 2020-01-32 equals 2020-02-01, and mUtc is not compared.
bool TDate::operator==(const TDate& other) const {
    const bool valid = IsValid();
    if (valid != other.IsValid()) {
        return false;
    }
    return !valid || ToUnixTime() == other.ToUnixTime();
}

// An unknown kind yields an empty string. Only the ISO forms mark UTC, with a trailing Z. kCTime
// reads the fields as a UTC instant and then localizes it.
TString TDate::ToString(TTextFormat kind) const {
    const char* zone = mUtc ? "Z" : "";
    switch (kind) {
    case kTime:
        return Format("%02d:%02d:%02d", mHour, mMinute, mSecond);
    case kCTime:
        return UnixTimeToCTimeText(ToUnixTime());
    case kDate:
        return Format("%04d-%02d-%02d", mYear, mMonth, mDay);
    case kTimeCompact:
        return Format("%02d%02d%02d", mHour, mMinute, mSecond);
    case kIso8601:
        return Format("%04d-%02d-%02dT%02d:%02d:%02d%s", mYear, mMonth, mDay, mHour, mMinute,
                      mSecond, zone);
    case kIso8601Compact:
        return Format("%04d%02d%02dT%02d%02d%02d%s", mYear, mMonth, mDay, mHour, mMinute, mSecond,
                      zone);
    case kRelative:
        return ToRelativeText();
    }
    return TString();
}

// Brings now into the same zone as this date and then compares date parts. Today and yesterday get
// a localized label plus HH:MM; any other date gets DD.MM.YYYY, HH:MM.
TString TDate::ToRelativeText() const {
    TDate now = CurrentTime(true);
    if (!mUtc) {
        now = FromUnixTime(now.ToUnixTime() + now.LocalTimeZoneBias(), false);
    }
    const TDate today = now.DatePart();
    const TDate yesterday = FromUnixTime(today.ToUnixTime() - KSecondsPerDay, today.mUtc);
    const TDate date = DatePart();
    if (date == today) {
        return sOsToday.GetText() + Format(", %02d:%02d", mHour, mMinute);
    }
    if (date.IsValid() && date == yesterday) {
        return sOsYesterday.GetText() + Format(", %02d:%02d", mHour, mMinute);
    }
    return Format("%02d.%02d.%04d, %02d:%02d", mDay, mMonth, mYear, mHour, mMinute);
}

// Underscores replace the separators, giving the layout YYYY_MM_DD__hh_mm_ss, which can be used in
// a file name.
TString TDate::ToFileNameStamp() const {
    return Format("%04d_%02d_%02d__%02d_%02d_%02d", mYear, mMonth, mDay, mHour, mMinute, mSecond);
}

std::int64_t CurrentUnixTime() {
    return platform::RealTimeNow().seconds;
}

// Text in the C ctime layout, in local time and without a trailing newline: weekday, month, day
// padded to width 3, hh:mm:ss, then the year.
TString UnixTimeToCTimeText(std::int64_t seconds) {
    static constexpr char KWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr char KMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An instant whose year the date fields cannot hold has no text, as the C run time gives
    // none; checked before the zone's bias is added, and again after, so nothing overflows.
    if (!YearFitsDateFields(seconds)) {
        return TString();
    }
    std::int64_t local = 0;
    // The bias is the one that applies at the UTC reading of the instant. __builtin_add_overflow
    // catches a sum that passes the int64 range.
    if (__builtin_add_overflow(seconds, TDate::FromUnixTime(seconds, true).LocalTimeZoneBias(),
                               &local) ||
        !YearFitsDateFields(local)) {
        return TString();
    }
    const TDate date = TDate::FromUnixTime(local, false);
    // 1970-01-01 was a Thursday.
    const std::int64_t weekday = FloorMod(FloorDiv(local, KSecondsPerDay) + 4, 7);
    return Format("%.3s %.3s%3d %.2d:%.2d:%.2d %d", KWeekdays[weekday], KMonths[date.Month() - 1],
                  date.Day(), date.Hour(), date.Minute(), date.Second(), date.Year());
}

// Each DateCell accessor returns a reference to one fixed slot of gCells, at index 0 through 4.
std::int32_t& DateCell1() {
    return gCells[0];
}
std::int32_t& DateCell2() {
    return gCells[1];
}
std::int32_t& DateCell3() {
    return gCells[2];
}
std::int32_t& DateCell4() {
    return gCells[3];
}
std::int32_t& DateCell5() {
    return gCells[4];
}
