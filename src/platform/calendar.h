#pragma once
// Dates as trial headers show them: fixed English names, whatever the user's locale.

#include <cstdint>
#include <string>

namespace zorv {

struct CivilTime {
    int year = 2000, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
};

// Seconds from 1970-01-01 00:00:00 (negative before) to a calendar date and time.
CivilTime CivilFromSeconds(std::int64_t seconds);
// "Thursday, 10 Dec 2026".
std::string TrialDateText(const CivilTime& t);
// "09:05:30".
std::string TrialTimeText(const CivilTime& t);

}  // namespace zorv
