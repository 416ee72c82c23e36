/*
 * Holds the script Value and its storage, the conversions between its kinds, number parsing and
 * formatting, and the binary and unary operators. Long strings and array elements are charged
 * against a Budget. StringData charges the budget that the innermost StringBudgetScope on the
 * thread points to and refunds it when freed, while ArrayData charges its own budget and shares it
 * with its copies. Arrays are shared between Values and copied only when mutableArray finds
 * another holder. Conversions and operators all rely on parseNumber to decide whether a text is an
 * Integer, a Double or no number, and binaryOp hands each operator to arith, integerOp,
 * compareValues or logical.
 */
#include "basic/value.h"

#include "basic/dates.h"
#include "platform/text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace zorv::basic {

// Compares n with the remaining room instead of adding, so used_ + n cannot overflow; since take
// never lets used_ pass limit_, the subtraction does not wrap. On failure nothing is charged.
void Budget::take(std::size_t n) {
    if (n > limit_ - used_) throw ScriptError(exceeded_);
    used_ += n;
}

namespace {

// The budget strings made on this thread are charged to; null outside a run.
thread_local const std::shared_ptr<Budget>* tStringBudget = nullptr;

}  // namespace

// Scopes nest: each saves the outer pointer and restores it when destroyed, so they must end in
// reverse order. Only the address of the caller's shared_ptr is kept, so that shared_ptr must
// outlive the scope, and whatever it holds when a string is made is the budget charged.
StringBudgetScope::StringBudgetScope(const std::shared_ptr<Budget>& budget) : previous_(tStringBudget) {
    tStringBudget = &budget;
}

StringBudgetScope::~StringBudgetScope() { tStringBudget = previous_; }

// The shrink test allows a quarter of the size plus 64 bytes of spare room. A 1000-byte text in a
// 2000-byte buffer has 1000 spare, above 314, so it is shrunk.
StringData::StringData(std::string text) : text_(std::move(text)) {
    // A string grown by appending may hold twice its size; the budget counts text, so
    // keep what it counts close to what is allocated.
    if (text_.capacity() - text_.size() > text_.size() / 4 + 64) text_.shrink_to_fit();
    // With no scope or a null budget, nothing is charged and budget_ stays empty, so the
    // destructor refunds nothing. Keeping the budget lets the refund reach the same budget after
    // the scope has ended.
    if (tStringBudget && *tStringBudget) {
        (*tStringBudget)->take(text_.size());
        budget_ = *tStringBudget;
    }
}

// Refunds text_.size(), the amount taken at construction.
StringData::~StringData() {
    if (budget_) budget_->give(text_.size());
}

// Texts of up to kShortString bytes stay inline and are never charged; longer ones go into a
// shared, budgeted StringData. A short string with a large buffer is copied so the Value does not
// keep the spare room.
Value::Value(std::string s) {
    if (s.size() > kShortString) v_ = std::make_shared<const StringData>(std::move(s));
    else if (s.capacity() > kShortString) v_ = std::string(s.data(), s.size());  // let go of the spare room
    else v_ = std::move(s);
}

// The element count is the product of all dimensions, checked for overflow before each multiply. A
// zero dimension makes the count 0, and no dimensions at all give 1. The budget is charged before
// the resize and refunded if the resize throws, so a failed allocation leaves the budget as it
// was.
ArrayData::ArrayData(std::vector<std::size_t> d, std::shared_ptr<Budget> b)
    : dims(std::move(d)), budget(std::move(b)) {
    std::size_t n = 1;
    for (std::size_t x : dims) {
        if (x != 0 && n > std::numeric_limits<std::size_t>::max() / x)
            throw ScriptError("Out of memory: too many array elements");
        n *= x;
    }
    budget->take(n);
    try {
        items.resize(n);
    } catch (...) {
        budget->give(n);
        throw;
    }
}

// A copy charges the shared budget for its own elements, so copies made by mutableArray count
// against the same limit as the original.
ArrayData::ArrayData(const ArrayData& other) : dims(other.dims), budget(other.budget) {
    budget->take(other.items.size());
    try {
        items = other.items;
    } catch (...) {
        budget->give(other.items.size());
        throw;
    }
}

