// The automation service's rules, called as the bus adaptor calls them, over a station on
// the simulated unit.
#include "automation/automation_controller.h"
#include "support/station_fixture.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace zorv::test {
namespace {
namespace fs = std::filesystem;
using Kind = AutomationReply::Kind;

// Mode passes through to the station's host; only the busy flag and close requests are faked.
struct FakeHost final : StationModeHost {
    using StationModeHost::StationModeHost;
    bool busy = false;
    int closes = 0;
    int Mode() const override { return StationModeHost::Mode(); }
    bool Busy() const override { return busy; }
    void RequestClose() override { ++closes; }
};

// The data folder is made in the body, after the members, including data, are initialised.
struct AutomationRig : RecordingRig {
    AutomationRig() { fs::create_directories(data); }
    FakeHost host{*station};
    AutomationController c{*station, host, "1.2.3.4"};
    fs::path data = dir / "data";
    // base() is the dataset base path: the folder plus the prefix, without an extension.
    std::string base() const { return settings->locations.DatasetBase; }
};

TEST(AutomationController, RecordTimesOutsideOneTo268000SecondsAreRefusedAndNeverWrap) {
    struct Case {
        std::int64_t seconds;
        bool starts;
    };
    // Covers the 0/1 and 268000/268001 edges, the extremes, and 2^32 + 10, which would read as 10
    // if cut to 32 bits and so must not start.
    const Case cases[] = {{-10, false},           {0, false},       {1, true},          {268'000, true},
                          {268'001, false},       {(1LL << 32) + 10, false}, {LLONG_MIN, false}, {LLONG_MAX, false}};
    AutomationRig r;
    for (const Case& k : cases) {
        // Each time is tried as both a raw and a unit trial.
        for (bool units : {false, true}) {
            const AutomationReply reply = units ? r.c.StartUnitRecording(k.seconds) : r.c.StartRawRecording(k.seconds);
            // A bad time is still a proper answer: ok() holds and started is false.
            ASSERT_TRUE(reply.ok()) << k.seconds;
            EXPECT_EQ(reply.started, k.starts) << k.seconds << " units " << units;
            EXPECT_EQ(r.control->Recording(), k.starts) << k.seconds;
            if (!k.starts) {
                EXPECT_EQ(r.c.LastError(), kInvalidRecordingTime) << k.seconds;
                continue;
            }
            // The trial is as long as asked, whatever the setup's default time says, and its
            // packet count fits the 32-bit counter.
            const std::uint64_t packets = r.control->PacketsToRecord();
            // A 1 s trial must fall between 1000 and 100000 packets; the 268000 s one must exceed
            // 100 million yet still fit in 32 bits.
            if (k.seconds == 1) {
                EXPECT_GT(packets, 1000u);
                EXPECT_LT(packets, 100'000u);
            } else {
                EXPECT_GT(packets, 100'000'000u) << units;
            }
            EXPECT_LE(packets, std::uint64_t{UINT32_MAX});
            // The refusal before stays readable after this success.
            EXPECT_EQ(r.c.LastError(), kInvalidRecordingTime);
            EXPECT_EQ(r.c.State(), units ? 4 : 6);
            units ? r.c.StopUnitRecording() : r.c.StopRawRecording();
            EXPECT_FALSE(r.control->Recording());
            // Pumping after each stop lets the station settle before the next case starts.
            r.station->PumpPending();
        }
    }
}

TEST(AutomationController, RawTrialIsStoredWhereThePropertiesSayWithItsKeys) {
    AutomationRig r;
    ASSERT_TRUE(r.c.SetStoredDataDir(r.data.string()).ok());
    // The folder reads back with a "/", and a new folder starts with the prefix "data".
    EXPECT_EQ(r.c.StoredDataDir(), r.data.string() + "/");
    EXPECT_EQ(r.c.StoredDataFilePrefix(), "data");
    ASSERT_TRUE(r.c.SetStoredDataFilePrefix("rat7").ok());
    EXPECT_EQ(r.c.StoredDataDir(), r.data.string() + "/");
    EXPECT_EQ(r.c.StoredDataFilePrefix(), "rat7");
    // Files of an earlier trial under the same name go; the user's other files stay.
    writeFile(r.data / "rat7.key", "old");
    writeFile(r.data / "rat7.notes.txt", "mine");

    ASSERT_TRUE(r.c.StartRawRecording(1).started) << r.c.LastError();
    EXPECT_EQ(r.c.State(), 6);
    // While it runs its names stay, other kinds' stops and Quit do nothing.
    EXPECT_EQ(r.c.SetStoredDataDir(r.dir.path().string()).kind, Kind::InvalidArgs);
    EXPECT_EQ(r.c.SetStoredDataFilePrefix("other").kind, Kind::InvalidArgs);
    EXPECT_EQ(r.c.StoredDataFilePrefix(), "rat7");
    // A unit stop during a raw trial is answered ok but leaves the trial running.
    EXPECT_TRUE(r.c.StopUnitRecording().ok());
    EXPECT_TRUE(r.c.Quit().ok());
    EXPECT_EQ(r.host.closes, 0);
    EXPECT_FALSE(r.c.StartUnitRecording(5).started);
    EXPECT_TRUE(r.control->Recording());
    EXPECT_TRUE(r.c.RecordKeyPress("ab").ok());
    // The 1 s trial runs out on its own; the pump then brings State back to 1.
    r.runUntilIdle();
    r.station->PumpPending();
    EXPECT_EQ(r.c.State(), 1);

    for (const char* ext : {".bin", ".set", ".key"}) EXPECT_TRUE(fs::exists(r.data / ("rat7" + std::string(ext)))) << ext;
    EXPECT_GT(fs::file_size(r.data / "rat7.bin"), 100'000u);
    const std::string keys = readFile(r.data / "rat7.key");
    EXPECT_NE(keys.find("\r\n97\r\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("\r\n98\r\n"), std::string::npos) << keys;
    // The old key file is gone: the new one does not contain its text.
    EXPECT_EQ(keys.find("old"), std::string::npos);
    EXPECT_EQ(readFile(r.data / "rat7.notes.txt"), "mine");
    // Nothing was asked: the trial was started without dialogs and stays where it is.
    EXPECT_TRUE(r.prompt.shown.empty());
}

TEST(AutomationController, UnitTrialStopsOnlyThroughItsOwnStop) {
    AutomationRig r;
    ASSERT_TRUE(r.c.SetStoredDataDir(r.data.string()).ok());
    ASSERT_TRUE(r.c.SetStoredDataFilePrefix("u1").ok());
    ASSERT_TRUE(r.c.StartUnitRecording(60).started) << r.c.LastError();
    EXPECT_EQ(r.c.State(), 4);
    r.station->PumpPending();
    // A raw stop is answered ok but does not end a unit trial.
    EXPECT_TRUE(r.c.StopRawRecording().ok());
    EXPECT_TRUE(r.control->Recording());
    EXPECT_TRUE(r.c.StopUnitRecording().ok());
    EXPECT_FALSE(r.control->Recording());
    EXPECT_TRUE(fs::exists(r.data / "u1.set"));
    EXPECT_TRUE(r.prompt.shown.empty());
}

TEST(AutomationController, PrefixesThatAreNotPlainFileNamesAreRefused) {
    struct Case {
        const char* prefix;
        bool ok;
    };
    // Letters, digits, spaces, '-', '_' and a single dot pass. Empty names, separators, dot names,
    // "..", glob characters and control characters are refused.
    const Case cases[] = {{"rat_01", true}, {"trial-2", true}, {"a b", true},   {"x.y", true},  {"", false},
                          {"/", false},     {"a/b", false},    {"..", false},   {".", false},   {"a..b", false},
                          {"*", false},     {"x?", false},     {"[ab]", false}, {"a\\b", false}, {"a\nb", false},
                          {"{a,b}", false}};
    AutomationRig r;
    ASSERT_TRUE(r.c.SetStoredDataDir(r.data.string()).ok());
    for (const Case& k : cases) {
        // Kept so a refusal can be checked to leave the base unchanged.
        const std::string before = r.base();
        const AutomationReply reply = r.c.SetStoredDataFilePrefix(k.prefix);
        EXPECT_EQ(reply.ok(), k.ok) << k.prefix;
        if (k.ok) {
            EXPECT_EQ(r.base(), r.data.string() + "/" + k.prefix);
            // The raw file name follows the base: base plus ".bin".
            EXPECT_EQ(r.settings->locations.RawFileName, r.base() + ".bin");
        } else {
            EXPECT_EQ(reply.kind, Kind::InvalidArgs) << k.prefix;
            EXPECT_EQ(r.base(), before) << k.prefix;
            // On a refusal, LastError holds the same message as the reply.
            EXPECT_EQ(r.c.LastError(), reply.message);
        }
    }
}

TEST(AutomationController, DataFolderMustExistBeAbsoluteAndWritable) {
    AutomationRig r;
    writeFile(r.dir / "plain.txt", "x");
    fs::create_directories(r.dir / "locked");
    // Read and execute only, so files cannot be made in it.
    fs::permissions(r.dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string folder;
        bool ok;
    };
    const std::vector<Case> cases = {{r.data.string(), true},
                                     {r.data.string() + "/", true},
                                     {"", false},
                                     {"relative/folder", false},
                                     {(r.dir / "missing").string(), false},
                                     {(r.dir / "plain.txt").string(), false},
                                     {(r.dir / "locked").string(), ::geteuid() == 0}};
    for (const Case& k : cases) {
        // Setting "keep" before each case shows that a success resets the prefix to "data".
        ASSERT_TRUE(r.c.SetStoredDataFilePrefix("keep").ok());
        const std::string before = r.base();
        const AutomationReply reply = r.c.SetStoredDataDir(k.folder);
        EXPECT_EQ(reply.ok(), k.ok) << k.folder;
        if (k.ok) {
            // A new folder starts with the prefix "data"; the folder reads back with its "/".
            EXPECT_EQ(r.c.StoredDataDir(), WithTrailingSeparator(k.folder));
            EXPECT_EQ(r.c.StoredDataFilePrefix(), "data");
            EXPECT_EQ(r.settings->locations.RawFileName, WithTrailingSeparator(k.folder) + "data.bin");
        } else {
            EXPECT_EQ(r.base(), before) << k.folder;
        }
    }
    // Restores write permission so the scratch folder can be removed afterwards.
    fs::permissions(r.dir / "locked", fs::perms::owner_all);
}

TEST(AutomationController, EveryCallWhileAModalDialogIsOpenIsAnsweredBusy) {
    AutomationRig r;
    const std::string before = r.base();
    r.host.busy = true;
    // Every call that starts, stops, quits, logs a key or changes a setting must get Busy.
    const std::vector<std::function<AutomationReply()>> calls = {
        [&] { return r.c.StartRawRecording(5); },       [&] { return r.c.StartUnitRecording(5); },
        [&] { return r.c.StopRawRecording(); },         [&] { return r.c.StopUnitRecording(); },
        [&] { return r.c.Quit(); },                     [&] { return r.c.RecordKeyPress("a"); },
        [&] { return r.c.SetStoredDataDir(r.data.string()); }, [&] { return r.c.SetStoredDataFilePrefix("x"); },
        [&] { return r.c.SetRecordWithScript(0); },     [&] { return r.c.SetControlScriptName("s.bas"); }};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const AutomationReply reply = calls[i]();
        EXPECT_EQ(reply.kind, Kind::Busy) << i;
        EXPECT_EQ(reply.message, kProgramBusy) << i;
    }
    EXPECT_FALSE(r.control->Recording());
    EXPECT_EQ(r.base(), before);
    EXPECT_EQ(r.host.closes, 0);
    EXPECT_EQ(r.c.LastError(), kProgramBusy);
    // Reading is always allowed.
    EXPECT_EQ(r.c.State(), 1);
    r.host.busy = false;
    EXPECT_TRUE(r.c.StartRawRecording(5).started);
    r.c.StopRawRecording();
}

TEST(AutomationController, ACallArrivingInsideAnotherIsAnsweredBusy) {
    AutomationRig r;
    std::vector<AutomationReply> nested;
    // A start check runs inside the start: a client served from a loop run there would
    // change the trial being started.
    r.control->AddStartCheck([&](RecordingKind) -> std::optional<RecordingControl::StartRefusal> {
        nested.push_back(r.c.StartUnitRecording(5));
        nested.push_back(r.c.StopRawRecording());
        nested.push_back(r.c.RecordKeyPress("x"));
        return std::nullopt;
    });
    ASSERT_TRUE(r.c.StartRawRecording(5).started);
    ASSERT_EQ(nested.size(), 3u);
    for (const auto& n : nested) EXPECT_EQ(n.kind, Kind::Busy);
    EXPECT_EQ(r.control->Kind(), RecordingKind::Raw);
    r.c.StopRawRecording();
}

TEST(AutomationController, CallsWhileThePostProcessorRunsAreAnsweredBusy) {
    AutomationRig r;
    r.s().postProcess = 1;
    r.s().postProcessor = "sorter";
    r.s().postProcessorParams = "a b";
    std::vector<std::string> ran;
    std::vector<AutomationReply> during;
    // Receives the post-processor and its parameters, and calls the controller while it "runs".
    r.front.run = [&](const std::string& program, const std::vector<std::string>& args) {
        ran.push_back(program);
        ran.insert(ran.end(), args.begin(), args.end());
        during.push_back(r.c.StartUnitRecording(5));
        during.push_back(r.c.SetStoredDataFilePrefix("next"));
        return 0;
    };
    ASSERT_TRUE(r.c.StartRawRecording(1).started);
    r.runUntilIdle();
    // The parameters arrive as one argument, "a b", not split at the space.
    EXPECT_EQ(ran, (std::vector<std::string>{"sorter", "a b"}));
    ASSERT_EQ(during.size(), 2u);
    for (const auto& d : during) EXPECT_EQ(d.kind, Kind::Busy);
    // Once post-processing ends, the same prefix change is accepted.
    EXPECT_FALSE(r.control->PostProcessing());
    EXPECT_TRUE(r.c.SetStoredDataFilePrefix("next").ok());
}

TEST(AutomationController, KeysReachOnlyARunningTrialAndEscEndsIt) {
    AutomationRig r;
    // With no trial running, keys are accepted and logged nowhere.
    EXPECT_TRUE(r.c.RecordKeyPress("ignored").ok());  // no trial: nothing to log
    ASSERT_TRUE(r.c.SetStoredDataDir(r.data.string()).ok());
    ASSERT_TRUE(r.c.StartRawRecording(60).started);
    // Text longer than kMaxKeyChars is refused as a whole.
    EXPECT_EQ(r.c.RecordKeyPress(std::string(kMaxKeyChars + 1, 'k')).kind, Kind::InvalidArgs);
    EXPECT_EQ(r.c.RecordKeyPress("\xE2\x82\xAC").kind, Kind::InvalidArgs);  // the euro sign has no key code
    // The two UTF-8 bytes of e acute become one key with code 233.
    EXPECT_TRUE(r.c.RecordKeyPress("\xC3\xA9").ok());                      // e acute: code 233
    // ESC (0x1b) ends the trial, so the 'b' after it is not logged.
    EXPECT_TRUE(r.c.RecordKeyPress("a\x1b" "b").ok());
    EXPECT_FALSE(r.control->Recording());
    const std::string keys = readFile(r.data / "data.key");
    EXPECT_NE(keys.find("\r\n233\r\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("\r\n97\r\n"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("\r\n98\r\n"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("\r\n107\r\n"), std::string::npos) << "a refused text logs nothing";
}

TEST(AutomationController, QuitClosesOnlyAnIdleProgram) {
    AutomationRig r;
    ASSERT_TRUE(r.c.StartRawRecording(60).started);
    EXPECT_TRUE(r.c.Quit().ok());
    EXPECT_EQ(r.host.closes, 0);
    r.c.StopRawRecording();
    EXPECT_TRUE(r.c.Quit().ok());
    EXPECT_EQ(r.host.closes, 1);
}

// The check between the start and the stop finds no change, so each state is told once: 4, then 1.
TEST(AutomationController, StateChangesAreToldOnceEach) {
    AutomationRig r;
    std::vector<int> told;
    r.c.WatchState([&](int s) { told.push_back(s); });
    ASSERT_TRUE(r.c.StartUnitRecording(60).started);
    r.station->PumpPending();
    r.c.CheckState();
    r.c.StopUnitRecording();
    r.station->PumpPending();
    EXPECT_EQ(told, (std::vector<int>{4, 1}));
}

TEST(AutomationController, ScriptSettingsAreCheckedSavedAndRefuseStartsWithTheirReason) {
    AutomationRig r;
    // RecordWithScript takes only 0 or 1, and a script name with a newline is refused.
    EXPECT_EQ(r.c.SetRecordWithScript(2).kind, Kind::InvalidArgs);
    EXPECT_EQ(r.c.SetControlScriptName("a\nb").kind, Kind::InvalidArgs);
    const std::string script = (r.dir / "missing.bas").string();
    ASSERT_TRUE(r.c.SetControlScriptName(script).ok());
    ASSERT_TRUE(r.c.SetRecordWithScript(1).ok());
    EXPECT_EQ(r.c.RecordWithScript(), 1);
    EXPECT_EQ(r.c.ControlScriptName(), script);
    // Both script settings are saved to the user's last.set.
    const std::string last = readFile(r.user("last.set"));
    EXPECT_NE(last.find(script), std::string::npos);
    // A start refused for a missing script is still answered ok. started is false, the reason is
    // in LastError, and no box is shown.
    const AutomationReply reply = r.c.StartRawRecording(5);
    EXPECT_TRUE(reply.ok());
    EXPECT_FALSE(reply.started);
    EXPECT_EQ(r.c.LastError(), "Couldn't open specified script file");
    EXPECT_TRUE(r.prompt.shown.empty()) << "a silent start shows no box";
}

TEST(AutomationController, AStartWithoutAUnitAsksNobodyAndSaysWhy) {
    // With no unit, both hardware readings are 0 and a start fails without a prompt.
    StationFixture f(steppedSim(), true, false);
    FakeHost host(*f.station);
    AutomationController c(*f.station, host, "1");
    EXPECT_EQ(c.HardwareAvailable(), 0);
    EXPECT_EQ(c.HardwareInitialised(), 0);
    const AutomationReply reply = c.StartUnitRecording(10);
    EXPECT_TRUE(reply.ok());
    EXPECT_FALSE(reply.started);
    EXPECT_EQ(c.LastError(), "Couldn't initialise the hardware");
    EXPECT_TRUE(f.prompt.shown.empty()) << f.prompt.shown.front().text;
    // The window's prompt is back for what the user does next.
    f.station->prompt().message("c", "t", MsgIcon::Information, MsgButtons::Ok);
    EXPECT_EQ(f.prompt.shown.size(), 1u);
}

TEST(AutomationInput, KeyTextsCallersAndBusAddresses) {
    struct KeyCase {
        std::string text;
        std::optional<std::string> codes;
    };
    // Valid UTF-8 up to U+00FF becomes one byte per character, for example "\xC3\xA9" to 0xE9.
    // Overlong, cut-short, invalid and higher characters are refused, and so is text over
    // kMaxKeyChars.
    const std::vector<KeyCase> keys = {{"", ""},
                                       {"ab", "ab"},
                                       {"\xC3\xA9", "\xE9"},
                                       {"\xC2\x80", "\x80"},
                                       {"\xC1\xA1", std::nullopt},  // overlong 'a'
                                       {"\xC3", std::nullopt},      // cut short
                                       {"\xC3(", std::nullopt},
                                       {"\xFF", std::nullopt},
                                       {"\xE2\x82\xAC", std::nullopt},
                                       {std::string(kMaxKeyChars, 'z'), std::string(kMaxKeyChars, 'z')},
                                       {std::string(kMaxKeyChars + 1, 'z'), std::nullopt}};
    for (const auto& k : keys) EXPECT_EQ(KeyCodes(k.text), k.codes) << k.text;

    // The first argument must equal the second; 0 gets no exception.
    EXPECT_TRUE(AutomationController::CheckCaller(1000, 1000).ok());
    EXPECT_EQ(AutomationController::CheckCaller(0, 1000).kind, Kind::AccessDenied);
    EXPECT_EQ(AutomationController::CheckCaller(1001, 1000).kind, Kind::AccessDenied);

    struct BusCase {
        const char* address;
        bool local;
    };
    // Empty counts as local. In a ';'-separated list every address must be unix; any tcp,
    // nonce-tcp or autolaunch entry makes the whole address not local.
    const BusCase buses[] = {{"", true},
                             {"unix:path=/run/user/1000/bus", true},
                             {"unix:abstract=/tmp/dbus-x,guid=1;unix:path=/tmp/b", true},
                             {"tcp:host=localhost,port=1234", false},
                             {"unix:path=/tmp/b;tcp:host=10.0.0.1,port=1", false},
                             {"nonce-tcp:host=a,port=1", false},
                             {"autolaunch:", false}};
    for (const auto& b : buses) EXPECT_EQ(BusAddressIsLocal(b.address), b.local) << b.address;
}

}  // namespace
}  // namespace zorv::test
