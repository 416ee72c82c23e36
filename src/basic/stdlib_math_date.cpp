// Math, dates and arrays of the standard library.
#include "basic/dates.h"
#include "basic/stdlib_parts.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace zorv::basic {

namespace {

using T = Value::Type;

// Indexed by month - 1 and weekday - 1, where weekday 1 is Sunday.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The result goes through checkedDouble, whereas Log and Sqr check their input instead.
Value math(CallArgs& a, double (*f)(double)) { return Value(checkedDouble(f(doubleArg(a, 0)))); }

CivilTime civilArg(const CallArgs& a, std::size_t i) { return civilFromDays(dateArg(a, i)); }

// A missing argument and 0 both give 1 (Sunday); 1 to 7 pass through and anything else fails.
int firstDayArg(const CallArgs& a, std::size_t i) {
    if (i >= a.size()) return 1;
    std::int64_t f = intArg(a, i);
    if (f == 0) return 1;  // "system default": Sunday
    if (f < 1 || f > 7) invalidArgument();
    return static_cast<int>(f);
}

// Lowers ASCII letters only, so interval codes match regardless of case: "YYYY" becomes "yyyy".
std::string intervalArg(const CallArgs& a, std::size_t i) {
    std::string s = textArg(a, i);
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Shifts by whole months, clamps the day to the last day of the target month and keeps the time
// fraction. For example, January minus 2 months gives m0 = -2, y = year - 13/12 = year - 1 and m =
// -2 + 12 + 1 = 11, which is November. Jan 31 plus 1 month is clamped to last, computed as day 0
// of month m + 1.
double addMonths(double d, std::int64_t months) {
    CivilTime t = civilFromDays(d);
    // The limit of 120000 months spans 10000 years either way.
    if (months > 120000 || months < -120000) throw ScriptError("Invalid date");
    std::int64_t m0 = t.month - 1 + months;
    std::int64_t y = t.year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
    std::int64_t m = m0 - (y - t.year) * 12 + 1;
    double last = daysFromCivil(y, m + 1, 0);
    double first = daysFromCivil(y, m, 1);
    double day = std::min(first + t.day - 1, last);
    return day + (d - std::floor(d));
}

// n is truncated toward zero. The codes y, d and w add days, ww adds weeks, and h, n and s add
// fractions of a day, so "h" with 36 adds 1.5.
Value dateAdd(CallArgs& a) {
    std::string iv = intervalArg(a, 0);
    double n = std::trunc(doubleArg(a, 1));
    double d = dateArg(a, 2);
    // The bound keeps the cast to int64 and the later k * 12 within range.
    if (std::fabs(n) > 4e9) invalidArgument();
    auto k = static_cast<std::int64_t>(n);
    double r = 0;
    if (iv == "yyyy") r = addMonths(d, k * 12);
    else if (iv == "q") r = addMonths(d, k * 3);
    else if (iv == "m") r = addMonths(d, k);
    else if (iv == "y" || iv == "d" || iv == "w") r = d + n;
    else if (iv == "ww") r = d + n * 7;
    else if (iv == "h") r = d + n / 24.0;
    else if (iv == "n") r = d + n / 1440.0;
    else if (iv == "s") r = d + n / 86400.0;
    else invalidArgument();
    civilFromDays(r);  // range check
    return Value(DateValue{r});
}

// Rounds toward negative infinity, so floorDiv(-1, 7) is -1 where -1 / 7 gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Calendar intervals count boundaries crossed, not elapsed spans: yyyy from Dec 31 to the next Jan
// 1 gives 1. w counts whole weeks truncated toward zero. ww moves each day back to the Sunday of
// its week before counting. h, n and s use times rounded to whole seconds.
Value dateDiff(CallArgs& a) {
    std::string iv = intervalArg(a, 0);
    double d1 = dateArg(a, 1), d2 = dateArg(a, 2);
    CivilTime t1 = civilFromDays(d1), t2 = civilFromDays(d2);
    auto day1 = static_cast<std::int64_t>(std::floor(d1)), day2 = static_cast<std::int64_t>(std::floor(d2));
    std::int64_t s1 = std::llround(d1 * 86400.0), s2 = std::llround(d2 * 86400.0);
    std::int64_t r = 0;
    if (iv == "yyyy") r = t2.year - t1.year;
    else if (iv == "q") r = (t2.year * 4 + (t2.month - 1) / 3) - (t1.year * 4 + (t1.month - 1) / 3);
    else if (iv == "m") r = (t2.year * 12 + t2.month) - (t1.year * 12 + t1.month);
    else if (iv == "y" || iv == "d") r = day2 - day1;
    else if (iv == "w") r = (day2 - day1) / 7;
    else if (iv == "ww") r = floorDiv(day2 - (t2.weekday - 1), 7) - floorDiv(day1 - (t1.weekday - 1), 7);
    else if (iv == "h") r = floorDiv(s2, 3600) - floorDiv(s1, 3600);
    else if (iv == "n") r = floorDiv(s2, 60) - floorDiv(s1, 60);
    else if (iv == "s") r = s2 - s1;
    else invalidArgument();
    return Value(r);
}

// Format 0 defers to formatDate; 1 is weekday, month name, day and four-digit year; 2 is
// yyyy-mm-dd; 3 is hh:mm:ss; 4 is hh:mm. Any other format fails.
Value formatDateTime(CallArgs& a) {
    double d = dateArg(a, 0);
    std::int64_t fmt = a.size() > 1 ? intArg(a, 1) : 0;
    CivilTime t = civilFromDays(d);
    char buf[80];
    switch (fmt) {
    case 0: return Value(formatDate(d));
    case 1:
        std::snprintf(buf, sizeof buf, "%s, %s %d, %04d", kWeekdays[t.weekday - 1], kMonths[t.month - 1], t.day, t.year);
        return Value(std::string(buf));
    case 2: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day); return Value(std::string(buf));
    case 3: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second); return Value(std::string(buf));
    case 4: std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute); return Value(std::string(buf));
    default: invalidArgument();
    }
}

