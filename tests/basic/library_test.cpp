// The standard function library: one expression per case and its text form.
#include "script_runner.h"

#include <gtest/gtest.h>

namespace zorv::basic::test {
namespace {

// One check: an expression to print and the exact text Print must produce for it, without the
// trailing newline.
struct Case {
    const char* expr;
    const char* text;
};

// The cases run in order in one script, so each output line pairs with the case at the same
// position, and case k sits on script line k + 2. Several cases expect ties to go to the even
// neighbour: CInt(2.5) and Round(2.5) give 2, CInt(3.5) and Round(3.5) give 4, Round(0.125, 2)
// gives 0.12, and FormatNumber(-0.5, 0) gives 0 with no sign. VarType(x) supplies the final 0 of
// 358110, after 3, 5, 8 and 11.
const Case kCases[] = {
    // strings
    {"Asc(\"A\")", "65"}, {"Chr(97)", "a"}, {"Len(\"hello\")", "5"}, {"Len(123)", "3"}, {"Len(x)", "0"},
    {"Left(\"hello\", 2)", "he"}, {"Left(\"hi\", 9)", "hi"}, {"Right(\"hello\", 3)", "llo"},
    {"Mid(\"hello\", 2, 3)", "ell"}, {"Mid(\"hello\", 4)", "lo"}, {"Mid(\"hello\", 9)", ""},
    {"InStr(\"hello\", \"l\")", "3"}, {"InStr(4, \"hello\", \"l\")", "4"}, {"InStr(\"hello\", \"z\")", "0"},
    {"InStr(1, \"Hello\", \"h\", 1)", "1"}, {"InStr(\"abc\", \"\")", "1"},
    {"InStrRev(\"hello\", \"l\")", "4"}, {"InStrRev(\"hello\", \"l\", 3)", "3"}, {"InStrRev(\"hello\", \"z\")", "0"},
    {"LCase(\"AbC\")", "abc"}, {"UCase(\"AbC\")", "ABC"}, {"\"[\" & LTrim(\"  a \") & \"]\"", "[a ]"},
    {"\"[\" & RTrim(\"  a \") & \"]\"", "[  a]"}, {"\"[\" & Trim(\"  a b \") & \"]\"", "[a b]"},
    {"\"[\" & Space(3) & \"]\"", "[   ]"}, {"String(3, \"xy\")", "xxx"}, {"String(2, 65)", "AA"},
    {"Replace(\"a-b-c\", \"-\", \"+\")", "a+b+c"}, {"Replace(\"a-b-c\", \"-\", \"\", 1, 1)", "ab-c"},
    {"Replace(\"aXbxc\", \"x\", \"_\", 1, -1, 1)", "a_b_c"}, {"Replace(\"abc\", \"b\", \"X\", 2)", "Xc"},
    {"StrComp(\"a\", \"b\")", "-1"}, {"StrComp(\"b\", \"a\")", "1"}, {"StrComp(\"A\", \"a\", 1)", "0"},
    {"StrReverse(\"abc\")", "cba"}, {"UBound(Split(\"a,b,c\", \",\"))", "2"}, {"Join(Split(\"a b\"), \"+\")", "a+b"},
    {"Join(Split(\"a,b,c\", \",\"), \"-\")", "a-b-c"}, {"Join(Split(\"a,b,c\", \",\", 2), \"|\")", "a|b,c"},
    {"UBound(Split(\"\", \",\"))", "-1"}, {"Join(Array(1, 2.5, \"x\"))", "1 2.5 x"},
    {"Hex(255)", "FF"}, {"Hex(-1)", "FFFFFFFF"}, {"Oct(8)", "10"}, {"Chr$(66) & Left$(\"xy\", 1)", "Bx"},
    // conversions
    {"CBool(1)", "True"}, {"CBool(\"false\")", "False"}, {"CByte(255.4)", "255"}, {"CInt(2.5)", "2"},
    {"CInt(3.5)", "4"}, {"CLng(\"-12\")", "-12"}, {"CSng(0.1) = 0.1", "False"}, {"CDbl(\"1.5e2\")", "150"},
    {"CStr(12) & CStr(true)", "12True"}, {"CDate(\"2024-03-05\")", "2024-03-05"},
    {"CDate(\"2024-03-05 13:45:10\")", "2024-03-05 13:45:10"}, {"CDate(\"07:30\")", "07:30:00"},
    {"Int(-2.5)", "-3"}, {"Fix(-2.5)", "-2"}, {"Int(7)", "7"}, {"Round(2.5)", "2"}, {"Round(3.5)", "4"},
    {"Round(-2.5)", "-2"}, {"Round(0.125, 2)", "0.12"}, {"Round(2.567, 2)", "2.57"}, {"Round(7)", "7"},
    {"Abs(-3)", "3"}, {"Abs(-2.5)", "2.5"}, {"Sgn(-0.1)", "-1"}, {"Sgn(0)", "0"},
    {"IsNumeric(\"12.5\")", "True"}, {"IsNumeric(\"abc\")", "False"}, {"IsNumeric(3)", "True"},
    {"IsEmpty(x)", "True"}, {"IsEmpty(0)", "False"}, {"IsNull(x)", "False"}, {"IsArray(Array())", "True"},
    {"IsDate(\"2024-02-30\")", "False"}, {"IsDate(\"2024-02-29\")", "True"},
    {"VarType(1) & VarType(1.5) & VarType(\"s\") & VarType(true) & VarType(x)", "358110"},
    {"TypeName(1.5) & TypeName(Array()) & TypeName(Now)", "DoubleVariant()Date"},
    {"FormatNumber(1234567.891)", "1,234,567.89"}, {"FormatNumber(-0.5, 0)", "0"}, {"FormatNumber(2.5, 0)", "2"},
    {"FormatNumber(1.005, 1)", "1.0"},
    // math
    {"Atn(1) * 4", "3.14159265358979"}, {"Cos(0)", "1"}, {"Sin(0)", "0"}, {"Round(Tan(0.5), 6)", "0.546302"},
    {"Exp(1)", "2.71828182845905"}, {"Log(Exp(2))", "2"}, {"Sqr(2)", "1.4142135623731"},
    // dates
    {"Year(DateSerial(2024, 3, 5)) & \"/\" & Month(DateSerial(2024, 3, 5)) & \"/\" & Day(DateSerial(2024, 3, 5))",
     "2024/3/5"},
    {"DateSerial(2024, 13, 1)", "2025-01-01"}, {"DateSerial(2024, 3, 0)", "2024-02-29"},
    {"CDbl(DateSerial(1899, 12, 30))", "0"}, {"CDbl(DateSerial(2000, 1, 1))", "36526"},
    {"TimeSerial(13, 45, 10)", "13:45:10"}, {"Hour(TimeSerial(13, 45, 10)) + Minute(TimeSerial(13, 45, 10))", "58"},
    {"Second(CDate(\"2024-03-05 01:02:03\"))", "3"}, {"Weekday(DateSerial(2024, 3, 5))", "3"},
    {"Weekday(DateSerial(2024, 3, 5), 2)", "2"}, {"DateAdd(\"m\", 1, DateSerial(2024, 1, 31))", "2024-02-29"},
    {"DateAdd(\"yyyy\", -1, \"2024-02-29\")", "2023-02-28"}, {"DateAdd(\"d\", 10, \"2024-02-25\")", "2024-03-06"},
    {"DateAdd(\"h\", 36, \"2024-01-01\")", "2024-01-02 12:00:00"},
    {"DateDiff(\"d\", \"2024-01-01\", \"2024-03-01\")", "60"}, {"DateDiff(\"m\", \"2023-11-30\", \"2024-01-01\")", "2"},
    {"DateDiff(\"yyyy\", \"2023-12-31\", \"2024-01-01\")", "1"}, {"DateDiff(\"s\", \"10:00\", \"10:01:05\")", "65"},
    {"DateDiff(\"ww\", \"2024-03-02\", \"2024-03-03\")", "1"},
    {"MonthName(2) & MonthName(12, true)", "FebruaryDec"}, {"WeekdayName(1) & WeekdayName(2, true, 2)", "SundayTue"},
    {"FormatDateTime(CDate(\"2024-03-05 13:45:10\"), 1)", "Tuesday, March 5, 2024"},
    {"FormatDateTime(CDate(\"2024-03-05 13:45:10\"), 4)", "13:45"}, {"DateSerial(2024, 3, 5) + 1", "2024-03-06"},
    {"DateSerial(2024, 3, 5) - DateSerial(2024, 3, 1)", "4"}, {"Year(Now) >= 2024", "True"},
    {"Timer >= 0 and Timer < 86400", "True"}, {"Date <= Now", "True"}, {"Time < 1", "True"},
    // arrays
    {"UBound(Array(1, 2, 3))", "2"}, {"LBound(Array(1, 2, 3))", "0"}, {"UBound(Array())", "-1"}
};

TEST(StandardLibrary, Functions) {
    // x is declared but never assigned, which is the Empty value that Len(x), IsEmpty(x),
    // IsNull(x) and VarType(x) rely on.
    std::string source = "dim x\n", expected;
    for (const Case& c : kCases) {
        source += std::string("print ") + c.expr + "\n";
        expected += std::string(c.text) + "\n";
    }
    // An error in any case fails the whole run, and the assertion below then reports it as
    // line:column message instead of comparing output.
    Outcome o = runScript(source);
    ASSERT_EQ(errorText(o), "");
    // compare line by line so a failure names the expression
    std::size_t a = 0, b = 0;
    for (const Case& c : kCases) {
        // a and b are the starts of the current line in the actual and expected text, and ea and
        // eb are their newline positions; eb is always found because every expected entry ends in
        // a newline.
        std::size_t ea = o.output.find('\n', a), eb = expected.find('\n', b);
        // Stops the test when the output has fewer lines than there are cases, before substr would
        // be given npos.
        ASSERT_NE(ea, std::string::npos);
        EXPECT_EQ(o.output.substr(a, ea - a), expected.substr(b, eb - b)) << c.expr;
        // Step past each newline so the next search starts on the following line.
        a = ea + 1;
        b = eb + 1;
    }
}

// Each expression runs alone inside try/except, and the run must end without error having printed
// only caught. So the bad argument has to raise a runtime error that the script can catch, before
// the assignment completes and print no is reached.
TEST(StandardLibrary, InvalidArgumentsAreCatchableErrors) {
    // The last two expressions evaluate to -9223372036854775807 - 1, which is -2^63, the smallest
    // signed 64-bit value, passed once as hours and once as seconds.
    const char* const bad[] = {
        "Asc(\"\")", "Chr(256)", "Left(\"a\", -1)", "Mid(\"a\", 0)", "Space(-1)", "CByte(256)", "CInt(40000)",
        "Log(0)", "Sqr(-1)", "Exp(1000)", "MonthName(13)", "DateSerial(2024, 2, 30000000)", "UBound(5)",
        "UBound(Array(1), 2)", "Round(1.5, 16)", "CDate(\"tomorrow\")", "DateAdd(\"x\", 1, Now)", "Space(20000000)",
        "String(20000000, \"a\")", "Join(5)", "CBool(\"maybe\")", "FormatDateTime(Now, 9)",
        "TimeSerial(-9223372036854775807 - 1, 0, 0)", "TimeSerial(0, 0, -9223372036854775807 - 1)",
    };
    for (const char* expr : bad) {
        Outcome o = runScript(std::string("try\n x = ") + expr + "\n print \"no\"\nexcept\n print \"caught\"\nend try\n");
        EXPECT_EQ(errorText(o), "") << expr;
        // A compile error would appear in errorText and a halt would read halted; neither case
        // leaves caught as the only output.
        EXPECT_EQ(o.output, "caught\n") << expr;
    }
}

// Names outside the library must be reported as unknown identifiers rather than being run.
TEST(StandardLibrary, NotProvidedNamesAreUnknown) {
    const char* const names[] = {"Rnd(1)", "Randomize", "CreateObject(\"x\")", "GetObject(\"x\")", "GetRef(\"f\")",
                                 "Eval(\"1\")", "Execute(\"x\")", "MsgBox(\"hi\")", "InputBox(\"q\")",
                                 "LoadPicture(\"p\")", "ScriptEngine", "GetLocale", "SetLocale(1)", "Escape(\"a\")",
                                 "Unescape(\"a\")", "FormatCurrency(1)", "FormatPercent(1)", "CCur(1)",
                                 "Filter(Array(), \"a\")", "IsObject(x)"};
    for (const char* n : names) {
        Outcome o = runScript(std::string("y = 0\ny = ") + n + "\n");
        // The reported name is the text before the first parenthesis, so Rnd(1) gives Rnd. A bare
        // name such as Randomize has no parenthesis, so find returns npos and substr keeps the
        // whole name.
        std::string want = std::string("2:5 Unknown identifier: ") + std::string(n).substr(0, std::string(n).find('('));
        EXPECT_EQ(errorText(o), want) << n;
    }
}

}  // namespace
}  // namespace zorv::basic::test
