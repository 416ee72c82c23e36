// Each construct of the dialect as a small program and the lines it prints.
#include "script_runner.h"

#include <gtest/gtest.h>

namespace zorv::basic::test {
namespace {

// name becomes the test-name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P, so
// each name must be unique and made of letters, digits and underscores.
struct Program {
    const char* name;
    const char* source;
    // Exact text of everything printed. Numbers print with up to 15 significant digits: 1 / 3
    // gives 0.333333333333333 and 123456789012345.6 gives 123456789012346. Whole doubles such as 6
    // / 3 print 2, tiny results like 1E-300 * 1E-300 print 0, and booleans print True and False.
    const char* output;
};

// One instance per entry of kPrograms. ForStepAndBoundsOnce sets n to 10 inside the loop yet stops
// at 3, so the bound is read once, and k ends at 1.5, one step past it. ByValueAndByReference
// prints 211, so only byref writes back. inc (v(1)) still writes back, taking v(1) from 1 to 21,
// while inc x + 0 leaves x at 2.
class Language : public ::testing::TestWithParam<Program> {};

// Error text and output are both checked, so a program that fails part way also shows how much it
// printed.
TEST_P(Language, PrintsExpectedOutput) {
    const Program& p = GetParam();
    Outcome o = runScript(p.source);
    EXPECT_EQ(errorText(o), "") << p.source;
    EXPECT_EQ(o.output, p.output) << p.source;
}

// Precedence traced: -2 ^ 2 is -4, so ^ binds tighter than unary minus; 2 ^ 3 ^ 2 is 64, so ^
// groups from the left; 1 shl 4 + 1 is 32, so + binds tighter than shl; -7 mod 3 is -1, taking the
// sign of the dividend. In IntegerOverflowBecomesDouble a sum past the 64-bit maximum becomes a
// Double, while -9223372036854775807 - 1 reaches the minimum exactly and stays an integer.
const Program kPrograms[] = {
    // structure: subs called by their bare name, ":" separators, comments, case
    {"SubCalledByBareName", "sub main\n  print 1\nend sub\nmain\n", "1\n"},
    {"UnderscoreNamesAndOneLineSub", "SUB __main__ : print(\"hi\") : end sub\n__main__\n", "hi\n"},
    {"TrailingColon", "x = 1 :\nprint x :\n", "1\n"},
    {"CommentsAndRem", "' heading\nx = 2 ' two\nrem nothing here\nprint x 'done\n", "2\n"},
    {"NamesIgnoreCase", "Dim Foo\nfoo = 3\nPRINT FOO\nPrint(fOo)\n", "3\n3\n"},
    {"BareEndClosesBlock", "sub s\n  if 1 < 2 then\n    print \"a\"\n  end\nend\ns\n", "a\n"},
    // assignments, dim, arrays
    {"DimForms", "dim a, b as integer\na = 1 : b = 2\ndim v(2)\nv(0) = a : v[2] = b\nprint v(0) + v[2]\nprint ubound(v)\n",
     "3\n2\n"},
    {"TwoDimensions", "dim m(2, 3)\nm(2, 3) = 7\nm[1, 0] = 1\nprint m(2, 3) * 10 + m(1, 0)\nprint ubound(m, 2)\n", "71\n3\n"},
    {"ReDimPreserve", "dim a(1)\na(0) = 5 : a(1) = 6\nredim preserve a(3)\na(3) = 8\nprint a(0) & a(1) & a(3)\nredim a(2)\nprint isempty(a(0))\n",
     "568\nTrue\n"},
    {"ArraysCopyOnAssignment", "a = [1, 2, 3]\nb = a\nb(0) = 9\nprint a(0)\nprint b(0)\n", "1\n9\n"},
    {"DimWithInitialValue", "dim x = 4\nprint x * 2\n", "8\n"},
    {"Constants", "const k = 2 * 3, name = \"n\" & \"m\"\nconst k2 = -k\nprint k\nprint name\nprint k2\n", "6\nnm\n-6\n"},
    // calls
    {"CallForms",
     "sub s(a, b)\n print a + b\nend sub\nsub t\n print \"t\"\nend sub\ns 1, 2\ns(3, 4)\ncall s(5, 6)\nt\nt()\ncall t\n",
     "3\n7\n11\nt\nt\nt\n"},
    {"ParenthesisStartsFirstArgument", "print (1 + 2) * 3\nprint (4)\n", "9\n4\n"},
    {"EmptyParensInDeclaration", "function f()\n f = 42\nend function\nprint f()\nprint f\n", "42\n42\n"},
    // control flow
    {"IfElseIfElse",
     "for i = 1 to 4\n if i = 1 then\n  print \"one\"\n elseif i = 2 then\n  print \"two\"\n else if i = 3 then\n  print \"three\"\n else\n  print \"many\"\n endif\nnext\n",
     "one\ntwo\nthree\nmany\n"},
    {"SingleLineIf", "x = 5\nif x > 3 then print \"big\" : print \"really\"\nif x > 9 then print \"no\" else print \"else\" : print \"too\"\nif x then print x\nif x then print \"e\" : end if\n",
     "big\nreally\nelse\ntoo\n5\ne\n"},
    {"ForStepAndBoundsOnce", "n = 3\nfor i = 1 to n\n n = 10\n print i\nnext i\nfor j = 10 to 1 step -4\n print j\nnext\nfor k = 0 to 1 step 0.5\n print k\nnext\nprint k\n",
     "1\n2\n3\n10\n6\n2\n0\n0.5\n1\n1.5\n"},
    {"ForNotEntered", "for i = 5 to 1\n print i\nnext\nprint i\n", "5\n"},
    {"DoLoops",
     "i = 0\ndo while i < 2\n i = i + 1\nloop\nprint i\ndo\n i = i + 1\nloop until i >= 5\nprint i\ndo until i = 7\n i = i + 1\nloop\nprint i\ndo\n i = i - 1\nloop while i > 3\nprint i\n",
     "2\n5\n7\n3\n"},
    {"WhileWendAndEndWhile", "i = 0\nwhile i < 3\n i = i + 1\nwend\nwhile i < 5\n i = i + 1\nend while\nprint i\nwhile i < 6 : i = i + 1 : wend\nprint i\n",
     "5\n6\n"},
    {"SelectCase",
     "sub t(v)\n select case v\n  case 1, 2\n   print \"low\"\n  case 5 to 9\n   print \"mid\"\n  case \"x\"\n   print \"text\"\n  case is > 100\n   print \"huge\"\n  case else\n   print \"other\"\n end select\nend sub\nt 2 : t 7 : t 101 : t \"x\" : t 50\n",
     "low\nmid\nhuge\ntext\nother\n"},
    {"ExitStatements",
     "sub s\n for i = 1 to 10\n  if i = 3 then exit for\n next\n print i\n do\n  exit do\n loop\n while true\n  exit while\n wend\n exit sub\n print \"unreached\"\nend sub\nfunction f(x)\n f = 1\n if x then exit function\n f = 2\nend function\nsub b\n print \"b\"\n exit\n print \"no\"\nend sub\ns\nprint f(true)\nprint f(false)\nb\n",
     "3\n1\n2\nb\n"},
    // procedures
    {"ByValueAndByReference",
     "sub change(byref r, byval v, d)\n r = r + 1 : v = v + 1 : d = d + 1\nend sub\na = 1 : b = 1 : c = 1\nchange a, b, c\nprint a & b & c\n",
     "211\n"},
    {"ByReferenceArrayElementAndExpression",
     "sub inc(byref r)\n r = r + 10\nend sub\ndim v(1)\nv(1) = 1\ninc v(1)\ninc (v(1))\nx = 2\ninc x + 0\nprint v(1)\nprint x\n",
     "21\n2\n"},
    {"Recursion", "function fact(n)\n if n <= 1 then\n  fact = 1\n else\n  fact = n * fact(n - 1)\n end if\nend function\nprint fact(20)\nprint fact(25)\n",
     "2432902008176640000\n1.5511210043331E25\n"},
    {"UndeclaredNamesAreShared", "sub setIt\n shared = 42\nend sub\nsub useIt\n dim shared2\n print shared\nend sub\nsetIt\nuseIt\n", "42\n"},
    {"LocalsHideGlobals", "x = 1\nsub s\n dim x\n x = 2\nend sub\ns\nprint x\n", "1\n"},
    {"FunctionWithoutResultIsEmpty", "function f\nend function\nprint \"[\" & f & \"]\"\nprint isempty(f)\n", "[]\nTrue\n"},
    // errors in the script's hands
    {"TryExcept", "try\n x = 1 / 0\n print \"no\"\nexcept\n print \"caught\"\nend try\n", "caught\n"},
    {"TryCatchFinally",
     "sub s\n try\n  dim a(1)\n  a(5) = 1\n catch\n  print \"c\"\n finally\n  print \"f\"\n end try\nend sub\ns\ntry\n print \"body\"\nfinally\n print \"fin\"\nend try\n",
     "c\nf\nbody\nfin\n"},
    {"FinallyRunsOnErrorAndExit",
     "sub s\n try\n  exit sub\n finally\n  print \"f1\"\n end try\nend sub\ns\ntry\n try\n  x = \"a\" * 2\n finally\n  print \"f2\"\n end try\nexcept\n print \"outer\"\nend try\n",
     "f1\nf2\nouter\n"},
    // operators and precedence
    {"Precedence",
     "print 2 + 3 * 4\nprint -2 ^ 2\nprint 2 ^ 3 ^ 2\nprint 2 ^ -1\nprint 7 mod 3 * 2\nprint 7 div 2\nprint 7 \\ 2\nprint -7 mod 3\nprint 1 shl 4 + 1\nprint 256 shr 4\nprint 1 + 2 = 3\nprint not 1 = 2\nprint 1 < 2 and 2 < 1 or true\nprint (1 + 2) * 3\n",
     "14\n-4\n64\n0.5\n2\n3\n3\n-1\n32\n16\nTrue\nTrue\nTrue\n9\n"},
    {"LogicalAndBitwise",
     "print true and false\nprint true or false\nprint true xor true\nprint 12 and 10\nprint 12 or 3\nprint 12 xor 10\nprint not 0\nprint not true\nprint true + 0\nprint false - 0\n",
     "False\nTrue\nFalse\n8\n15\n6\n-1\nFalse\n-1\n0\n"},
    {"StringsAndNumbers",
     "dim x\nprint \"ab\" + \"cd\"\nprint \"3\" + 4\nprint 4 + \"3\"\nprint \"a\" & 1 & true\nprint \"10\" > 9\nprint \"abc\" < \"abd\"\nprint x + 1\nprint \"[\" & x & \"]\"\nprint 7 / 2\nprint 6 / 3\nprint 5 - 7\n",
     "abcd\n7\n7\na1True\nTrue\nTrue\n1\n[]\n3.5\n2\n-2\n"},
    {"IntegerOverflowBecomesDouble", "print 9223372036854775807 + 1\nprint 3037000500 * 3037000500\nprint -9223372036854775807 - 1\n",
     "9.22337203685478E18\n9.22337203700025E18\n-9223372036854775808\n"},
    {"Literals",
     "print &H1F\nprint 0x1F\nprint &hff + 1\nprint 1.5e3\nprint .25\nprint \"say \"\"hi\"\"\"\nprint true\nprint false\nprint 99999999999999999999\nx = [1, \"two\", 3.5]\nprint x(1) & x[2]\n",
     "31\n31\n256\n1500\n0.25\nsay \"hi\"\nTrue\nFalse\n1E20\ntwo3.5\n"},
    {"TextForms",
     "print 1 / 3\nprint 2 / 3\nprint 1E15\nprint 999999999999999\nprint 123456789012345.6\nprint 0.00001\nprint 0.0000012\nprint -1.5E-7\nprint 2.50\nprint 1E-300 * 1E-300\nprint 100 / 4\nprint 0.1 + 0.2\n",
     "0.333333333333333\n0.666666666666667\n1E15\n999999999999999\n123456789012346\n0.00001\n1.2E-6\n-1.5E-7\n2.5\n0\n25\n0.3\n"},
};

// Instances are named after Program::name, for example
// Programs/Language.PrintsExpectedOutput/Recursion.
INSTANTIATE_TEST_SUITE_P(Programs, Language, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// The body runs for every value up to the end, then the loop ends, even where the next
// value would not fit the counter's kind.
TEST(Language, ForLoopsEndAtTheEdgesOfTheNumberRange) {
    // In LargestInteger the step past 9223372036854775807 no longer fits 64 bits, so the loop ends
    // and i holds that next value as a Double, printed 9.22337203685478E18. In
    // DoubleStepOnAnIntegerCounter, 9223372036854775806 + 1.0 rounds to 2^63 in double arithmetic,
    // which is above the bound, so the body runs once. In LargestDouble, 1E308 + 1E308 would be
    // infinite; the body runs once and x still prints 1E308.
    const Program loops[] = {
        {"LargestInteger", "for i = 9223372036854775805 to 9223372036854775807\n print i\nnext\nprint i\n",
         "9223372036854775805\n9223372036854775806\n9223372036854775807\n9.22337203685478E18\n"},
        {"SmallestInteger",
         "for i = -9223372036854775807 to -9223372036854775807 - 1 step -1\n print i\nnext\nprint TypeName(i)\n",
         "-9223372036854775807\n-9223372036854775808\nDouble\n"},
        {"StepBeyondTheIntegers", "for i = 1 to 9223372036854775807 step 9223372036854775807\n print i\nnext\n", "1\n"},
        {"DoubleStepOnAnIntegerCounter",
         "for i = 9223372036854775806 to 9223372036854775807 step 1.0\n print i\nnext\nprint i\n",
         "9223372036854775806\n9.22337203685478E18\n"},
        {"LargestDouble", "for x = 1E308 to 1.7976931348623157E308 step 1E308\n print x\nnext\nprint x\n",
         "1E308\n1E308\n"},
    };
    Limits limits;
    limits.maxSteps = 10000;  // a loop that does not end fails as "halted" instead of hanging the test
    for (const Program& p : loops) {
        // The empty second argument means no start procedure and nullptr means no extra library;
        // only the limits differ from the table test.
        Outcome o = runScript(p.source, {}, nullptr, limits);
        EXPECT_EQ(errorText(o), "") << p.name;
        EXPECT_EQ(o.output, p.output) << p.name;
    }
}

// bad fails 21 calls deep, and the error unwinds every frame to the top-level except. The later
// byref call still writes 5 into y, so variables and by-reference passing keep working after the
// unwind.
TEST(Language, ErrorCaughtDeepInsideRecursionLeavesCallerIntact) {
    Outcome o = runScript(
        "function bad(n)\n bad = n / 0\nend function\nfunction depth(n)\n if n = 0 then\n  depth = bad(1)\n else\n"
        "  depth = depth(n - 1) + 1\n end if\nend function\nsub tryIt(byref r)\n r = 5\nend sub\n"
        "try\n x = depth(20)\nexcept\n print \"caught\"\nend try\ny = 0\ntryIt y\nprint y\n");
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "caught\n5\n");
}

TEST(Language, NamedProcedureRunsAfterTheTopLevel) {
    // The second argument names a procedure to run after the top level. It matches ignoring case,
    // and the greeting assigned at top level is visible in it. A procedure with parameters is
    // refused at its declaration, 1:1, and an unknown name has no source place, so it reports 0:0.
    Outcome o = runScript("dim greeting\ngreeting = \"hello\"\nsub Start\n print greeting\nend sub\n", "START");
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "hello\n");
    EXPECT_EQ(errorText(runScript("sub s(a)\nend sub\n", "s")), "1:1 s cannot be started: it takes arguments");
    EXPECT_EQ(errorText(runScript("x = 1\n", "nothere")), "0:0 Unknown procedure: nothere");
}

// The shapes the control-script translator emits, against a stand-in of the program's library.
TEST(Language, TranslatorShapesCompileAndRun) {
    Library lib("DERARAVIR");
    std::string log;
    // logCall(name) makes a routine that appends name, then its arguments as "(a,b)" when there
    // are any, then a space. So writeD(1, t) with t = 0 logs "writeD(1,0) ", and PrintDone logs
    // "PrintDone ".
    auto logCall = [&log](const char* name) {
        return [&log, name](CallArgs& a) {
            log += name;
            for (std::size_t i = 0; i < a.size(); ++i) log += (i ? "," : "(") + a[i].toText();
            log += a.size() ? ")" : "";
            log += " ";
            return Value();
        };
    };
    // on and off are constants, so SIGNALOUT(3  , on) logs SignalOut(3,1). The log always uses the
    // registered spelling, whatever case the script writes.
    lib.addConstant("on", 1);
    lib.addConstant("off", 0);
    for (const char* n : {"writeD", "writelnD", "AssignFileD", "FileInputStart", "SignalOut"})
        lib.addRoutine(n, 2, logCall(n));
    for (const char* n : {"ResetD", "RewriteD", "AppendD", "CloseFileD", "KeyboardInputStart"})
        lib.addRoutine(n, 1, logCall(n));
    for (const char* n : {"PrintDone", "StartUnitRecording"}) lib.addRoutine(n, 0, logCall(n));
    int nextValue = 0;
    // InputParam assigns to its argument, and the trailing {0} goes with that write. The final
    // print of a + b + v(1) gives 6 because a, b and the array element v(1) received 1, 2 and 3 in
    // that order.
    lib.addRoutine("InputParam", 1, [&nextValue](CallArgs& a) {
        a[0] = Value(std::int64_t{++nextValue});
        return Value();
    }, {0});
    // Expected output traced: print(x) gives 0, and print( b) runs before b is set, so it prints
    // an empty line. CHR$(13) is only assigned, Chr(65) prints A, and a + b + v(1) prints 6.
    // Trailing colons, odd spacing and mixed case are part of the shapes under test.
    const char* translated =
        "SUB __main__\n"
        "  print(x ) : printdone\n"
        "print( b) : printdone\n"
        "writeD(1, t) : writeD(1, k) : writelnD(1,\"\")\n"
        "  assignfileD(2,\"data.log\") : rewriteD(2)\n"
        "  assignfileD(3,fname) : resetD(3)\n"
        "  assignfileD(1,\"/d/rat5_3.log\") : appendD(1)\n"
        "  closefileD(2)\n"
        "keyboardinputstart(2) : inputparam(a) : inputparam( b) : \n"
        "fileinputstart(1,1) : inputparam( v(1)) : \n"
        "SIGNALOUT(3  , on)\n"
        "startunitrecording\n"
        "x = CHR$(13) ' passed through\n"
        "print( Chr(65)) : printdone\n"
        "while k < 2\n"
        "  k = k + 1\n"
        "end while\n"
        "print(a + b + v(1)) : printdone\n"
        "end sub\n"
        "__main__\n";
    // v must be dimensioned so inputparam( v(1)) has an element to write, and fname gives
    // AssignFileD(3,f).
    std::string source = std::string("dim v(1)\nt = 0 : k = 0 : x = 0 : fname = \"f\"\n") + translated;
    Outcome o = runScript(source, {}, &lib);
    ASSERT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "0\n\nA\n6\n");
    EXPECT_EQ(log,
              "PrintDone PrintDone writeD(1,0) writeD(1,0) writelnD(1,) AssignFileD(2,data.log) RewriteD(2) "
              "AssignFileD(3,f) ResetD(3) AssignFileD(1,/d/rat5_3.log) AppendD(1) CloseFileD(2) KeyboardInputStart(2) "
              "FileInputStart(1,1) SignalOut(3,1) StartUnitRecording PrintDone PrintDone ");

