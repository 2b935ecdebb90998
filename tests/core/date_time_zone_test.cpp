/*
 * Checks TDate's local-time handling against POSIX TZ rules set through ScopedTimeZone. It covers
 * the bias in seconds east of UTC around each daylight-saving change, the ctime-style text of Unix
 * seconds, the current time read from a clock pinned by ScopedRealTime, and the
 * "Today"/"Yesterday" relative texts. One test walks whole year ranges and compares every sample
 * with the C library's localtime_r and ctime_r, which read the same TZ value. Each case builds its
 * zone and clock objects inside its own loop body, so every case runs with its own settings.
 */
#include <core/TDate.h>

#include <kestrun_test/TimeFixtures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

using kestrun_test::ScopedRealTime;
using kestrun_test::ScopedTimeZone;

// In POSIX TZ notation the offset after the name counts hours west of UTC, so "-1" is one hour
// east. Mm.w.d names the w-th weekday d of month m, where 5 means the last one, and the change is
// at 02:00 local unless "/hour" follows. Here that is the last Sunday of March at 02:00 CET and
// the last Sunday of October at 03:00 CEST.
constexpr const char* KCet = "CET-1CEST,M3.5.0,M10.5.0/3";
// The second Sunday of March and the first Sunday of November, both at 02:00 local time; with EST
// five hours west, the 2024 changes fall at 07:00 and 06:00 UTC.
constexpr const char* KEastern = "EST5EDT,M3.2.0,M11.1.0";
// Daylight time starts on the first Sunday of October and ends on the first Sunday of April at
// 03:00 local time, so it spans the turn of the year.
constexpr const char* KSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
// Angle brackets quote numeric zone names; the change hour "/-1" means 23:00 of the day before the
// rule's Sunday, and "/0" means midnight.
constexpr const char* KNuuk = "<-02>2<-01>,M3.5.0/-1,M10.5.0/0";

// Copies the text into a std::u16string so gtest can compare and print it.
std::u16string U(const TString& text) {
    return std::u16string(text.View());
}

// Casts each UTF-16 unit to one char, so only ASCII text comes through unchanged; used for trace
// messages and ctime texts.
std::string Narrow(const TString& text) {
    std::string out;
    for (char16_t c : text.View()) {
        out += static_cast<char>(c);
    }
    return out;
}

// One expectation: under the rule tz, date must report bias seconds east of UTC.
struct BiasCase {
    const char* tz;
    TDate date;
    std::int32_t bias;
};

