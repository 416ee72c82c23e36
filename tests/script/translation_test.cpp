/*
 * Checks the control-script translator: single dialect lines must become exact engine lines, and
 * whole scripts must keep one output line per source line, set the recording-gate and stimulator
 * flags, and report compile errors on the editor's own line numbers. Single lines go through
 * TranslateLine with a fresh ScriptTranslation each time, while TranslateControlScript,
 * SplitScriptLines and CheckControlScript take whole scripts.
 */
#include "script/control_script.h"
#include "script/translation.h"

#include <gtest/gtest.h>

namespace zorv::script {
namespace {

// The expected output is compared as an exact string, so spacing left over from a rewrite counts
// (for example "print( b)" keeps the space that followed the comma).
struct Case {
    const char* source;
    const char* output;
};

// A new ScriptTranslation on every call keeps one case's translation state out of the next; the
// default context has no base name and no series.
std::string one(const std::string& line, const TranslateContext& ctx = {}) {
    ScriptTranslation t;
    return TranslateLine(line, ctx, t);
}

// The dialect's rules, source line -> engine line, blanks included.
TEST(Translation, LineRules) {
    // OPEN and CLOSE come out with two leading spaces, and a bare keyword such as "OPEN x" stays
    // as typed, so the compiler reports it rather than the translator.
    const Case cases[] = {
        {"PRINT a, b", "print(a) : print( b) : printdone"},
        {"PRINT #1, t, k", "writeD(1, t) : writeD(1, k) : writelnD(1,\"\")"},
        {"PRINT x; y", "print(x; y) : printdone"},
        {"PRINT f(a, b), c", "print(f(a, b)) : print( c) : printdone"},
        {"  print x 'comment", "print(x ) : printdone"},
        {"x = CHR$(13)", "x = CHR$(13)"},
        {"PRINT CHR$(13)", "print(Chr(13)) : printdone"},
        {"SUB MAIN", "SUB __main__"},
        {"sub main()", "sub __main__"},
        {"Sub Main ()", "Sub __main__"},
        {"SUB MAINLOOP()", "SUB MAINLOOP  "},
        {"SUB MAIN1", "SUB MAIN1"},
        {"OPEN \"data.log\" for output as #2", "  assignfileD(2,\"data.log\") : rewriteD(2)"},
        {"open \"in.txt\" FOR INPUT AS #0", "  assignfileD(0,\"in.txt\") : resetD(0)"},
        {"OPEN name FOR APPEND AS #3", "  assignfileD(3,name) : appendD(3)"},
        {"CLOSE #2", "  closefileD(2)"},
        {"INPUT a, b", "keyboardinputstart(2) : inputparam(a) : inputparam( b) : "},
        {"INPUT #1, x", "fileinputstart(1,1) : inputparam( x) : "},
        {"SIGNALOUT(3) = on", "SIGNALOUT(3  , on)"},
        {"STARTUNITRECORDING", "startunitrecording"},
        {"STARTUNITRECORDING now", "startunitrecording"},
        {"StimSinglePulse 100, 50 ' go", "StimSinglePulse 100, 50 ' go"},
        {"WEND", "end while"},
        {"wend ' loop end", "end while"},
        {"  y = 3 ' untouched", "  y = 3 ' untouched"},
        // Whole words only: these are names, not keywords.
        {"wendCount = 1", "wendCount = 1"},
        {"SignalOutMask = 3", "SignalOutMask = 3"},
        {"printer = 1", "printer = 1"},
        {"print(x)", "print(x)"},
        // The rest of a line after ":" is kept, and rewritten when it needs it.
        {"WEND : x = 1", "end while : x = 1"},
        {"STARTUNITRECORDING : Sleep(5)", "startunitrecording : Sleep(5)"},
        {"x = 1 : PRINT x", "x = 1 : print(x) : printdone"},
        {"INPUT a : PRINT a", "keyboardinputstart(1) : inputparam(a) : print(a) : printdone"},
        // Quotes: an apostrophe, a colon or CHR$ inside a string is text.
        {"PRINT \"don't\"", "print(\"don't\") : printdone"},
        {"PRINT \"CHR$\", CHR$(65)", "print(\"CHR$\") : print(  Chr(65)) : printdone"},
        {"PRINT \"a:b\"", "print(\"a:b\") : printdone"},
        // Whole file numbers.
        {"PRINT #10, x", "writeD(10, x) : writelnD(10,\"\")"},
        {"CLOSE #12", "  closefileD(12)"},
        {"OPEN \"a b.txt\" FOR OUTPUT AS #4", "  assignfileD(4,\"a b.txt\") : rewriteD(4)"},
        // The call form of SignalOut stays a call.
        {"SignalOut(3, on)", "SignalOut(3, on)"},
        {"PRINT", "printdone"},
        // Statements a rule cannot read stay as typed, for the compiler to name.
        {"OPEN x", "OPEN x"},
        {"CLOSE", "CLOSE"},
        {"PRINT #", "PRINT #"},
    };
    // Streaming the source into the failure message names the case that broke.
    for (const auto& c : cases) EXPECT_EQ(one(c.source), c.output) << c.source;
}

TEST(Translation, DataLogInASeriesIsTheTrialsOwn) {
    // With the series flag set, "data.log" becomes the base name plus ".log": "/data/rat5_3" gives
    // "/data/rat5_3.log". With the flag clear the name stays "data.log".
    TranslateContext series{"/data/rat5_3", true};
    EXPECT_EQ(one("OPEN \"data.log\" FOR APPEND AS #1", series), "  assignfileD(1,\"/data/rat5_3.log\") : appendD(1)");
    EXPECT_EQ(one("OPEN \"data.log\" FOR APPEND AS #1", {"/data/rat5_3", false}),
              "  assignfileD(1,\"data.log\") : appendD(1)");
    // A quote in the base name stays inside the literal.
    EXPECT_EQ(one("OPEN \"data.log\" FOR APPEND AS #1", {"/d/a\"b", true}), "  assignfileD(1,\"/d/a\"\"b.log\") : appendD(1)");
}

TEST(Translation, WholeScriptKeepsOneLinePerLineAndSetsFlags) {
    // Even an empty script gets the trailing "__main__" line. Each source line yields one
    // CRLF-ended line, so line N of the output is line N of the editor.
    EXPECT_EQ(TranslateControlScript({}).text, "__main__\r\n");
    auto t = TranslateControlScript({"SUB MAIN", "  STARTUNITRECORDING", "  StimPatternOn", "END SUB"});
    EXPECT_EQ(t.text, "SUB __main__\r\nstartunitrecording\r\n  StimPatternOn\r\nEND SUB\r\n__main__\r\n");
    // The gate flag is false when the script calls STARTUNITRECORDING and true when it does not;
    // "startunitrecordingFlag" is only a name, so the plain script keeps the gate.
    EXPECT_FALSE(t.recordingGate);
    EXPECT_TRUE(t.usesStimulator);
    auto plain = TranslateControlScript({"sub main", "startunitrecordingFlag = 1", "end sub"});
    EXPECT_TRUE(plain.recordingGate);
    EXPECT_FALSE(plain.usesStimulator);
    // CRLF, LF and a lone CR all end a line, and a final line ending adds no empty line.
    EXPECT_EQ(SplitScriptLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitScriptLines("a\r\n"), (std::vector<std::string>{"a"}));
}

TEST(Translation, FlagsAlsoComeFromWhatTheProgramCalls) {
    // The flags come from calls the program makes even inside a one-line IF, not only from
    // statements on lines of their own.
    auto r = CheckControlScript({"sub main", "  if KeyPressed then StartUnitRecording", "  if 1 then StimSinglePulse 100, 50",
                                 "end sub"});
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_FALSE(r.recordingGate);
    EXPECT_TRUE(r.usesStimulator);
    auto none = CheckControlScript({"sub main", "  print 1", "end sub"});
    ASSERT_TRUE(none.ok) << none.error.message;
    EXPECT_TRUE(none.recordingGate);
    EXPECT_FALSE(none.usesStimulator);
}

// Compile errors name the editor's line.
TEST(Translation, ErrorsOnTheEditorsLine) {
    // The source lines, and the 1-based editor line the error must name.
    struct E {
        std::vector<std::string> lines;
        int line;
    };
    const E cases[] = {
        {{"sub main", "  PRINT x; y", "end sub"}, 2},
        {{"' header", "sub main", "  SIGNALOUT(3) = ", "end sub"}, 3},
        {{"sub main", "  while 1", "  x = 1", "end sub"}, 4},
        {{"sub main", "  Sleep 1, 2", "end sub"}, 2},
        {{"sub main", "  nosuchthing 3", "end sub"}, 2},
    };
    for (const auto& c : cases) {
        auto r = CheckControlScript(c.lines);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.line, c.line) << c.lines[1] << ": " << r.error.message;
    }
    auto noMain = CheckControlScript({"sub other", "end sub"});
    EXPECT_FALSE(noMain.ok);
    EXPECT_EQ(noMain.error.line, 0);
    EXPECT_NE(noMain.error.message.find("SUB MAIN"), std::string::npos);
}

}  // namespace
}  // namespace zorv::script
