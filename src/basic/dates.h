#pragma once
// Calendar arithmetic of the Date value: days since 1899-12-30, the fraction is the time of day.

#include <cstdint>

namespace zorv::basic {

struct CivilTime {
    int year, month, day, hour, minute, second;
    int weekday;  // 1 = Sunday .. 7 = Saturday
};

CivilTime civilFromDays(double days);
// Days of a calendar date; month and day may lie outside their ranges and carry over
// (month 13 is January of the next year, day 0 the last day of the month before).
double daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
double timeFraction(std::int64_t hour, std::int64_t minute, std::int64_t second);
// The current local date and time.
double nowDays();

}  // namespace zorv::basic