ArrayData::~ArrayData() {
    budget->give(items.size());
    // Freeing a nested array from inside its holder's destructor would take C++ stack in
    // proportion to the nesting, which a script controls. Instead each array that only a
    // dying one holds is taken out and chained here; when freed it holds no such array
    // itself, so every destructor below returns without recursing, and nothing is allocated.
    std::shared_ptr<ArrayData> chain;
    auto takeNested = [&chain](std::vector<Value>& values) {
        for (Value& v : values) {
            auto* nested = std::get_if<std::shared_ptr<ArrayData>>(&v.v_);
            if (!nested || !*nested) continue;
            // Moving the share out empties the element, so the dying holder no longer reaches the
            // child.
            std::shared_ptr<ArrayData> child = std::move(*nested);
            // with another holder, dropping this share frees nothing
            if (child.use_count() > 1) continue;
            child->teardownNext = std::move(chain);
            chain = std::move(child);
        }
    };
    takeNested(items);
    // Each pass takes one array off the chain, moves its solely held children onto the chain, and
    // then lets the array be destroyed at the end of the pass with no nested array left in it.
    while (chain) {
        std::shared_ptr<ArrayData> current = std::move(chain);
        chain = std::move(current->teardownNext);
        takeNested(current->items);
    }
}

// Date counts as a number here; String and Empty do not.
bool Value::isNumber() const {
    switch (type()) {
    case Type::Boolean:
    case Type::Integer:
    case Type::Double:
    case Type::Date: return true;
    default: return false;
    }
}

// Copy-on-write. When another Value shares the array, it is copied and the copy charged before a
// reference is handed out, so writes never show through other holders. The Value must hold an
// array.
ArrayData& Value::mutableArray() {
    auto& p = std::get<std::shared_ptr<ArrayData>>(v_);
    if (p.use_count() > 1) p = std::make_shared<ArrayData>(*p);
    return *p;
}

namespace {

[[noreturn]] void typeMismatch() { throw ScriptError("Type mismatch"); }

// Rounds first, then checks the range. Writing the test as a negation also sends NaN to Overflow.
// 2^63 itself is rejected while values below it convert.
std::int64_t doubleToInt(double d) {
    double r = roundHalfEven(d);
    // 2^63 is exact in a double; anything at or above it does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw ScriptError("Overflow");
    return static_cast<std::int64_t>(r);
}

}  // namespace

// Boolean True converts to -1. Text must parse as a number, otherwise Type mismatch is raised, and
// arrays always raise it.
double Value::toDouble() const {
    switch (type()) {
    case Type::Empty: return 0.0;
    case Type::Boolean: return asBool() ? -1.0 : 0.0;
    case Type::Integer: return static_cast<double>(asInt());
    case Type::Double: return asDouble();
    case Type::Date: return asDate();
    case Type::String: {
        Value n = parseNumber(asString());
        if (n.isEmpty()) typeMismatch();
        return n.toDouble();
    }
    case Type::Array: break;
    }
    typeMismatch();
}

// Doubles, Dates and numeric text are rounded by doubleToInt, so "2.5" parses as a Double and is
// then rounded; values outside 64 bits raise Overflow.
std::int64_t Value::toInt() const {
    switch (type()) {
    case Type::Empty: return 0;
    case Type::Boolean: return asBool() ? -1 : 0;
    case Type::Integer: return asInt();
    case Type::Double: return doubleToInt(asDouble());
    case Type::Date: return doubleToInt(asDate());
    case Type::String: {
        Value n = parseNumber(asString());
        if (n.isEmpty()) typeMismatch();
        return n.toInt();
    }
    case Type::Array: break;
    }
    typeMismatch();
}

// The texts "true" and "false", in any case, are tried before numbers, so "0" is false and "abc"
// raises Type mismatch.
bool Value::toBool() const {
    switch (type()) {
    case Type::Empty: return false;
    case Type::Boolean: return asBool();
    case Type::Integer: return asInt() != 0;
    case Type::Double: return asDouble() != 0.0;
    case Type::Date: return asDate() != 0.0;
    case Type::String: {
        if (equalsNoCase(asString(), "true")) return true;
        if (equalsNoCase(asString(), "false")) return false;
        Value n = parseNumber(asString());
        if (n.isEmpty()) typeMismatch();
        return n.toBool();
    }
    case Type::Array: break;
    }
    typeMismatch();
}