TEST(DateTimeZoneTest, LocalTimeZoneBiasFollowsDaylightSaving) {
    // Worked example for the CET rows: the spring change is at 02:00 CET on 2024-03-31, which is
    // 01:00 UTC, so 00:59:59 UTC still gives 3600 and 01:00:00 UTC gives 7200. The autumn change
    // at 03:00 CEST on 2024-10-27 is also 01:00 UTC. The last constructor argument marks the
    // fields as UTC (true) or local (false).
    const std::vector<BiasCase> cases = {
        {KCet, TDate(2024, 1, 15, 12, 0, 0, false), 3600},
        {KCet, TDate(2024, 7, 1, 12, 0, 0, false), 7200},
        {KCet, TDate(2024, 3, 31, 0, 59, 59, true), 3600},
        {KCet, TDate(2024, 3, 31, 1, 0, 0, true), 7200},
        {KCet, TDate(2024, 10, 27, 0, 59, 59, true), 7200},
        // The hour after the change back is standard time again.
        {KCet, TDate(2024, 10, 27, 1, 0, 0, true), 3600},
        {KCet, TDate(2024, 10, 27, 1, 59, 59, true), 3600},
        // Local times: the skipped hour counts as daylight time, the repeated one as well.
        {KCet, TDate(2024, 3, 31, 1, 59, 59, false), 3600},
        {KCet, TDate(2024, 3, 31, 2, 0, 0, false), 7200},
        {KCet, TDate(2024, 10, 27, 2, 59, 59, false), 7200},
        {KCet, TDate(2024, 10, 27, 3, 0, 0, false), 3600},
        {KCet, TDate(2040, 3, 25, 0, 59, 59, true), 3600},
        {KCet, TDate(2040, 3, 25, 1, 0, 0, true), 7200},
        {KCet, TDate(2050, 7, 1, 0, 0, 0, true), 7200},
        {KCet, TDate(2050, 12, 1, 0, 0, 0, true), 3600},
        {KEastern, TDate(2024, 3, 10, 6, 59, 59, true), -18000},
        {KEastern, TDate(2024, 3, 10, 7, 0, 0, true), -14400},
        {KEastern, TDate(2024, 11, 3, 5, 59, 59, true), -14400},
        {KEastern, TDate(2024, 11, 3, 6, 0, 0, true), -18000},
        {KEastern, TDate(2024, 11, 3, 1, 30, 0, false), -14400},
        {KEastern, TDate(2040, 3, 11, 6, 59, 59, true), -18000},
        {KEastern, TDate(2040, 3, 11, 7, 0, 0, true), -14400},
        // Southern hemisphere: daylight time across the turn of the year.
        {KSydney, TDate(2024, 1, 15, 12, 0, 0, false), 39600},
        {KSydney, TDate(2024, 7, 15, 12, 0, 0, false), 36000},
        {KSydney, TDate(2024, 4, 6, 15, 59, 59, true), 39600},
        {KSydney, TDate(2024, 4, 6, 16, 0, 0, true), 36000},
        {KSydney, TDate(2024, 10, 5, 15, 59, 59, true), 36000},
        {KSydney, TDate(2024, 10, 5, 16, 0, 0, true), 39600},
        {KSydney, TDate(2024, 4, 7, 2, 59, 59, false), 39600},
        {KSydney, TDate(2024, 4, 7, 3, 0, 0, false), 36000},
        {KSydney, TDate(2045, 12, 25, 0, 0, 0, true), 39600},
        // A change before midnight of the rule's day.
        {KNuuk, TDate(2024, 3, 31, 0, 59, 59, true), -7200},
        {KNuuk, TDate(2024, 3, 31, 1, 0, 0, true), -3600},
        {KNuuk, TDate(2024, 10, 27, 0, 59, 59, true), -3600},
        {KNuuk, TDate(2024, 10, 27, 1, 0, 0, true), -7200},
        {"UTC0", TDate(2024, 7, 1, 0, 0, 0, true), 0},
        {"UTC0", TDate(2060, 1, 1, 0, 0, 0, false), 0},
        {"<+01>-1", TDate(2024, 1, 1, 0, 0, 0, true), 3600},
        {"<+01>-1", TDate(2024, 7, 1, 0, 0, 0, false), 3600},
        {"<+01>-1", TDate(2090, 7, 1, 0, 0, 0, true), 3600},
        // No time zone to be found: UTC.
        {"No/Such/Zone", TDate(2024, 7, 1, 0, 0, 0, true), 0},
    };
    // Each case installs its own zone before asking for the bias, and the trace names the zone and
    // date when an expectation fails.
    for (const BiasCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tz << " " << Narrow(c.date.ToString(TDate::kIso8601)));
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(c.date.LocalTimeZoneBias(), c.bias);
    }
}

