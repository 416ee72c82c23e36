// Whole trials on the simulated unit (fast clock) under a control script: what the script
// does reaches the unit, the gate holds the count, and a failing script ends the trial
// with its files kept.
#include "script/script_trial.h"
#include "support/station_fixture.h"

#include <fstream>

namespace zorv::test {
namespace {

struct ScriptRig : RecordingRig {
    void script(const std::string& text) {
        const std::string path = user("trial.bas");
        std::ofstream(path) << text;
        s().useScript = 1;
        s().script = path;
    }
    // Everything the script printed, lines joined by "|".
    std::string printed() {
        for (auto& item : station->scriptTrial().console().TakeAll()) {
            if (item.kind == script::ConsoleItem::Kind::Text) text_ += item.text;
            if (item.kind == script::ConsoleItem::Kind::EndOfLine) text_ += "|";
        }
        return text_;
    }
    std::string text_;
};

TEST(ScriptTrial, TheScriptDrivesTheUnitAndOpensTheCount) {
    ScriptRig r;
    r.s().defaultTime = 20;
    r.script(
        "SUB MAIN\n"
        "  SIGNALOUT(3) = on\n"
        "  ReadTracker\n"
        "  PRINT \"red\", RedX < 1023\n"
        "  StimSinglePulse 100, 50\n"
        "  k = ReadKey\n"
        "  PRINT \"key \" & k, LastKeyTime >= 0\n"
        "  PRINT \"before\", TrialTime\n"
        "  STARTUNITRECORDING\n"
        "  Sleep 300\n"
        "  FinalSignalOut = 0\n"
        "  StopUnitRecording\n"
        "  Halt\n"
        "END SUB\n");
    r.front.scripted.answers.push_back(MsgResult::No);  // no save
    r.control->StartRawRecordingClick();
    ASSERT_TRUE(r.control->Recording()) << r.control->LastStartError();
    r.runWhile([&] { return r.printed().find("red") == std::string::npos; });
    EXPECT_EQ(r.device.digitalOutputs() & 4u, 4u);  // bit 3 set while the script runs
    r.control->KeyPressed('a');
    r.runUntilIdle();

    EXPECT_EQ(r.printed(), "redTrue|key aTrue|before0|");
    // The count started at the script's StartUnitRecording: 0.3 s of a 20 s trial.
    const auto counted = r.control->Status().packetsCounted.load();
    EXPECT_GT(counted, 0u);
    EXPECT_LT(counted, 16000u * 3);
    // FinalSignalOut = 0 cleared the outputs when the script stopped.
    r.station->PumpPending();
    EXPECT_EQ(r.device.digitalOutputs(), 0u);
    EXPECT_EQ(r.s().digout_state, 0u);
    bool fired = false;
    for (const auto& e : r.device.stimulatorLog())
        if (e.kind == sim::StimulatorEvent::Kind::Command && e.code == 133 && e.taken) fired = true;
    EXPECT_TRUE(fired);
}

TEST(ScriptTrial, AScriptThatDoesNotCompileRefusesTheStart) {
    ScriptRig r;
    r.script("SUB MAIN\n  PRINT x; y\nEND SUB\n");
    EXPECT_FALSE(r.control->StartUnitRecording(true));
    EXPECT_EQ(r.control->LastStartError(), "Couldn't start script");
    r.control->StartRawRecordingClick();
    EXPECT_FALSE(r.control->Recording());
    ASSERT_FALSE(r.prompt.shown.empty());
    EXPECT_EQ(r.prompt.shown.back().caption, "ZorvUSB control script error");
    EXPECT_EQ(r.prompt.shown.back().text.rfind("Line 2: ", 0), 0u) << r.prompt.shown.back().text;
    r.s().script = r.user("missing.bas");
    EXPECT_FALSE(r.control->StartRawRecording(true));
    EXPECT_EQ(r.control->LastStartError(), "Couldn't open specified script file");
}

// A script that fails ends with the error box; Abort ends the trial and keeps its files.
TEST(ScriptTrial, AFailingScriptEndsTheTrialCleanly) {
    const char* scripts[] = {
        "SUB MAIN\n  AssignFileD 1, \"nothere.txt\"\n  ResetD 1\nEND SUB\n",
        "SUB f(n)\n  f n + 1\nEND SUB\nSUB MAIN\n  f 1\nEND SUB\n",
        "SUB MAIN\n  s = \"x\"\n  while 1\n    s = s & s\n  wend\nEND SUB\n",
    };
    for (const char* text : scripts) {
        ScriptRig r;
        r.s().defaultTime = 30;
        r.script(text);
        r.front.scripted.answers = {MsgResult::Abort, MsgResult::No};
        r.control->StartRawRecordingClick();
        ASSERT_TRUE(r.control->Recording()) << r.control->LastStartError();
        r.runUntilIdle();
        ASSERT_GE(r.prompt.shown.size(), 1u) << text;
        EXPECT_EQ(r.prompt.shown[0].caption, "ZorvUSB control script error") << text;
        EXPECT_EQ(r.prompt.shown[0].buttons, MsgButtons::AbortIgnore);
        EXPECT_NE(r.prompt.shown[0].text.find("Click Abort to stop recording"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(r.station->settings().locations.RawFileName)) << text;
        EXPECT_LT(r.control->Status().packetsCounted.load(), 30u * 16000u) << text;
    }
}

}  // namespace
}  // namespace zorv::test