std::string Value::toText() const {
    switch (type()) {
    case Type::Empty: return {};
    case Type::Boolean: return asBool() ? "True" : "False";
    case Type::Integer: return std::to_string(asInt());
    case Type::Double: return formatDouble(asDouble());
    case Type::String: return asString();
    case Type::Date: return formatDate(asDate());
    case Type::Array: break;
    }
    typeMismatch();
}

// %.14e yields exactly 15 significant digits, and the exponent is read back from that text, so a
// carry in rounding moves the layout too. For 1234.5 the digits trim to "12345" with exponent 3,
// giving intLen 4 and "1234.5". 0.001 has exponent -3 and becomes "0." + "00" + "1". Exponents
// below -5 or from 15 up use the E form, as in "1E15".
std::string formatDouble(double d) {
    if (d == 0.0) return "0";
    if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "INF" : "-INF");
    // 15 significant digits, decided once; the layout follows the rounded exponent.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(d));
    std::string_view e = buf;
    std::size_t ep = e.find('e');
    int exp10 = std::atoi(buf + ep + 1);
    std::string digits;
    for (char c : e.substr(0, ep))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = d < 0 ? "-" : "";
    if (exp10 < -5 || exp10 >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exp10);
        return out;
    }
    if (exp10 < 0) return out + "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    auto intLen = static_cast<std::size_t>(exp10) + 1;
    // Digits that end before the decimal point are padded with zeros: 1500 trims to "15" with
    // intLen 4 and becomes "1500".
    if (digits.size() <= intLen) return out + digits + std::string(intLen - digits.size(), '0');
    return out + digits.substr(0, intLen) + "." + digits.substr(intLen);
}

// Values from 0 up to just below 1 print as a time only, a whole number of days prints the date
// only, and anything else prints both. Negative values under one day take the date forms because
// whole is -1.
std::string formatDate(double days) {
    CivilTime t = civilFromDays(days);
    char buf[40];
    double whole = std::floor(days);
    if (whole == 0.0 && days >= 0.0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    } else if (t.hour == 0 && t.minute == 0 && t.second == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
    }
    return buf;
}

// Returns an Empty Value when the text is not a number, and callers test isEmpty. Surrounding
// spaces and tabs are trimmed, and one sign is allowed.
Value parseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty()) return {};
    bool neg = false;
    std::string_view body = s;
    if (body.front() == '-' || body.front() == '+') {
        neg = body.front() == '-';
        body.remove_prefix(1);
    }
    // The length test requires at least one digit after the &H or 0x prefix. More digits than 64
    // bits hold make from_chars fail, so such text is not a number. The minus sign is applied in
    // unsigned arithmetic so that negation never overflows.
    if (body.size() > 2 && (body.substr(0, 2) == "&H" || body.substr(0, 2) == "&h" || body.substr(0, 2) == "0x" ||
                            body.substr(0, 2) == "0X")) {
        std::uint64_t u = 0;
        auto r = std::from_chars(body.data() + 2, body.data() + body.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return {};
        auto i = static_cast<std::int64_t>(u);  // 64 hex digits wrap like the machine word
        return neg ? Value(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(i))) : Value(i);
    }
    bool digitsOnly = !body.empty();
    for (char c : body)
        if (c < '0' || c > '9') digitsOnly = false;
    // The integer parse runs on s, sign included, so a negative integer text comes back as an
    // Integer.
    if (digitsOnly) {
        std::int64_t i = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), i);
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return Value(i);
        // out of 64-bit range: falls through to a double, as a huge literal does
    }
    // Decimal: digits [. digits] [e [sign] digits], at least one digit before the exponent.
    std::size_t p = 0, n = body.size();
    std::size_t mantDigits = 0;
    while (p < n && body[p] >= '0' && body[p] <= '9') ++p, ++mantDigits;
    if (p < n && body[p] == '.') {
        ++p;
        while (p < n && body[p] >= '0' && body[p] <= '9') ++p, ++mantDigits;
    }
    // Both "5." and ".5" pass because digits on either side of the point count, while "." alone
    // fails here.
    if (mantDigits == 0) return {};
    if (p < n && (body[p] == 'e' || body[p] == 'E')) {
        ++p;
        if (p < n && (body[p] == '+' || body[p] == '-')) ++p;
        std::size_t expDigits = 0;
        while (p < n && body[p] >= '0' && body[p] <= '9') ++p, ++expDigits;
        if (expDigits == 0) return {};
    }
    // Because of this grammar check, strtod never sees forms it would accept on its own, such as
    // "inf", "nan" or hexadecimal floats. The sign is applied after parsing the unsigned body.
    if (p != n) return {};
    std::string copy(body);
    errno = 0;
    double d = std::strtod(copy.c_str(), nullptr);
    // A text whose value overflows a double, such as "1e999", is not a number.
    if (!std::isfinite(d)) return {};
    return Value(neg ? -d : d);
}

