#pragma once
// Calendar helpers of the date unit. Weekdays count Monday = 0 ... Sunday = 6. The leap-year rule
// is Julian before 1582 and Gregorian from then on; date conversions (TDate) use the Gregorian
// calendar throughout.

#include <cstdint>

bool IsLeapYear(std::int32_t year);

// 0 for a month outside 1..12.
std::int32_t DaysInMonth(std::int32_t year, std::int32_t month);

// 1-based day of the year of the month's first day; -1 for a month outside 1..12.
std::int32_t DayOfYearOfMonthStart(std::int32_t year, std::int32_t month);

// Exact for every year from 1582 on.
std::int32_t WeekdayOfJanuaryFirst(std::int32_t year);

std::int32_t WeekdayOfMonthStart(std::int32_t year, std::int32_t month);