// The C library reads the same POSIX rules; its offsets are the reference.
std::int32_t LibraryOffset(std::int64_t seconds) {
    // tm_gmtoff is the offset east of UTC in seconds, the same sign convention as
    // LocalTimeZoneBias.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Builds a UTC TDate from the Unix seconds and asks for its bias, as the counterpart of
// LibraryOffset.
std::int32_t OurOffset(std::int64_t seconds) {
    return TDate::FromUnixTime(seconds, true).LocalTimeZoneBias();
}

TEST(DateTimeZoneTest, BiasAndCTimeTextAgreeWithTheCLibrary) {
    // The rules add half-hour offsets, Julian-day rules (Jn counts days 1 to 365 without February
    // 29) with a change at 01:30, a change at hour 26 of the rule's day, and zones without
    // daylight time.
    const char* const rules[] = {
        KCet,
        KEastern,
        KSydney,
        KNuuk,
        "IST-2IDT,M3.4.4/26,M10.5.0",
        "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "AAA3BBB,J60/1:30,J300",
        "<+0530>-5:30",
        "UTC0",
    };
    // The first range covers three years (six changes for a daylight rule) and the second covers
    // four (eight changes), crossing the 32-bit time_t limit of January 2038; together they give
    // the 14 changes expected at the end.
    const std::int64_t ranges[][2] = {
        {TDate(2023, 1, 1, 0, 0, 0, true).ToUnixTime(),
         TDate(2026, 1, 1, 0, 0, 0, true).ToUnixTime()},
        {TDate(2037, 1, 1, 0, 0, 0, true).ToUnixTime(),
         TDate(2041, 1, 1, 0, 0, 0, true).ToUnixTime()},
    };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        ScopedTimeZone zone(rule);
        int changes = 0;
        for (const auto& range : ranges) {
            std::int64_t previous = range[0];
            ASSERT_EQ(OurOffset(previous), LibraryOffset(previous)) << previous;
            int sample = 0;
            // Samples every 3593 seconds, just under one hour, so each change is found between one
            // pair of neighbouring samples; sample counts them for the ctime check below.
            for (std::int64_t s = range[0] + 3593; s < range[1]; s += 3593, ++sample) {
                const std::int32_t expected = LibraryOffset(s);
                ASSERT_EQ(OurOffset(s), expected) << s;
                // The library's offset changed between the previous sample and this one.
                if (expected != LibraryOffset(previous)) {
                    // Find the exact second of the change and check both sides of it.
                    std::int64_t low = previous;
                    std::int64_t high = s;
                    // Invariant: low keeps the old offset and high the new one. Halving the gap
                    // ends with them one second apart, so low is the last second before the change
                    // and high the first second after it.
                    while (high - low > 1) {
                        const std::int64_t middle = low + (high - low) / 2;
                        (LibraryOffset(middle) == expected ? high : low) = middle;
                    }
                    ASSERT_EQ(OurOffset(low), LibraryOffset(low)) << low;
                    ASSERT_EQ(OurOffset(high), LibraryOffset(high)) << high;
                    ++changes;
                }
                // ctime texts are compared only on samples 0, 97, 194 and so on.
                if (sample % 97 == 0) {
                    const std::time_t time = static_cast<std::time_t>(s);
                    char text[64];
                    // ctime_r writes its fixed-width text ending in a newline into the 64-byte
                    // buffer; the newline is dropped because UnixTimeToCTimeText has none.
                    ASSERT_NE(::ctime_r(&time, text), nullptr);
                    std::string expectedText(text);
                    expectedText.pop_back();
                    ASSERT_EQ(Narrow(UnixTimeToCTimeText(s)), expectedText) << s;
                }
                previous = s;
            }
        }
        // A comma in the rule means it has daylight-saving changes; rules without one must show no
        // change at all.
        const bool daylight = std::string(rule).find(',') != std::string::npos;
        EXPECT_EQ(changes, daylight ? 14 : 0);
    }
}