// Both NaN and infinities raise Overflow.
double checkedDouble(double d) {
    if (!std::isfinite(d)) throw ScriptError("Overflow");
    return d;
}

namespace {

using T = Value::Type;

// These are the kinds whose toInt needs no rounding and cannot fail.
bool isIntLike(const Value& v) { return v.type() == T::Integer || v.type() == T::Boolean || v.type() == T::Empty; }

// A string operand of an arithmetic operator must hold a number.
Value numeric(const Value& v) {
    // Numeric text becomes an Integer or a Double. Other text and arrays raise Type mismatch, and
    // every other value passes unchanged.
    if (v.type() == T::String) {
        Value n = parseNumber(v.asString());
        if (n.isEmpty()) typeMismatch();
        return n;
    }
    if (v.type() == T::Array) typeMismatch();
    return v;
}

// Add, Sub and Mul of integer-like operands stay exact in 64 bits and move to Double only on
// overflow. Div and Pow always give a Double, so 6 / 3 is the Double 2. A Date plus a number, in
// either order, or a Date minus a number stays a Date, while Date minus Date or Date plus Date
// gives a Double.
Value arith(BinaryOp op, const Value& x, const Value& y) {
    Value a = numeric(x), b = numeric(y);
    if (isIntLike(a) && isIntLike(b) && op != BinaryOp::Div && op != BinaryOp::Pow) {
        std::int64_t i = a.toInt(), j = b.toInt(), r = 0;
        bool overflow = false;
        switch (op) {
        case BinaryOp::Add: overflow = __builtin_add_overflow(i, j, &r); break;
        case BinaryOp::Sub: overflow = __builtin_sub_overflow(i, j, &r); break;
        case BinaryOp::Mul: overflow = __builtin_mul_overflow(i, j, &r); break;
        default: break;
        }
        if (!overflow) return Value(r);
        // an integer result beyond 64 bits continues as a double
    }
    double p = a.toDouble(), q = b.toDouble();
    double r = 0;
    switch (op) {
    case BinaryOp::Add: r = p + q; break;
    case BinaryOp::Sub: r = p - q; break;
    case BinaryOp::Mul: r = p * q; break;
    case BinaryOp::Div:
        if (q == 0.0) throw ScriptError("Division by zero");
        r = p / q;
        break;
    case BinaryOp::Pow:
        // Zero to a negative power is reported as Division by zero, and a NaN result, such as a
        // negative base with a fractional power, as an invalid argument. Infinite results become
        // Overflow through checkedDouble.
        if (p == 0.0 && q < 0.0) throw ScriptError("Division by zero");
        r = std::pow(p, q);
        if (std::isnan(r)) throw ScriptError("Invalid procedure call or argument");
        break;
    default: break;
    }
    r = checkedDouble(r);
    bool dateA = a.type() == T::Date, dateB = b.type() == T::Date;
    if ((op == BinaryOp::Add && (dateA != dateB)) || (op == BinaryOp::Sub && dateA && !dateB)) return Value(DateValue{r});
    return Value(r);
}

// Both operands go through toInt, so fractions are rounded before the operation. IntDiv and Mod
// truncate toward zero, so -7 Mod 3 is -1.
Value integerOp(BinaryOp op, const Value& x, const Value& y) {
    std::int64_t i = numeric(x).toInt(), j = numeric(y).toInt();
    switch (op) {
    case BinaryOp::IntDiv:
        if (j == 0) throw ScriptError("Division by zero");
        if (i == std::numeric_limits<std::int64_t>::min() && j == -1) throw ScriptError("Overflow");
        return Value(i / j);
    case BinaryOp::Mod:
        if (j == 0) throw ScriptError("Division by zero");
        // Any value Mod -1 is 0, and answering directly avoids the overflow of the smallest int64
        // % -1.
        if (j == -1) return Value(std::int64_t{0});
        return Value(i % j);
    case BinaryOp::Shl:
    case BinaryOp::Shr: {
        // Shift counts outside 0 to 63 give 0. Shifting the unsigned word makes Shr logical, so -1
        // Shr 60 is 15.
        if (j < 0 || j > 63) return Value(std::int64_t{0});
        auto u = static_cast<std::uint64_t>(i);
        u = op == BinaryOp::Shl ? u << j : u >> j;
        return Value(static_cast<std::int64_t>(u));
    }
    default: break;
    }
    return {};
}

// Two Booleans give a Boolean, with Xor as inequality. Otherwise the operands are combined bitwise
// as 64-bit integers, where True is -1, so True And 6 is 6.
Value logical(BinaryOp op, const Value& a, const Value& b) {
    if (a.type() == T::Boolean && b.type() == T::Boolean) {
        bool p = a.asBool(), q = b.asBool();
        switch (op) {
        case BinaryOp::And: return Value(p && q);
        case BinaryOp::Or: return Value(p || q);
        default: return Value(p != q);
        }
    }
    // Text operands are converted, and the call then repeats once with no text left.
    if (a.type() == T::String || b.type() == T::String) {
        // "True"/"False" texts act as booleans, numeric texts as integers
        auto asOperand = [](const Value& v) -> Value {
            if (v.type() != T::String) return v;
            if (equalsNoCase(v.asString(), "true") || equalsNoCase(v.asString(), "false")) return Value(v.toBool());
            return numeric(v);
        };
        Value p = asOperand(a), q = asOperand(b);
        if (p.type() == T::String || q.type() == T::String) typeMismatch();
        return logical(op, p, q);
    }
    std::int64_t i = a.toInt(), j = b.toInt();
    switch (op) {
    case BinaryOp::And: return Value(i & j);
    case BinaryOp::Or: return Value(i | j);
    default: return Value(i ^ j);
    }
}

// Integers beyond 2^53 have no exact Double, so converting one to compare would make
// neighbours equal: the largest integer would equal 2^63, the first value past it.
int compareIntDouble(std::int64_t i, double d) {
    // NaN compares as equal. Doubles at or above 2^63 or below -2^63 lie outside every int64.
    // Otherwise the integer parts are compared exactly and then the fraction decides: 5 against
    // 5.5 has equal integer parts and whole < d, giving -1.
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    double whole = std::trunc(d);
    auto j = static_cast<std::int64_t>(whole);
    if (i != j) return i < j ? -1 : 1;
    return (whole > d) - (whole < d);
}

}  // namespace

