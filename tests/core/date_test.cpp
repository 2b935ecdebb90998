/*
 * Tests the calendar helpers and TDate: text formats, leap years and month lengths, weekdays, Unix
 * seconds (checked against std::chrono), file and system times, carrying of out-of-range fields,
 * day arithmetic, comparison and validity, transition dates from day-in-month rules, and
 * registered localized texts. Local helpers turn a TDate into a Fields record, so one expectation
 * compares a whole date and a failure prints it readably. Each test builds its own values and
 * shares no state with the others.
 */
#include <core/DateCalendar.h>
#include <core/TDate.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Copies the text's view into a std::u16string so gtest can compare it with char16_t literals and
// print it on failure.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// Year, month, day, hour, minute, second.
struct Fields {
    // Plain ints with no range check, in the order the TDate constructor takes them.
    int year, month, day, hour, minute, second;
};

// Reads the six fields back through the accessors, so a round trip can be compared with the Fields
// it started from.
Fields Of(const TDate& date) {
    return Fields{date.Year(), date.Month(), date.Day(), date.Hour(), date.Minute(), date.Second()};
}

// Needed for EXPECT_EQ on Fields; all six fields must match.
bool operator==(const Fields& a, const Fields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Prints without zero padding, e.g. 2024-3-5 7:8:9, so failures show which field differs.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute
               << ":" << f.second;
}

// Defaults to UTC, the flag FromUnixTime gives by default, so round trips in the tests below
// compare like with like.
TDate Make(const Fields& f, bool utc = true) {
    return TDate(f.year, f.month, f.day, f.hour, f.minute, f.second, utc);
}

TEST(DateTest, DefaultIsTheUnixEpochInUtc) {
    const TDate date;
    EXPECT_EQ(date.ToUnixTime(), 0);
    EXPECT_TRUE(date.IsUtc());
    // The default date carries the UTC flag, so its ISO form ends in Z.
    EXPECT_EQ(U(date.ToString(TDate::kIso8601)), u"1970-01-01T00:00:00Z");
}