    Engine e;
    e.addLibrary(lib);
    e.setSource("Sub __main__\n StartUnitRecording\nend sub\n__main__\n");
    ASSERT_TRUE(e.compile());
    // references answers for names the compiled source calls, ignoring case: the lower-case query
    // finds StartUnitRecording, while SignalOut, registered but not called, gives false.
    EXPECT_TRUE(e.references("startunitrecording"));
    EXPECT_FALSE(e.references("SignalOut"));
}

TEST(Language, LaterLibraryHidesEarlierAndStandardNames) {
    Library mine("mine");
    mine.addRoutine("Exp", 1, [](CallArgs&) { return Value("own"); });
    mine.addProperty("Count", [] { return Value(7); });
    // mine is added after the standard names, so its Exp gives "own" and the read-only property
    // Count reads as 7. Sqr, not redefined, still gives 4.
    Outcome o = runScript("print Exp(1)\nprint Count + 1\nprint Sqr(16)\n", {}, &mine);
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "own\n8\n4\n");
}

TEST(Language, HostFailuresFailTheirStatement) {
    Library lib("failing");
    lib.addRoutine("Refuse", 1, [](CallArgs&) -> Value { throw ScriptError("Refused"); });
    lib.addRoutine("Crash", 0, [](CallArgs&) -> Value { throw std::runtime_error("host fault"); });
    // A ScriptError from a routine is an ordinary script error that except catches. The
    // runtime_error ends the run with its own text at the position of Crash, 6:9.
    Outcome o = runScript("try\n Refuse 1\nexcept\n print \"caught\"\nend try\nx = 1 + Crash\n", {}, &lib);
    EXPECT_EQ(o.output, "caught\n");
    EXPECT_EQ(errorText(o), "6:9 host fault");
}

TEST(Language, ReadWriteProperty) {
    Library lib("props");
    Value stored(2);
    // Field has a getter and a setter over stored, and the script reads and writes it in any case.
    // FIELD = field * 21 passes 42 to the setter, which the last check reads back.
    lib.addProperty("Field", [&stored] { return stored; }, [&stored](const Value& v) { stored = v; });
    Outcome o = runScript("print field\nFIELD = field * 21\nprint field\n", {}, &lib);
    EXPECT_EQ(errorText(o), "");
    EXPECT_EQ(o.output, "2\n42\n");
    EXPECT_EQ(stored.toInt(), 42);
}

}  // namespace
}  // namespace zorv::basic::test