// Returns -1, 0 or 1. Two texts compare byte by byte. Integer-like pairs compare as int64, an
// integer against a Double through compareIntDouble, and everything else, Dates included, as
// doubles.
int compareValues(const Value& a, const Value& b) {
    if (a.type() == T::Array || b.type() == T::Array) typeMismatch();
    bool sa = a.type() == T::String, sb = b.type() == T::String;
    if (sa && sb) {
        int c = a.asString().compare(b.asString());
        return (c > 0) - (c < 0);
    }
    if (sa || sb) {
        // a text that holds a number compares as that number; any other text by its text form
        const Value& s = sa ? a : b;
        Value n = parseNumber(s.asString());
        // Non-numeric text against Empty is equal only when the text is empty; otherwise the text
        // is greater. Against other kinds the text forms are compared, so "abc" against 5 compares
        // "abc" with "5" and is greater.
        if (n.isEmpty()) {
            if ((sa ? b : a).isEmpty()) return sa ? (s.asString().empty() ? 0 : 1) : (s.asString().empty() ? 0 : -1);
            int c = a.toText().compare(b.toText());
            return (c > 0) - (c < 0);
        }
        // Numeric text is replaced by its number and compared again, so "10" is greater than 9.
        return sa ? compareValues(n, b) : compareValues(a, n);
    }
    if (isIntLike(a) && isIntLike(b)) {
        std::int64_t i = a.toInt(), j = b.toInt();
        return (i > j) - (i < j);
    }
    if (isIntLike(a) && b.type() == T::Double) return compareIntDouble(a.toInt(), b.asDouble());
    if (a.type() == T::Double && isIntLike(b)) return -compareIntDouble(b.toInt(), a.asDouble());
    double p = a.toDouble(), q = b.toDouble();
    return (p > q) - (p < q);
}