TEST(DateTest, TextFormats) {
    // The same fields with both flags: the table shows only the UTC value gains a trailing Z, and
    // only in the two ISO forms.
    const TDate local(2024, 3, 5, 7, 8, 9, false);
    const TDate utc(2024, 3, 5, 7, 8, 9, true);
    const TDate late(2107, 12, 31, 23, 59, 58, true);
    struct Case {
        TDate date;
        int kind;
        const char16_t* text;
    };
    // Year 99 is padded to four digits, and the kinds 7 and -1, outside the named formats, give
    // empty text.
    const std::vector<Case> cases = {
        {local, TDate::kTime, u"07:08:09"},
        {local, TDate::kDate, u"2024-03-05"},
        {local, TDate::kTimeCompact, u"070809"},
        {local, TDate::kIso8601, u"2024-03-05T07:08:09"},
        {local, TDate::kIso8601Compact, u"20240305T070809"},
        {utc, TDate::kIso8601, u"2024-03-05T07:08:09Z"},
        {utc, TDate::kIso8601Compact, u"20240305T070809Z"},
        {late, TDate::kIso8601, u"2107-12-31T23:59:58Z"},
        {TDate(99, 1, 2, 3, 4, 5, false), TDate::kIso8601, u"0099-01-02T03:04:05"},
        {local, 7, u""},
        {local, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The int is cast to TTextFormat so values that name no format still reach ToString.
        EXPECT_EQ(U(c.date.ToString(static_cast<TDate::TTextFormat>(c.kind))), c.text);
    }
    // The stamp uses single underscores inside date and time and a double one between them, with
    // no Z for a UTC value.
    EXPECT_EQ(U(local.ToFileNameStamp()), u"2024_03_05__07_08_09");
    EXPECT_EQ(U(late.ToFileNameStamp()), u"2107_12_31__23_59_58");
}

TEST(DateTest, LeapYearsAndMonthLengths) {
    // Julian before 1582, Gregorian from then on.
    for (int year : {1500, 1600, 2000, 2024, 2400, 1200, 4, 0}) {
        EXPECT_TRUE(IsLeapYear(year)) << year;
    }
    for (int year : {1700, 1800, 1900, 2100, 2023, 2038, 1583, 1}) {
        EXPECT_FALSE(IsLeapYear(year)) << year;
    }
    struct Case {
        int year, month, days, monthStart;
    };
    // monthStart is the day of the year on which the month begins: March 2024 is 31 + 29 + 1 = 61,
    // March 2023 is 60. Months 0 and 13 give 0 days and -1.
    const std::vector<Case> cases = {
        {1900, 2, 28, 32}, {2000, 2, 29, 32}, {2024, 2, 29, 32},   {2023, 2, 28, 32},
        {2024, 3, 31, 61}, {2023, 3, 31, 60}, {2024, 12, 31, 336}, {2023, 12, 31, 335},
        {2023, 1, 31, 1},  {2023, 4, 30, 91}, {2023, 13, 0, -1},   {2023, 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
        EXPECT_EQ(DayOfYearOfMonthStart(c.year, c.month), c.monthStart) << c.year << "-" << c.month;
    }
}

// Monday = 0, from the standard library's calendar.
int ReferenceWeekday(int year, int month, int day) {
    using namespace std::chrono;
    // c_encoding counts from Sunday = 0; adding 6 modulo 7 moves Sunday to 6 and Monday to 0.
    const weekday wd{sys_days{std::chrono::year{year} / month / day}};
    return static_cast<int>((wd.c_encoding() + 6) % 7);
}

TEST(DateTest, WeekdaysOfYearAndMonthStarts) {
    EXPECT_EQ(WeekdayOfMonthStart(2024, 1), 0); // Monday
    EXPECT_EQ(WeekdayOfMonthStart(2000, 1), 5); // Saturday
    EXPECT_EQ(WeekdayOfMonthStart(2024, 3), 4); // Friday
    EXPECT_EQ(WeekdayOfJanuaryFirst(2100), 4);
    // ASSERT stops at the first mismatch, so a wrong formula reports one year instead of hundreds.
    for (int year = 1582; year <= 2500; ++year) {
        ASSERT_EQ(WeekdayOfJanuaryFirst(year), ReferenceWeekday(year, 1, 1)) << year;
        for (int month = 1; month <= 12; ++month) {
            ASSERT_EQ(WeekdayOfMonthStart(year, month), ReferenceWeekday(year, month, 1))
                << year << "-" << month;
        }
    }
    // Years before the calendar reform give some weekday, never a wild value.
    for (int year : {-1, -100, -401, 1000}) {
        // Only the range 0 to 6 is checked here; no reference calendar is compared.
        const int weekday = WeekdayOfJanuaryFirst(year);
        EXPECT_GE(weekday, 0) << year;
        EXPECT_LE(weekday, 6) << year;
    }
}

TEST(DateTest, UnixSecondsBeyondTheThirtyTwoBitRange) {
    struct Case {
        Fields fields;
        std::int64_t seconds;
    };
    // The cases straddle 2^31 and 2^32 seconds, where a 32-bit count would wrap: 2147483647 and
    // 2147483648 are one second apart. The last two lie before 1970 and are negative.
    const std::vector<Case> cases = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{2000, 2, 29, 0, 0, 0}, 951782400},
        {{2024, 3, 5, 7, 8, 9}, 1709622489},
        {{2038, 1, 19, 3, 14, 7}, 2147483647},
        {{2038, 1, 19, 3, 14, 8}, 2147483648},
        {{2106, 2, 7, 6, 28, 16}, 4294967296},
        {{2100, 3, 1, 0, 0, 0}, 4107542400},
        {{9999, 12, 31, 23, 59, 59}, 253402300799},
        {{1969, 12, 31, 23, 59, 59}, -1},
        {{1601, 1, 1, 0, 0, 0}, -11644473600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Make(c.fields).ToUnixTime(), c.seconds);
        const TDate back = TDate::FromUnixTime(c.seconds);
        EXPECT_EQ(Of(back), c.fields);
        EXPECT_TRUE(back.IsUtc());
        // Only the flag is checked for the non-UTC form.
        EXPECT_FALSE(TDate::FromUnixTime(c.seconds, false).IsUtc());
    }
}

