/*
 * Calendar arithmetic that uses the Julian leap rule before 1582 and the Gregorian rule from then
 * on. It gives month lengths, the day of the year on which each month starts, and weekdays taken
 * from a four-entry table per century.
 */
#include <core/DateCalendar.h>

namespace {

constexpr std::int32_t KMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Day of the year, counted from 1, on which each month begins in a common year.
constexpr std::int32_t KCommonMonthStart[12] = {1,   32,  60,  91,  121, 152,
                                                182, 213, 244, 274, 305, 335};

// Remainder in 0..divisor-1 whatever the sign of the value.
std::int32_t NonNegativeRemainder(std::int32_t value, std::int32_t divisor) {
    const std::int32_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

} // namespace

bool IsLeapYear(std::int32_t year) {
    // 1500 is a leap year because it is before 1582, 1700 is not, and 2000 is.
    return year % 4 == 0 && (year < 1582 || year % 100 != 0 || year % 400 == 0);
}

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : KMonthDays[month - 1];
}

std::int32_t DayOfYearOfMonthStart(std::int32_t year, std::int32_t month) {
    if (month < 1 || month > 12) {
        return -1;
    }
    // March in a leap year gives 60 + 1 = 61.
    return KCommonMonthStart[month - 1] + (month >= 3 && IsLeapYear(year) ? 1 : 0);
}

std::int32_t WeekdayOfJanuaryFirst(std::int32_t year) {
    static constexpr std::int32_t KCenturyStart[4] = {5, 4, 2, 0};
    // The remainders are taken non-negative so that years before 0 stay inside the table.
    const std::int32_t centuryIndex = NonNegativeRemainder(year / 100, 4);
    std::int32_t c = KCenturyStart[centuryIndex];
    const std::int32_t y = year % 100;
    // Traced: 2000 gives 5 unchanged. For 2023, 5 + 23 + 2 - 11 = 19, and 19 mod 7 = 5, which plus
    // 1 is 6. For 2024, 24 is a multiple of 12, so 5 + 2 - 1 = 6, which plus 1 mod 7 is 0.
    if (y != 0) {
        if (y % 12 == 0) {
            c = c + y / 12 - 1;
        } else {
            c = c + y + ((y - 1) % 12) / 4 - 11 * (y / 12);
        }
        c = NonNegativeRemainder(c, 7);
        if (centuryIndex == 0) {
            c = (c + 1) % 7;
        }
    }
    return c;
}

std::int32_t WeekdayOfMonthStart(std::int32_t year, std::int32_t month) {
    // The day offset is reduced mod 7 before it is added. For March of a leap year, 60 % 7 = 4
    // days after January 1.
    return (WeekdayOfJanuaryFirst(year) + (DayOfYearOfMonthStart(year, month) - 1) % 7) % 7;
}
