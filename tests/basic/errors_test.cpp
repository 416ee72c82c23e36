// Typical mistakes: the message and the line and column it points at.
#include "script_runner.h"

#include <gtest/gtest.h>

namespace zorv::basic::test {
namespace {

// One case: a script and the exact text errorText returns for it. Columns count from 1 and may
// point past the last character: "x = (1 +" is eight characters, so the missing expression is
// reported at 1:9.
struct Mistake {
    const char* source;
    const char* error;  // "line:column message"
};

// Each entry of kMistakes becomes one instance of the test below; the source is printed with a
// failure so the case can be found.
class Errors : public ::testing::TestWithParam<Mistake> {};

TEST_P(Errors, ReportMessageAndPlace) {
    EXPECT_EQ(errorText(runScript(GetParam().source)), GetParam().error) << GetParam().source;
}

// Run-time errors point at the operator or call that failed, not the statement start: in "y = x /
// 0" column 7 is the slash, and in "print 1E300 * 1E300" column 13 is the star. An assignment to
// an array element points at the statement start, as a(4) = 1 at 2:1. The element-count cases
// include sizes whose products or sums exceed 64 bits, and these still report too many elements.
// The recursion case stops after 1000 nested calls and points at the call f(n + 1).
const Mistake kMistakes[] = {
    // compile errors
    {"x = (1 +\n", "1:9 Expected an expression"},
    {"x = 1\nMsgBox \"hi\"\n", "2:1 Unknown identifier: MsgBox"},
    {"print(1) : printdone\n__main__\n", "1:12 Unknown identifier: printdone"},
    {"sub main\n print 1\n", "3:1 Expected 'end sub'"},
    {"for i = 1 to 3\n print i\n", "3:1 Expected 'next'"},
    {"for i = 1 to 3\nnext j\n", "2:6 Expected 'next i'"},
    {"if x then\n print 1\nend while\n", "3:5 Expected 'end if'"},
    {"while true\n x = 1\nloop\n", "3:1 Expected 'end while'"},
    {"print Len(1, 2)\n", "1:7 Wrong number of arguments: Len takes 1"},
    {"sub s(a)\nend sub\ns 1, 2\n", "3:1 Wrong number of arguments: s takes 1"},
    {"x = \"abc\n", "1:5 Unterminated string"},
    {"x = 1 # 2\n", "1:7 Unexpected character '#'"},
    {"x = 1e999\n", "1:5 Invalid number: 1e999"},
    {"x = 12abc\n", "1:5 Invalid number"},
    {"print y\n", "1:7 Unknown identifier: y"},
    {"goto top\n", "1:1 Unknown identifier: goto"},
    {"on error resume next\n", "1:1 Unknown identifier: on"},
    {"option explicit\n", "1:1 Unknown identifier: option"},
    {"x = new Thing\n", "1:5 Unknown identifier: new"},
    {"x = obj.Name\n", "1:5 Unknown identifier: obj.Name"},
    {"10 print 1\n", "1:1 Unknown identifier: 10"},
    {"const k = 1\nk = 2\n", "2:1 Cannot assign to constant k"},
    {"const k = Len(\"a\")\n", "1:11 Constant expression expected"},
    {"x = 1 y\n", "1:7 Expected end of statement"},
    {"sub a\nend sub\nsub A\nend sub\n", "3:5 Duplicate name: A"},
    {"sub s\nend sub\nx = s\n", "3:5 s is a sub and has no value"},
    {"x = 1\nx\n", "2:1 x is not a procedure"},
    {"exit for\n", "1:1 'exit' outside a matching loop"},
    {"sub s\n exit function\nend sub\n", "2:7 Expected 'exit sub'"},
    {"if true then\n sub inner\n end sub\nend if\n", "2:2 A procedure cannot be declared inside a block"},
    {"end if\n", "1:1 Unexpected 'end'"},
    {"Len = 3\n", "1:1 Cannot assign to Len"},
    // run-time errors
    {"x = 1\ny = x / 0\n", "2:7 Division by zero"},
    {"x = 5 mod 0\n", "1:7 Division by zero"},
    {"dim a(3)\na(4) = 1\n", "2:1 Subscript out of range"},
    {"dim a(3)\nprint a(1, 1)\n", "2:7 Subscript out of range"},
    {"x = 3\nprint x(1)\n", "2:7 x is not an array"},
    {"dim a(1)\nprint a(0, 0, 0, 0, 0, 0, 0, 0, 0)\n", "2:7 Subscript out of range"},
    {"s = \"abc\"\nprint s + 1\n", "2:9 Type mismatch"},
    {"print \"a\" * 2\n", "1:11 Type mismatch"},
    {"print Array(1)\n", "1:1 Type mismatch"},
    {"sub s\n print Mid(\"abc\", 0)\nend sub\ns\n", "2:8 Invalid procedure call or argument"},
    {"print 1E300 * 1E300\n", "1:13 Overflow"},
    {"dim big(100000000)\n", "1:5 Out of memory: too many array elements"},
    {"dim big(9223372036854775807)\n", "1:5 Out of memory: too many array elements"},
    {"dim big(4294967296, 4294967296)\n", "1:5 Out of memory: too many array elements"},
    {"dim a(1)\nredim preserve a(9223372036854775806 + 1)\n", "2:16 Out of memory: too many array elements"},
    {"function f(n)\n f = f(n + 1)\nend function\nx = f(1)\n", "2:6 Out of stack space: more than 1000 nested calls"},
};

// Without a name generator the instances are named by their index in kMistakes.
INSTANTIATE_TEST_SUITE_P(Typical, Errors, ::testing::ValuesIn(kMistakes));

// Only the message fragment is checked here, not the position. 500 parentheses and 300 unclosed
// ifs exceed the nesting limit, and 5000 additions stay shallow but are too complex. 5000 unary
// minus signs may trip either limit, so just "too" is required.
TEST(Errors, DeepNestingAndLongChainsAreRefusedAtCompileTime) {
    std::string parens = "x = " + std::string(500, '(') + "1" + std::string(500, ')') + "\n";
    EXPECT_NE(errorText(runScript(parens)).find("Nesting too deep"), std::string::npos);
    std::string ifs;
    for (int i = 0; i < 300; ++i) ifs += "if true then\n";
    EXPECT_NE(errorText(runScript(ifs)).find("Nesting too deep"), std::string::npos);
    std::string chain = "x = 1";
    for (int i = 0; i < 5000; ++i) chain += " + 1";
    EXPECT_NE(errorText(runScript(chain + "\n")).find("Expression too complex"), std::string::npos);
    std::string minus = "x = " + std::string(5000, '-') + "1\n";
    EXPECT_NE(errorText(runScript(minus)).find("too"), std::string::npos);
}

// Each pass doubles s, so its length is 2^n after n passes, until the string limit stops it at the
// '&' (3:8). One array of 3000001 elements fits, as the loop shows, but two held at once do not;
// an array replaced in the loop no longer counts.
TEST(Errors, StringsAndArraysStayWithinTheirBounds) {
    Outcome o = runScript("s = \"x\"\nwhile true\n s = s & s\nwend\n");
    EXPECT_EQ(errorText(o), "3:8 Out of memory: string too long");
    o = runScript("dim a(3000000)\ndim b(3000000)\n");
    EXPECT_EQ(errorText(o), "2:5 Out of memory: too many array elements");
    // released arrays give their room back
    o = runScript("for i = 1 to 5\n dim a(3000000)\nnext\nprint \"ok\"\n");
    EXPECT_EQ(errorText(o), "");
}

}  // namespace
}  // namespace zorv::basic::test