TEST(DateTimeZoneTest, CTimeTexts) {
    struct Case {
        const char* tz;
        std::int64_t seconds;
        const char* text;
    };
    // 0 and -1 straddle the epoch, 2147483648 is one past the largest 32-bit time_t, and
    // 253402300799 is the last second of year 9999 in UTC; the CET case is 07:08:09 UTC shown as
    // 08:08:09.
    const std::vector<Case> cases = {
        {"UTC0", 0, "Thu Jan  1 00:00:00 1970"},
        {"UTC0", -1, "Wed Dec 31 23:59:59 1969"},
        {KCet, 1709622489, "Tue Mar  5 08:08:09 2024"},
        {KEastern, TDate(2040, 7, 14, 12, 0, 0, true).ToUnixTime(), "Sat Jul 14 08:00:00 2040"},
        {KSydney, 2147483648, "Tue Jan 19 14:14:08 2038"},
        {"UTC0", 253402300799, "Fri Dec 31 23:59:59 9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(Narrow(UnixTimeToCTimeText(c.seconds)), c.text);
    }
    // The same instant formatted through TDate's kCTime format must give the same text.
    ScopedTimeZone zone(KCet);
    EXPECT_EQ(Narrow(TDate(2024, 3, 5, 7, 8, 9, true).ToString(TDate::kCTime)),
              "Tue Mar  5 08:08:09 2024");
}

// Instants at the ends of 64 bits: the zone's bias must not overflow, and a year beyond the
// date fields has no text (the C run time renders none either).
TEST(DateTimeZoneTest, CTimeTextsAtTheEndsOfTheRange) {
    // The last second of the largest year a TDate holds, in UTC.
    constexpr std::int64_t KLastSecond = 67767976233532799;
    struct Case {
        const char* tz;
        std::int64_t seconds;
        const char* text;
    };
    // Adding the zone's bias to INT64_MAX or INT64_MIN would overflow, so these must give empty
    // text rather than a wrapped date. Eastern is five hours west, so KLastSecond stays in year
    // 2147483647 at 18:59:59, while Sydney's eleven December hours east push it into the next
    // year.
    const std::vector<Case> cases = {
        {KSydney, INT64_MAX, ""},
        {"<+14>-14", INT64_MAX, ""},
        {"UTC0", INT64_MAX, ""},
        {KEastern, INT64_MAX, ""},
        {KSydney, INT64_MIN, ""},
        {KEastern, INT64_MIN, ""},
        {"UTC0", KLastSecond, "Tue Dec 31 23:59:59 2147483647"},
        {KEastern, KLastSecond, "Tue Dec 31 18:59:59 2147483647"},
        // East of UTC the same instant lies in the year after.
        {KSydney, KLastSecond, ""},
        {KSydney, KLastSecond + 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(Narrow(UnixTimeToCTimeText(c.seconds)), c.text) << c.seconds;
    }
}

TEST(DateTimeZoneTest, CurrentTimeInUtcAndLocalTime) {
    struct Case {
        const char* tz;
        TDate nowUtc;
        TDate local;
    };
    // Worked examples: CET in July is UTC+2, so 22:30 UTC on July 1 is 00:30 on July 2. Eastern in
    // March 2024 is UTC-5, so 03:00 UTC on March 1 is 22:00 on February 29 of the leap year.
    // Sydney in December is UTC+11, giving 00:30:05 on New Year's Day.
    const std::vector<Case> cases = {
        {KCet, TDate(2024, 7, 1, 22, 30, 0, true), TDate(2024, 7, 2, 0, 30, 0, false)},
        {KCet, TDate(2024, 1, 1, 22, 30, 0, true), TDate(2024, 1, 1, 23, 30, 0, false)},
        {KEastern, TDate(2024, 3, 1, 3, 0, 0, true), TDate(2024, 2, 29, 22, 0, 0, false)},
        {KSydney, TDate(2040, 12, 31, 13, 30, 5, true), TDate(2041, 1, 1, 0, 30, 5, false)},
        {"UTC0", TDate(2100, 2, 28, 23, 59, 59, true), TDate(2100, 2, 28, 23, 59, 59, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tz << " " << Narrow(c.nowUtc.ToString(TDate::kIso8601)));
        ScopedTimeZone zone(c.tz);
        // Pins the real-time clock to nowUtc so CurrentUnixTime and CurrentTime read a known
        // instant.
        ScopedRealTime clock(c.nowUtc.ToUnixTime());

        EXPECT_EQ(CurrentUnixTime(), c.nowUtc.ToUnixTime());
        const TDate utc = TDate::CurrentTime(true);
        EXPECT_EQ(U(utc.ToString(TDate::kIso8601)), U(c.nowUtc.ToString(TDate::kIso8601)));
        const TDate local = TDate::CurrentTime(false);
        EXPECT_EQ(U(local.ToString(TDate::kIso8601)), U(c.local.ToString(TDate::kIso8601)));
        // CurrentDate keeps only the date part; local and UTC dates differ in the cases that cross
        // midnight.
        EXPECT_EQ(U(TDate::CurrentDate(true).ToString(TDate::kIso8601)),
                  U(c.nowUtc.DatePart().ToString(TDate::kIso8601)));
        EXPECT_EQ(U(TDate::CurrentDate(false).ToString(TDate::kIso8601)),
                  U(c.local.DatePart().ToString(TDate::kIso8601)));
        EXPECT_EQ(U(c.nowUtc.ToLocalTime().ToString(TDate::kIso8601)),
                  U(c.local.ToString(TDate::kIso8601)));

        // A local TDate with unrelated fields; after SetCurrentUtcFields it is still not marked
        // UTC, yet its Unix time equals the pinned clock.
        TDate fields(1999, 9, 9, 9, 9, 9, false);
        fields.SetCurrentUtcFields();
        EXPECT_FALSE(fields.IsUtc());
        EXPECT_EQ(fields.ToUnixTime(), c.nowUtc.ToUnixTime());
    }
}

// Holds the zone rule, the pinned current time, the date to render and its expected relative text.
struct RelativeCase {
    const char* tz;
    TDate nowUtc;
    TDate date;
    const char16_t* text;
};

TEST(DateTimeZoneTest, RelativeTexts) {
    const TDate cetNow(2024, 7, 1, 22, 30, 0, true);      // 2024-07-02 00:30 local
    const TDate springNow(2024, 3, 31, 22, 30, 0, true);  // 2024-04-01 00:30 CEST
    const TDate fallNow(2024, 11, 4, 4, 30, 0, true);     // 2024-11-03 23:30 EST
    const TDate sydneyNow(2040, 12, 31, 13, 30, 0, true); // 2041-01-01 00:30 AEDT
    // For cetNow the UTC date is 2024-07-01, so 2024-07-02 00:10 UTC lies in the future and gets a
    // full date; for fallNow the UTC date is 2024-11-04, so 01:00 UTC that day is Today. Dates
    // neither today nor yesterday, past or future, use dd.mm.yyyy, and year -1 prints as "-001".
    // The day before March 1 is February 29 in 2024 and February 28 in 2023.
    const std::vector<RelativeCase> cases = {
        {KCet, cetNow, TDate(2024, 7, 2, 9, 5, 0, false), u"Today, 09:05"},
        {KCet, cetNow, TDate(2024, 7, 1, 23, 59, 59, false), u"Yesterday, 23:59"},
        {KCet, cetNow, TDate(2024, 6, 30, 13, 14, 0, false), u"30.06.2024, 13:14"},
        {KCet, cetNow, TDate(2024, 7, 3, 8, 0, 0, false), u"03.07.2024, 08:00"},
        // UTC values are measured against the UTC date.
        {KCet, cetNow, TDate(2024, 7, 1, 9, 5, 0, true), u"Today, 09:05"},
        {KCet, cetNow, TDate(2024, 6, 30, 21, 0, 0, true), u"Yesterday, 21:00"},
        {KCet, cetNow, TDate(2024, 7, 2, 0, 10, 0, true), u"02.07.2024, 00:10"},
        {KCet, cetNow, TDate(2020, 1, 2, 13, 14, 0, false), u"02.01.2020, 13:14"},
        {KCet, cetNow, TDate(-1, 6, 5, 7, 8, 0, false), u"05.06.-001, 07:08"},
        {KCet, springNow, TDate(2024, 3, 31, 23, 0, 0, false), u"Yesterday, 23:00"},
        {KCet, springNow, TDate(2024, 4, 1, 0, 15, 0, false), u"Today, 00:15"},
        {KEastern, fallNow, TDate(2024, 11, 3, 1, 30, 0, false), u"Today, 01:30"},
        {KEastern, fallNow, TDate(2024, 11, 2, 18, 0, 0, false), u"Yesterday, 18:00"},
        {KEastern, fallNow, TDate(2024, 11, 4, 1, 0, 0, true), u"Today, 01:00"},
        {KSydney, sydneyNow, TDate(2040, 12, 31, 22, 0, 0, false), u"Yesterday, 22:00"},
        {KSydney, sydneyNow, TDate(2041, 1, 1, 0, 0, 0, false), u"Today, 00:00"},
        {KSydney, sydneyNow, TDate(2040, 12, 30, 22, 0, 0, false), u"30.12.2040, 22:00"},
        {"UTC0", TDate(2024, 3, 1, 12, 0, 0, true), TDate(2024, 2, 29, 8, 0, 0, true),
         u"Yesterday, 08:00"},
        {"UTC0", TDate(2023, 3, 1, 12, 0, 0, true), TDate(2023, 2, 28, 8, 0, 0, true),
         u"Yesterday, 08:00"},
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tz << " " << Narrow(c.nowUtc.ToString(TDate::kIso8601))
                                        << " " << Narrow(c.date.ToString(TDate::kIso8601)));
        ScopedTimeZone zone(c.tz);
        ScopedRealTime clock(c.nowUtc.ToUnixTime());
        // Both entry points must give the same text.
        EXPECT_EQ(U(c.date.ToRelativeText()), c.text);
        EXPECT_EQ(U(c.date.ToString(TDate::kRelative)), c.text);
    }
}

TEST(DateTimeZoneTest, RelativeTextReadsTheKeyTextsAtCallTime) {
    ScopedTimeZone zone("UTC0");
    ScopedRealTime clock(TDate(2024, 5, 6, 12, 0, 0, true).ToUnixTime());
    // Both static key texts are saved before being replaced and are put back before the
    // expectations run.
    const TLocalizedText savedToday = TDate::sOsToday;
    const TLocalizedText savedYesterday = TDate::sOsYesterday;
    TDate::sOsToday = TLocalizedText(TString(u"Heute"), "TDate", "sOsToday");
    TDate::sOsYesterday = TLocalizedText(TString(u"Gestern"), "TDate", "sOsYesterday");
    const std::u16string today = U(TDate(2024, 5, 6, 9, 5, 0, true).ToRelativeText());
    const std::u16string yesterday = U(TDate(2024, 5, 5, 9, 5, 0, true).ToRelativeText());
    TDate::sOsToday = savedToday;
    TDate::sOsYesterday = savedYesterday;
    EXPECT_EQ(today, u"Heute, 09:05");
    EXPECT_EQ(yesterday, u"Gestern, 09:05");
    // After restoring, the default text must show again, so the text is read on each call rather
    // than kept from an earlier one.
    EXPECT_EQ(U(TDate(2024, 5, 6, 9, 5, 0, true).ToRelativeText()), u"Today, 09:05");
}

} // namespace