// maxStringBytes caps the length of any text built by Add or Concat.
Value binaryOp(BinaryOp op, const Value& a, const Value& b, std::size_t maxStringBytes) {
    switch (op) {
    case BinaryOp::Add:
        // + concatenates only when the left side is text and the right side is text or Empty.
        // Otherwise text operands are treated as numbers by arith, so "1" + 2 gives 3 while "2" +
        // "3" gives "23".
        if (a.type() == T::String && (b.type() == T::String || b.isEmpty())) {
            if (a.asString().size() + (b.isEmpty() ? 0 : b.asString().size()) > maxStringBytes)
                throw ScriptError("Out of memory: string too long");
            return b.isEmpty() ? a : Value(a.asString() + b.asString());
        }
        if (a.isEmpty() && b.type() == T::String) return b;
        return arith(op, a, b);
    case BinaryOp::Concat: {
        // strings are read in place; only other kinds need their text form made
        std::string textA, textB;
        const std::string& s = a.type() == T::String ? a.asString() : (textA = a.toText());
        const std::string& t = b.type() == T::String ? b.asString() : (textB = b.toText());
        if (s.size() + t.size() > maxStringBytes) throw ScriptError("Out of memory: string too long");
        // When the right side is empty, the left side is returned as is, or as its text form,
        // without building a new string.
        if (t.empty()) return a.type() == T::String ? a : Value(std::move(textA));
        std::string joined;
        joined.reserve(s.size() + t.size());
        joined += s;
        joined += t;
        return Value(std::move(joined));
    }
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Pow: return arith(op, a, b);
    case BinaryOp::IntDiv:
    case BinaryOp::Mod:
    case BinaryOp::Shl:
    case BinaryOp::Shr: return integerOp(op, a, b);
    case BinaryOp::Eq: return Value(compareValues(a, b) == 0);
    case BinaryOp::Ne: return Value(compareValues(a, b) != 0);
    case BinaryOp::Lt: return Value(compareValues(a, b) < 0);
    case BinaryOp::Gt: return Value(compareValues(a, b) > 0);
    case BinaryOp::Le: return Value(compareValues(a, b) <= 0);
    case BinaryOp::Ge: return Value(compareValues(a, b) >= 0);
    case BinaryOp::And:
    case BinaryOp::Or:
    case BinaryOp::Xor: return logical(op, a, b);
    }
    return {};
}

// Strings are made numeric first. Empty negates to 0, and a Boolean to its positive counterpart,
// so True gives 1. The smallest int64 becomes a Double because its negation does not fit, and a
// Date stays a Date.
Value negate(const Value& x) {
    Value a = numeric(x);
    switch (a.type()) {
    case T::Empty: return Value(std::int64_t{0});
    case T::Boolean: return Value(std::int64_t{a.asBool() ? 1 : 0});
    case T::Integer:
        if (a.asInt() == std::numeric_limits<std::int64_t>::min()) return Value(-static_cast<double>(a.asInt()));
        return Value(-a.asInt());
    case T::Date: return Value(DateValue{-a.asDate()});
    default: return Value(-a.toDouble());
    }
}

// Booleans and the texts "true" and "false" give a Boolean. Everything else is complemented as a
// 64-bit integer, so Not 0 is -1 and Not 5 is -6, while other text raises Type mismatch.
Value logicalNot(const Value& a) {
    if (a.type() == T::Boolean) return Value(!a.asBool());
    if (a.type() == T::String) {
        if (equalsNoCase(a.asString(), "true") || equalsNoCase(a.asString(), "false")) return Value(!a.toBool());
        return Value(~numeric(a).toInt());
    }
    return Value(~a.toInt());
}

}  // namespace zorv::basic