TEST(DateTest, UnixSecondsAgreeWithTheStandardCalendar) {
    using namespace std::chrono;
    // Every 9973 seconds from 1900 to 2200: all hours, weekdays and month ends come by.
    const std::int64_t first = sys_seconds{sys_days{year{1900} / 1 / 1}}.time_since_epoch().count();
    const std::int64_t last = sys_seconds{sys_days{year{2200} / 1 / 1}}.time_since_epoch().count();
    // Each instant is split with chrono: floor to whole days, then the date of that day and the
    // time of the remainder; floor rounds negative counts before 1970 down to the earlier day.
    for (std::int64_t s = first; s < last; s += 9973) {
        const sys_seconds instant{seconds{s}};
        const sys_days day = floor<days>(instant);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> time{instant - day};
        const Fields expected{static_cast<int>(ymd.year()),
                              static_cast<int>(static_cast<unsigned>(ymd.month())),
                              static_cast<int>(static_cast<unsigned>(ymd.day())),
                              static_cast<int>(time.hours().count()),
                              static_cast<int>(time.minutes().count()),
                              static_cast<int>(time.seconds().count())};
        const TDate date = TDate::FromUnixTime(s);
        ASSERT_EQ(Of(date), expected) << s;
        // Converting back must give the same count, so both directions are checked at every step.
        ASSERT_EQ(date.ToUnixTime(), s);
    }
}

TEST(DateTest, FieldsOutOfRangeCarry) {
    // Month 13 carries into January of the next year.
    EXPECT_EQ(TDate(2023, 13, 1, 0, 0, 0, true).ToUnixTime(),
              TDate(2024, 1, 1, 0, 0, 0, true).ToUnixTime());
    // Day 0 is the last day of the month before, here the leap day.
    EXPECT_EQ(TDate(2024, 3, 0, 0, 0, 0, true).ToUnixTime(),
              TDate(2024, 2, 29, 0, 0, 0, true).ToUnixTime());
    // Hour 25 is 1 o'clock on the next day.
    EXPECT_EQ(TDate(2024, 1, 1, 25, 0, 0, true).ToUnixTime(),
              TDate(2024, 1, 2, 1, 0, 0, true).ToUnixTime());
    // The ends of both ranges convert without overflow (the sanitizer build watches).
    EXPECT_EQ(TDate::FromUnixTime(INT64_MAX).Second(), 7);
    EXPECT_EQ(TDate::FromUnixTime(INT64_MIN).Second(), 52);
    // Extreme fields in every position: only the sign of the result is checked, the point being
    // that nothing overflows.
    EXPECT_LT(
        TDate(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, true).ToUnixTime(),
        0);
    EXPECT_GT(
        TDate(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, true).ToUnixTime(),
        0);
}

