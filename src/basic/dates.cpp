/*
 * Converts between calendar dates and the Date value's day count, whose whole part counts days
 * from 1899-12-30 and whose fraction is the time of day. Both directions go through days since
 * 1970-01-01 and then shift by kEpochOffset. Each function throws ScriptError("Invalid date") when
 * its input or result falls outside 0100-01-01 to 9999-12-31.
 */
#include "basic/dates.h"

#include "basic/value.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace zorv::basic {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t unixDays(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr std::int64_t kEpochOffset = 25569;  // 1970-01-01 in days since 1899-12-30
constexpr double kMaxDays = 2958465.0;         // 9999-12-31
constexpr double kMinDays = -657434.0;         // 0100-01-01

}  // namespace

CivilTime civilFromDays(double days) {
    // The range is tested in negated form so that NaN, which fails every comparison, is rejected
    // too. Values up to just below kMaxDays + 1 pass, so any time of day on 9999-12-31 is
    // accepted.
    if (!(days >= kMinDays && days < kMaxDays + 1)) throw ScriptError("Invalid date");
    double whole = std::floor(days);
    // The fraction is rounded to whole seconds, and a value a hair below midnight rounds to 86400.
    // The step below carries that into the following day.
    auto secs = static_cast<std::int64_t>(std::llround((days - whole) * 86400.0));
    auto z = static_cast<std::int64_t>(whole) - kEpochOffset;
    if (secs >= 86400) {
        secs -= 86400;
        ++z;
    }
    CivilTime t{};
    // Example: z = 0 is 1970-01-01 and gives 4 % 7 + 1 = 5, Thursday. z = -1 gives (3 + 7) % 7 + 1
    // = 4, Wednesday; the second modulo keeps negative days in range.
    t.weekday = static_cast<int>(((z + 4) % 7 + 7) % 7) + 1;  // 1970-01-01 was a Thursday
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2);
    t.year = static_cast<int>(y);
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

double daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 0 || year > 9999 || month < -120000 || month > 120000 || day < -3000000 || day > 3000000)
        throw ScriptError("Invalid date");
    std::int64_t m0 = month - 1;
    // Floor division of the month. Example: month 13 gives m0 = 12, y = year + 1, m = 1; month 0
    // gives m0 = -1, y = year - 1, m = 12. The day then carries over by plain addition.
    std::int64_t y = year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
    std::int64_t m = m0 - (y - year) * 12 + 1;
    auto days = static_cast<double>(unixDays(y, m, 1) + kEpochOffset + day - 1);
    if (days < kMinDays || days > kMaxDays) throw ScriptError("Invalid date");
    return days;
}

double timeFraction(std::int64_t hour, std::int64_t minute, std::int64_t second) {
    // ranges compared on both sides: the smallest integer has no absolute value
    auto within = [](std::int64_t v, std::int64_t bound) { return v >= -bound && v <= bound; };
    // These bounds keep hour * 3600 + minute * 60 + second far inside 64 bits.
    if (!within(hour, 1000000) || !within(minute, 100000000) || !within(second, 1000000000))
        throw ScriptError("Invalid date");
    return static_cast<double>(hour * 3600 + minute * 60 + second) / 86400.0;
}

double nowDays() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm holds only whole seconds, so the milliseconds are taken from the clock separately.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + static_cast<double>(ms) / 1000.0) / 86400.0;
}

}  // namespace zorv::basic
