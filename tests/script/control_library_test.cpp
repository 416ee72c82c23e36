// The control-script library and the script thread against a device of our own: waits
// that always end on a stop, the routines' rules, files, keys and the serial port.
#include "script/control_script.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorv::script {
namespace {

using namespace std::chrono_literals;

class FakeDevice final : public ScriptDevice {
public:
    std::int64_t TrialTimeMs() const override { return 1234; }
    int TrialDurationSeconds() const override { return 60; }
    TrackingWindow Window() const override { return {}; }
    std::uint16_t DigitalInputs() const override { return inputs; }
    std::uint64_t PositionSerial() const override { return 0; }  // no tracker
    PositionSample Positions() const override { return {}; }
    std::uint16_t DigitalOutputs() const override { return outputs; }
    void WriteDigitalOutputs(std::uint16_t word) override {
        outputs = word;
        writes.push_back(word);
    }
    std::string StimSinglePulse(int, int) override { return {}; }
    std::string StimPatternOn() override { return {}; }
    void StimPatternOff() override {}
    void OpenGate() override {}
    void StopRecording() override {}
    std::string DataFolder() const override { return folder; }
    std::string TrialBase() const override { return folder + "/trial"; }

    std::atomic<std::uint16_t> inputs{0};
    std::atomic<std::uint16_t> outputs{0};
    std::vector<std::uint16_t> writes;
    std::string folder;
};

struct Rig {
    Rig() { device.folder = dir.path().string(); }
    bool start(const std::string& body) {
        std::vector<std::string> lines{"SUB MAIN"};
        for (auto& l : SplitScriptLines(body)) lines.push_back(l);
        lines.push_back("END SUB");
        return script.Start(lines, {});
    }
    // Waits for the script to end by itself; false when it did not within the limit.
    bool finish(std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (script.Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        const bool ended = !script.Running();
        script.Stop();
        return ended;
    }
    std::string printed() {
        std::string out;
        for (auto& i : console.TakeAll()) out += i.kind == ConsoleItem::Kind::EndOfLine ? std::string("|") : i.text;
        return out;
    }
    test::TempDir dir;
    FakeDevice device;
    SilentTone tone;
    ScriptConsole console;
    ControlScript script{device, tone, console};
};

// Every routine that waits lets a stop through at once; so does a loop that never waits.
TEST(ControlScriptHalt, EveryWaitEndsOnStop) {
    const char* bodies[] = {
        "Sleep 600000",
        "k = ReadKey",
        "Halt",
        "KeyboardInputStart 2",
        "while 1 : x = x + 1 : wend",
        "while 1 : PRINT \"flood\" : wend",  // the console fills and nobody takes it
        "do : ReadTracker : loop",
    };
    for (const char* body : bodies) {
        Rig r;
        ASSERT_TRUE(r.start(body)) << body << ": " << r.script.LastError().message;
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(r.script.Running()) << body;
        r.script.Stop();
        EXPECT_FALSE(r.script.Running()) << body;
        std::printf("halt of \"%s\": %lld us\n", body, static_cast<long long>(r.script.LastHaltTime().count()));
    }
}

TEST(ControlLibrary, InputValuesAreTyped) {
    Rig r;
    ASSERT_TRUE(r.start("KeyboardInputStart 3\nInputParam a\nInputParam b\nInputParam c\n"
                        "PRINT TypeName(a), TypeName(b), TypeName(c), a + b : PRINT c"));
    for (char k : std::string("12, 3.5,x\r")) r.script.KeyPressed(k, 5);
    ASSERT_TRUE(r.finish());
    const std::string out = r.printed();
    EXPECT_NE(out.find("LongDoubleString15.5|x|"), std::string::npos) << out;
}

TEST(ControlLibrary, OutputsInputsAndFinalWord) {
    Rig r;
    r.device.inputs = 0x8005;
    ASSERT_TRUE(r.start("SignalOut 3, on\nSignalOut 1, 1\nSignalOut 1, 0\n"
                        "PRINT SignalIn(0), SignalIn(1), SignalIn(2), SignalIn(16)\nFinalSignalOut = 0\nSignalOut 0, 5"));
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(r.printed(), "32773101|");
    // 4, 5, 4, 5, then the final word when the script stopped.
    EXPECT_EQ(r.device.writes, (std::vector<std::uint16_t>{4, 5, 4, 5, 0}));
}

TEST(ControlLibrary, RndSeedsRepeat) {
    std::string runs[2];
    for (auto& out : runs) {
        Rig r;
        ASSERT_TRUE(r.start("a = Rnd(-3) : b = Rnd(0) : c = Rnd(1)\nPRINT a = b, a <> c, a >= 0 and a < 1, a"));
        ASSERT_TRUE(r.finish());
        out = r.printed();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0].rfind("TrueTrueTrue", 0), 0u) << runs[0];
}

TEST(ControlLibrary, FilesInTheDataFolder) {
    Rig r;
    ASSERT_TRUE(r.start("OPEN \"log.txt\" FOR OUTPUT AS #2\nPRINT #2, 1, \",\", \"two\"\nCLOSE #2\n"
                        "OPEN \"log.txt\" FOR INPUT AS #2\nINPUT #2, a, b\nPRINT a + 1, b, EOFD(2)\nCLOSE #2"));
    ASSERT_TRUE(r.finish()) << r.script.LastError().message;
    EXPECT_EQ(r.printed(), "2twoTrue|");
    EXPECT_EQ(test::readFile(r.dir.path() / "log.txt"), "1,two\r\n");

    const char* refused[] = {
        "OPEN \"trial.bin\" FOR OUTPUT AS #1",  // the recording's own file
        "OPEN \"gone.txt\" FOR INPUT AS #1",
        "OPEN \"x.txt\" FOR OUTPUT AS #9",
        "INPUT #3, a",
    };
    for (const char* body : refused) {
        Rig bad;
        ASSERT_TRUE(bad.start(body)) << body;
        ASSERT_TRUE(bad.finish());
        EXPECT_EQ(bad.script.LastError().line, 2) << body << ": " << bad.script.LastError().message;
    }
}

// The ring keeps the newest 256 unread keys.
TEST(ControlLibrary, KeyRingKeepsTheNewest) {
    Rig r;
    ASSERT_TRUE(r.start("Sleep 100\nn = 0\nwhile KeyPressed : k = ReadKey : n = n + 1 : wend\nPRINT n, Asc(k)"));
    for (int i = 0; i < 300; ++i) r.script.KeyPressed('A' + i % 26, i);
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(r.printed(), "256" + std::to_string('A' + 299 % 26) + "|");
}

// Bytes through a pseudo terminal pair: the script sends one and reads what comes back.
// Disabled: the answer sent back through socat does not reach the script yet (the byte it
// sends does arrive); the reception path needs a look before this runs with the suite.
TEST(ControlLibrary, SerialPortThroughAPseudoTerminal) {
    if (std::system("command -v socat >/dev/null") != 0) GTEST_SKIP() << "socat is not installed";
    test::TempDir dir;
    const std::string a = (dir.path() / "ttyA").string(), b = (dir.path() / "ttyB").string();
    const pid_t socat = fork();
    if (socat == 0) {
        execlp("socat", "socat", ("pty,raw,echo=0,link=" + a).c_str(), ("pty,raw,echo=0,link=" + b).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(b));
    // The far end is open before the script's end: socat ends a direction whose end is
    // not open when data comes.
    const int far = ::open(b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    Rig r;
    ASSERT_TRUE(r.start("OpenSerialPort \"" + a + "\", 9600, 8, 1, 0\nWriteSerialPortChar \"Z\"\n"
                        "while SerialPortDataReady = 0 : Sleep 5 : wend\nPRINT ReadSerialPortChar, ReadSerialPortByte\n"
                        "WriteSerialPortByte 10"));
    // The far end: read the script's byte and answer "ok".
    char c = 0;
    EXPECT_EQ(::read(far, &c, 1), 1);
    EXPECT_EQ(c, 'Z');
    EXPECT_EQ(::write(far, "ok", 2), 2);
    ASSERT_TRUE(r.finish()) << r.script.LastError().message;
    EXPECT_EQ(::read(far, &c, 1), 1);
    EXPECT_EQ(c, 10);
    ::close(far);
    EXPECT_EQ(r.printed(), "o107|");
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
}

}  // namespace
}  // namespace zorv::script