TEST(DateTest, FileTimeAndSystemTime) {
    struct Case {
        Fields fields;
        std::uint64_t ticks;
    };
    // Ticks counted from 1601-01-01, which is tick 0.
    const std::vector<Case> cases = {
        {{1970, 1, 1, 0, 0, 0}, 116444736000000000ull},
        {{1601, 1, 1, 0, 0, 0}, 0},
        {{2024, 3, 5, 7, 8, 9}, 133540960890000000ull},
        {{2040, 2, 29, 12, 0, 0}, 138586032000000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        platform::FILETIME time;
        // Built with the local flag, yet the expected ticks and the fields read back are the same
        // as for UTC, and the value read back carries the UTC flag.
        Make(c.fields, false).ToFileTime(time);
        EXPECT_EQ(platform::FileTimeTicks(time), c.ticks);
        const TDate back = TDate::FromFileTime(time);
        EXPECT_EQ(Of(back), c.fields);
        EXPECT_TRUE(back.IsUtc());
    }
    // Sub-second ticks are dropped.
    EXPECT_EQ(TDate::FromFileTime(platform::FileTimeFromTicks(116444736009999999ull)).ToUnixTime(),
              0);

    platform::SYSTEMTIME system;
    // Preset to nonzero values so the test sees that ToSystemTime overwrites them, with 0 for
    // both.
    system.wDayOfWeek = 3;
    system.wMilliseconds = 500;
    TDate(2040, 7, 14, 12, 30, 45, false).ToSystemTime(system);
    EXPECT_EQ(system.wYear, 2040);
    EXPECT_EQ(system.wMonth, 7);
    EXPECT_EQ(system.wDay, 14);
    EXPECT_EQ(system.wHour, 12);
    EXPECT_EQ(system.wMinute, 30);
    EXPECT_EQ(system.wSecond, 45);
    EXPECT_EQ(system.wDayOfWeek, 0);
    EXPECT_EQ(system.wMilliseconds, 0);
    const TDate back = TDate::FromSystemTime(system);
    EXPECT_EQ(Of(back), (Fields{2040, 7, 14, 12, 30, 45}));
    EXPECT_TRUE(back.IsUtc());
}

// PreviousDay keeps the time of day, and AddSeconds takes an unsigned 32-bit count; the last case
// adds 0xFFFFFFFF and lands in 2174.
TEST(DateTest, DayArithmeticKeepsTheFlag) {
    struct Case {
        TDate date;
        Fields previousDay;
        std::uint32_t add;
        Fields added;
    };
    const std::vector<Case> cases = {
        {TDate(2024, 3, 1, 10, 0, 0, false),
         {2024, 2, 29, 10, 0, 0},
         86400 * 31,
         {2024, 4, 1, 10, 0, 0}},
        {TDate(2023, 3, 1, 0, 0, 0, true), {2023, 2, 28, 0, 0, 0}, 1, {2023, 3, 1, 0, 0, 1}},
        {TDate(2000, 1, 1, 0, 0, 5, true), {1999, 12, 31, 0, 0, 5}, 86399, {2000, 1, 2, 0, 0, 4}},
        {TDate(2038, 1, 19, 3, 14, 7, true), {2038, 1, 18, 3, 14, 7}, 1, {2038, 1, 19, 3, 14, 8}},
        {TDate(2038, 1, 20, 0, 0, 0, false),
         {2038, 1, 19, 0, 0, 0},
         0xFFFFFFFFu,
         {2174, 2, 26, 6, 28, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.ToUnixTime());
        const TDate previous = c.date.PreviousDay();
        EXPECT_EQ(Of(previous), c.previousDay);
        EXPECT_EQ(previous.IsUtc(), c.date.IsUtc());
        const TDate added = c.date.AddSeconds(c.add);
        EXPECT_EQ(Of(added), c.added);
        EXPECT_EQ(added.IsUtc(), c.date.IsUtc());
    }

    // DatePart returns a copy at midnight with the same flag and leaves the value unchanged (its
    // hour is still 7); ClearTimeOfDay changes the value itself.
    TDate date(2040, 5, 6, 7, 8, 9, false);
    EXPECT_EQ(Of(date.DatePart()), (Fields{2040, 5, 6, 0, 0, 0}));
    EXPECT_FALSE(date.DatePart().IsUtc());
    EXPECT_EQ(date.Hour(), 7);
    date.ClearTimeOfDay();
    EXPECT_EQ(Of(date), (Fields{2040, 5, 6, 0, 0, 0}));
}

TEST(DateTest, ComparisonAndValidity) {
    // Year -1 and minute -3 each make a date invalid, whatever its flag.
    const TDate invalidA(-1, 1, 1, 0, 0, 0, true);
    const TDate invalidB(2024, 5, 5, 0, -3, 0, false);
    const TDate valid(2024, 5, 5, 0, 0, 0, true);
    EXPECT_FALSE(invalidA.IsValid());
    EXPECT_FALSE(invalidB.IsValid());
    EXPECT_TRUE(valid.IsValid());
    // All-zero fields still count as valid.
    EXPECT_TRUE(TDate(0, 0, 0, 0, 0, 0, true).IsValid());
    // Two invalid dates compare equal however their fields differ, and an invalid date never
    // equals a valid one.
    EXPECT_TRUE(invalidA == invalidB);
    EXPECT_FALSE(invalidA == valid);
    EXPECT_FALSE(valid == invalidB);
    // The flag is not compared; equal instants written differently are equal.
    EXPECT_TRUE(valid == TDate(2024, 5, 5, 0, 0, 0, false));
    // Hour 24 of 4 May is the same instant as midnight of 5 May.
    EXPECT_TRUE(valid == TDate(2024, 5, 4, 24, 0, 0, true));
    EXPECT_TRUE(valid != TDate(2024, 5, 5, 0, 0, 1, true));

    const TDate before2038(2038, 1, 19, 3, 14, 7, true);
    const TDate after2038(2038, 1, 19, 3, 14, 8, true);
    EXPECT_TRUE(before2038 < after2038);
    EXPECT_FALSE(after2038 < before2038);
    EXPECT_TRUE(after2038 >= before2038);
    EXPECT_TRUE(after2038 >= after2038);
    EXPECT_FALSE(before2038 >= after2038);
    // A date before the epoch is less than the default date.
    EXPECT_TRUE(TDate(1969, 12, 31, 0, 0, 0, true) < TDate());
}

TEST(DateTest, TransitionDatesOfDayInMonthRules) {
    struct Case {
        int year;
        int month, occurrence, weekday; // weekday: Sunday = 0
        Fields expected;
    };
    const std::vector<Case> cases = {
        {2024, 3, 5, 0, {2024, 3, 31, 2, 0, 0}}, // last Sunday of March
        {2024, 3, 2, 0, {2024, 3, 10, 2, 0, 0}}, // second Sunday
        {2024, 10, 5, 0, {2024, 10, 27, 2, 0, 0}},
        {2024, 11, 1, 0, {2024, 11, 3, 2, 0, 0}},
        {2024, 9, 1, 0, {2024, 9, 1, 2, 0, 0}},  // the month starts on a Sunday
        {2024, 9, 5, 0, {2024, 9, 29, 2, 0, 0}}, // a month with five Sundays
        {2024, 6, 5, 0, {2024, 6, 30, 2, 0, 0}},
        {2024, 2, 5, 4, {2024, 2, 29, 2, 0, 0}}, // last Thursday, on the leap day
        {2023, 2, 5, 2, {2023, 2, 28, 2, 0, 0}},
        {2024, 3, 1, 5, {2024, 3, 1, 2, 0, 0}}, // first Friday on the 1st
        {2024, 3, 1, 4, {2024, 3, 7, 2, 0, 0}}, // wanted weekday just before the start
        {2040, 3, 5, 0, {2040, 3, 25, 2, 0, 0}},
        {2040, 3, 2, 0, {2040, 3, 11, 2, 0, 0}},
        {2100, 10, 5, 0, {2100, 10, 31, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.year << " " << c.month << "." << c.occurrence << "." << c.weekday);
        // wMonth is the month, wDay the occurrence with 5 for the last, wDayOfWeek the weekday
        // with Sunday = 0, and wHour the hour; only the year of the TDate passed in is used, its
        // other fields are not.
        platform::SYSTEMTIME rule;
        rule.wMonth = static_cast<std::uint16_t>(c.month);
        rule.wDay = static_cast<std::uint16_t>(c.occurrence);
        rule.wDayOfWeek = static_cast<std::uint16_t>(c.weekday);
        rule.wHour = 2;
        const TDate date = TDate::TransitionDate(TDate(c.year, 7, 4, 5, 6, 7, false), rule);
        EXPECT_EQ(Of(date), c.expected);
        EXPECT_FALSE(date.IsUtc());
        // (c.weekday + 6) % 7 turns the rule's Sunday = 0 into the reference's Monday = 0.
        EXPECT_EQ(ReferenceWeekday(date.Year(), date.Month(), date.Day()), (c.weekday + 6) % 7);
    }

    // The fixed-date form takes the day as it stands, in the value's year and with its flag.
    platform::SYSTEMTIME fixed;
    // wYear is set to 1, yet the result takes the year 2041 from the value passed in.
    fixed.wYear = 1;
    fixed.wMonth = 10;
    fixed.wDay = 28;
    fixed.wHour = 3;
    fixed.wMinute = 30;
    const TDate date = TDate::TransitionDate(TDate(2041, 1, 1, 0, 0, 0, true), fixed);
    EXPECT_EQ(Of(date), (Fields{2041, 10, 28, 3, 30, 0}));
    EXPECT_TRUE(date.IsUtc());
}

TEST(DateTest, TextKeysAreRegisteredWithTheirDefaults) {
    struct Case {
        const char16_t* fullKey;
        const TLocalizedText* text;
        const char16_t* defaultText;
    };
    const std::vector<Case> cases = {
        {u"TDate::sOsToday", &TDate::sOsToday, u"Today"},
        {u"TDate::sOsYesterday", &TDate::sOsYesterday, u"Yesterday"},
        {u"TDate::sErrorInvalidDateFormat", &TDate::sErrorInvalidDateFormat,
         u"Invalid date format: $1"},
    };
    // Keys are the group and name joined by ::, and each maps to the address of the registered
    // object.
    const auto& byKey = TLocalizedText::TextsByKey();
    for (const Case& c : cases) {
        const auto found = byKey.find(TString(c.fullKey));
        ASSERT_NE(found, byKey.end());
        EXPECT_EQ(found->second, c.text);
        EXPECT_STREQ(c.text->GetGroup(), "TDate");
        // $1 in the default text stands for the argument to insert.
        EXPECT_EQ(U(c.text->GetText()), c.defaultText);
    }
}

} // namespace
