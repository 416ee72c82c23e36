#pragma once
// The one value type of the scripting language: Empty, Boolean, Integer (64-bit),
// Double, String (bytes), Date (days since 1899-12-30) and Array. Arrays behave as
// values: assigning or passing one by value copies it (lazily, on the first write).
// Strings never change once made, so copies of a long one share its bytes.
// Values belong to the thread that runs the script; none of this is shared across threads.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorv::basic {

// A run-time error a script can catch with try/except. Host routines throw it to
// report a failure; the engine adds the line and column of the call.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Size bounds of one engine's values; the defaults keep a runaway script well inside memory.
struct Limits {
    std::size_t maxStringBytes = 16u << 20;        // one string
    std::size_t maxTotalStringBytes = 256u << 20;  // all strings the engine holds together
    std::size_t maxArrayElements = 4u << 20;       // all arrays of the engine together
    int maxCallDepth = 1000;
    std::size_t maxFrameValues = 1u << 20;         // parameters and locals of all active calls together
    std::uint64_t maxSteps = 0;                // 0 = unbounded; otherwise ends the run as a halt
};

// Counts what one engine holds of one kind (array elements, string bytes) so a script
// cannot exhaust memory. Not thread-safe: it belongs to the script thread, like the values.
class Budget {
public:
    // `exceeded` is the message of the ScriptError take() throws beyond the limit.
    Budget(std::size_t limit, const char* exceeded) : limit_(limit), exceeded_(exceeded) {}
    Budget(const Budget&) = delete;
    Budget& operator=(const Budget&) = delete;

    void take(std::size_t n);
    void give(std::size_t n) { used_ -= n; }

private:
    std::size_t limit_;
    const char* exceeded_;
    std::size_t used_ = 0;
};

// While one is alive, strings made on this thread are charged to its budget, and each
// string gives its bytes back to that budget when its last copy dies. Scopes nest; the
// engine opens one around a run, so strings made before (compiled literals, library
// constants) are not charged. The budget must outlive the scope.
class StringBudgetScope {
public:
    explicit StringBudgetScope(const std::shared_ptr<Budget>& budget);
    ~StringBudgetScope();
    StringBudgetScope(const StringBudgetScope&) = delete;
    StringBudgetScope& operator=(const StringBudgetScope&) = delete;

private:
    const std::shared_ptr<Budget>* previous_;
};

class Value;

struct ArrayData {
    ArrayData(std::vector<std::size_t> dims, std::shared_ptr<Budget> budget);
    ArrayData(const ArrayData& other);
    ArrayData& operator=(const ArrayData&) = delete;
    ~ArrayData();

    std::vector<std::size_t> dims;  // element count per dimension; lower bounds are always 0
    std::vector<Value> items;       // row-major
    std::shared_ptr<Budget> budget;

private:
    // Elements may be arrays nested to any depth, so an array that dies frees the arrays
    // only it holds one after another, chained through this link, not one inside the other.
    std::shared_ptr<ArrayData> teardownNext;
};

// The bytes of a long string, shared by all copies of the value.
class StringData {
public:
    // Charges the thread's string budget, if any; throws ScriptError beyond it.
    explicit StringData(std::string text);
    ~StringData();
    StringData(const StringData&) = delete;
    StringData& operator=(const StringData&) = delete;

    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::shared_ptr<Budget> budget_;  // null when nothing was charged
};

struct DateValue {
    double days;
};

class Value {
public:
    enum class Type : std::uint8_t { Empty, Boolean, Integer, Double, String, Date, Array };

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    // A long string is charged to the running engine's string budget; "Out of memory" beyond it.
    Value(std::string s);
    Value(const char* s) : Value(std::string(s)) {}
    Value(DateValue d) : v_(d) {}
    Value(std::shared_ptr<ArrayData> a) : v_(std::move(a)) {}

    Type type() const {
        std::size_t i = v_.index();
        return i == kLongString ? Type::String : static_cast<Type>(i);
    }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNumber() const;  // Boolean, Integer, Double or Date

    bool asBool() const { return std::get<bool>(v_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const std::string& asString() const {
        if (v_.index() == kLongString) return std::get<kLongString>(v_)->text();
        return std::get<std::string>(v_);
    }
    double asDate() const { return std::get<DateValue>(v_).days; }
    const ArrayData& array() const { return *std::get<std::shared_ptr<ArrayData>>(v_); }
    // The array for writing; copies it first when another value shares it.
    ArrayData& mutableArray();

    // Conversions; each throws ScriptError "Type mismatch" when the value has no such form.
    double toDouble() const;
    std::int64_t toInt() const;  // doubles round half to even; out of 64-bit range is "Overflow"
    bool toBool() const;
    std::string toText() const;  // the text form used by Print, files and CStr

private:
    friend struct ArrayData;  // takes nested arrays out of dying elements

    // Short strings live inside the value, in the string's own small buffer, so they cost no
    // allocation and are bounded by the number of values. Longer ones are shared and charged.
    static constexpr std::size_t kShortString = 15;
    static constexpr std::size_t kLongString = 7;

    // The first seven alternatives are in the order of Type.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, DateValue, std::shared_ptr<ArrayData>,
                 std::shared_ptr<const StringData>>
        v_;
};

// Text of a double: up to 15 significant digits, "." always, no trailing zeros,
// exponent form below 1e-5 and from 1e15 ("1.5E-7", "2E15").
std::string formatDouble(double d);
// Text of a date: "2024-03-05", "13:45:00" (day 0) or "2024-03-05 13:45:00".
std::string formatDate(double days);

// Parses a whole number text (blanks around allowed): decimal integer, decimal with "."
// and exponent, or &H / 0x hexadecimal. Returns Empty when the text is not a number.
Value parseNumber(std::string_view text);

enum class BinaryOp : std::uint8_t {
    Pow, Mul, Div, IntDiv, Mod, Add, Sub, Concat, Shl, Shr,
    Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor,
};
Value binaryOp(BinaryOp op, const Value& a, const Value& b, std::size_t maxStringBytes);
Value negate(const Value& a);
Value logicalNot(const Value& a);
// -1, 0 or 1; throws "Type mismatch" for arrays.
int compareValues(const Value& a, const Value& b);

// Checked double result: a non-finite result of finite operands is "Overflow".
double checkedDouble(double d);

}  // namespace zorv::basic