// Any non-array argument raises a type mismatch.
const ArrayData& arrayArg(const CallArgs& a, std::size_t i) {
    if (a[i].type() != T::Array) throw ScriptError("Type mismatch");
    return a[i].array();
}

// The dimension is 1-based and defaults to 1; the returned index into dims is 0-based.
std::size_t dimensionArg(const CallArgs& a, const ArrayData& arr) {
    std::int64_t dim = a.size() > 1 ? intArg(a, 1) : 1;
    if (dim < 1 || static_cast<std::size_t>(dim) > arr.dims.size()) throw ScriptError("Subscript out of range");
    return static_cast<std::size_t>(dim - 1);
}

}  // namespace

void addMathDateFunctions(Library& l) {
    l.addRoutine("Atn", 1, 1, [](CallArgs& a) { return math(a, [](double x) { return std::atan(x); }); });
    l.addRoutine("Cos", 1, 1, [](CallArgs& a) { return math(a, [](double x) { return std::cos(x); }); });
    l.addRoutine("Sin", 1, 1, [](CallArgs& a) { return math(a, [](double x) { return std::sin(x); }); });
    l.addRoutine("Tan", 1, 1, [](CallArgs& a) { return math(a, [](double x) { return std::tan(x); }); });
    l.addRoutine("Exp", 1, 1, [](CallArgs& a) { return math(a, [](double x) { return std::exp(x); }); });
    l.addRoutine("Log", 1, 1, [](CallArgs& a) {
        double x = doubleArg(a, 0);
        if (x <= 0) invalidArgument();
        return Value(std::log(x));
    });
    l.addRoutine("Sqr", 1, 1, [](CallArgs& a) {
        double x = doubleArg(a, 0);
        if (x < 0) invalidArgument();
        return Value(std::sqrt(x));
    });

    l.addRoutine("Now", 0, 0, [](CallArgs&) { return Value(DateValue{nowDays()}); });
    // Date keeps only the whole day and Time only the fraction; Timer gives seconds since
    // midnight.
    l.addRoutine("Date", 0, 0, [](CallArgs&) { return Value(DateValue{std::floor(nowDays())}); });
    l.addRoutine("Time", 0, 0, [](CallArgs&) {
        double n = nowDays();
        return Value(DateValue{n - std::floor(n)});
    });
    l.addRoutine("Timer", 0, 0, [](CallArgs&) {
        double n = nowDays();
        return Value((n - std::floor(n)) * 86400.0);
    });
    l.addRoutine("Year", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).year}); });
    l.addRoutine("Month", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).month}); });
    l.addRoutine("Day", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).day}); });
    l.addRoutine("Hour", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).hour}); });
    l.addRoutine("Minute", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).minute}); });
    l.addRoutine("Second", 1, 1, [](CallArgs& a) { return Value(std::int64_t{civilArg(a, 0).second}); });
    // Renumbers so that first becomes 1: Monday (2) with first = 2 gives (2 - 2 + 7) % 7 + 1 = 1.
    l.addRoutine("Weekday", 1, 2, [](CallArgs& a) {
        int first = firstDayArg(a, 1);
        return Value(std::int64_t{(civilArg(a, 0).weekday - first + 7) % 7 + 1});
    });
    l.addRoutine("DateSerial", 3, 3, [](CallArgs& a) {
        return Value(DateValue{daysFromCivil(intArg(a, 0), intArg(a, 1), intArg(a, 2))});
    });
    l.addRoutine("TimeSerial", 3, 3, [](CallArgs& a) {
        return Value(DateValue{timeFraction(intArg(a, 0), intArg(a, 1), intArg(a, 2))});
    });
    l.addRoutine("DateAdd", 3, 3, dateAdd);
    l.addRoutine("DateDiff", 3, 3, dateDiff);
    l.addRoutine("MonthName", 1, 2, [](CallArgs& a) {
        std::int64_t m = intArg(a, 0);
        if (m < 1 || m > 12) invalidArgument();
        std::string name = kMonths[m - 1];
        // A true second argument abbreviates the name to its first three letters.
        if (a.size() > 1 && a[1].toBool()) name.resize(3);
        return Value(name);
    });
    l.addRoutine("WeekdayName", 1, 3, [](CallArgs& a) {
        std::int64_t w = intArg(a, 0);
        if (w < 1 || w > 7) invalidArgument();
        int first = firstDayArg(a, 2);
        // Counts w days from first: w = 1 with first = 2 gives index 1, which is Monday. The
        // abbreviation flag is argument 1 and first is argument 2.
        std::string name = kWeekdays[(w - 1 + first - 1) % 7];
        if (a.size() > 1 && a[1].toBool()) name.resize(3);
        return Value(name);
    });
    l.addRoutine("FormatDateTime", 1, 2, formatDateTime);

    // Builds a one-dimensional array with one slot per argument, copied in order.
    l.addRoutine("Array", 0, -1, [](CallArgs& a) {
        Value arr = a.engine().newArray(a.size());
        ArrayData& data = arr.mutableArray();
        for (std::size_t i = 0; i < a.size(); ++i) data.items[i] = a[i];
        return arr;
    });
    l.addRoutine("LBound", 1, 2, [](CallArgs& a) {
        // The lower bound is always 0, but the call still validates the array and the dimension.
        dimensionArg(a, arrayArg(a, 0));
        return Value(std::int64_t{0});
    });
    l.addRoutine("UBound", 1, 2, [](CallArgs& a) {
        const ArrayData& arr = arrayArg(a, 0);
        // The upper bound is the dimension's size minus 1, so an empty dimension gives -1.
        return Value(static_cast<std::int64_t>(arr.dims[dimensionArg(a, arr)]) - 1);
    });
}

}  // namespace zorv::basic
