/*
 * Converts seconds since 1970 into a calendar date and time, and formats them with fixed English
 * weekday and month names whatever the locale. CivilFromSeconds fills a CivilTime, and
 * TrialDateText and TrialTimeText turn it into header text.
 */
#include "platform/calendar.h"

#include <chrono>
#include <cstdio>

namespace zorv {

namespace {
constexpr const char* kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

CivilTime CivilFromSeconds(std::int64_t t) {
    using namespace std::chrono;
    // Floor division, so times before 1970 fall on the previous day: t = -1 gives (-1 - 86399) /
    // 86400 = -1, and the second of that day is 86399, which is 23:59:59.
    const std::int64_t dayNumber = (t >= 0 ? t : t - 86399) / 86400;
    // Always 0..86399 after the floor division above.
    const auto sod = static_cast<int>(t - dayNumber * 86400);
    const year_month_day ymd{sys_days{days{dayNumber}}};
    CivilTime c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.hour = sod / 3600;
    c.minute = sod / 60 % 60;
    c.second = sod % 60;
    return c;
}

std::string TrialDateText(const CivilTime& t) {
    using namespace std::chrono;
    // A month outside 1..12 falls back to January, so kMonths[month - 1] stays inside the table.
    const int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    const sys_days day{year{t.year} / std::chrono::month{static_cast<unsigned>(month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)}};
    // c_encoding gives 0 for Sunday through 6 for Saturday, which matches the order of kWeekdays.
    const weekday wd{day};
    char yearText[16];
    std::snprintf(yearText, sizeof yearText, "%04d", t.year);
    return std::string(kWeekdays[wd.c_encoding()]) + ", " + std::to_string(t.day) + " " + kMonths[month - 1] + " " +
           yearText;
}

std::string TrialTimeText(const CivilTime& t) {
    char buf[16];
    // The % 100 keeps each field below 100 for the two-digit format.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace zorv
