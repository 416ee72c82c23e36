// The station's seams: events of every recording path, commands from other threads, and
// settings that reach a unit that is up.
#include "companions/last_trial.h"
#include "companions/logging_tracker.h"
#include "platform/settings_store.h"
#include "hardware/unit_rig.h"
#include "hardware/unit_requests.h"
#include "support/station_fixture.h"

#include <thread>

namespace zorv::test {
namespace {

// Counts what a subscriber sees of the recording events.
struct EndCounter {
    explicit EndCounter(EventBus& bus)
        : started(bus.Subscribe<RecordingStarted>([this](const RecordingStarted&) { ++starts; })),
          ended(bus.Subscribe<RecordingEnded>([this](const RecordingEnded& e) {
              ++ends;
              problems.push_back(e.problem);
          })) {}
    int starts = 0;
    int ends = 0;
    std::vector<std::string> problems;
    // The counters are declared before the subscriptions, so they exist before either handler is
    // registered. Members are destroyed in reverse order, so the subscriptions go before the
    // counters they write to.
    EventBus::Subscription started, ended;
};

TEST(Station, OneRecordingEndedPerTrialOnEveryPath) {
    // The trial either runs out its time, is ended by Esc, runs as a series of three automatic
    // trials or is ended by station shutdown, and each path must publish one start and one end per
    // trial.
    enum class Path { End, Abort, Series, Shutdown };
    for (Path path : {Path::End, Path::Abort, Path::Series, Path::Shutdown}) {
        RecordingRig r;
        EndCounter seen(r.station->events());
        r.s().defaultTime = 1;
        int trials = 1;
        if (path == Path::Series) {
            r.s().autoTrial = 1;
            r.s().numTrials = 3;
            trials = 3;
        }
        r.control->StartRawRecordingClick();
        ASSERT_TRUE(r.control->Recording());
        if (path == Path::Abort) {
            r.s().defaultTime = 60;
            r.control->KeyPressed(27);
        } else if (path == Path::Shutdown) {
            r.station->Shutdown();
        }
        // runUntilIdle drives the trial or trials to their end before the counts are read.
        r.runUntilIdle();
        EXPECT_EQ(seen.starts, trials) << static_cast<int>(path);
        EXPECT_EQ(seen.ends, trials) << static_cast<int>(path);
        // Notices that come after the end find nothing more to end.
        r.station->PumpPending();
        EXPECT_EQ(seen.ends, trials) << static_cast<int>(path);
    }
}

TEST(Station, CommandsFromOtherThreadsRunOnTheMainThreadInOrder) {
    StationFixture f;
    const auto main = std::this_thread::get_id();
    std::vector<int> order;
    std::vector<std::thread::id> where;
    // The worker only posts. order and where are written by the handlers, which the checks below
    // require to run on the main thread.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            f.station->commands().Post([&, i] {
                order.push_back(i);
                where.push_back(std::this_thread::get_id());
            });
    });
    worker.join();
    // Pump is called with a 1 ms bound until it returns false; the worker has joined, so all 100
    // commands are queued before the first call.
    while (f.station->Pump(std::chrono::milliseconds(1))) {
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (auto id : where) EXPECT_EQ(id, main);
}

TEST(Station, ASetupOpenedWhileTheUnitRunsReachesTheUnit) {
    StationFixture f;
    ASSERT_TRUE(f.bringUp());
    // The file differs from the settings in force in one gain and one filter.
    SystemSetup& s = f.s();
    // Gain 20000 and filter 3 go into the file, then the settings in force and the unit are set
    // back to 10000 and 2.
    s.gain_ch[9] = 20000;
    s.filter_ch[9] = 3;
    writeFile(f.user("other.set"), f.save());
    s.gain_ch[9] = 10000;
    s.filter_ch[9] = 2;
    f.unit().programmer().ProgramAll();

    std::vector<std::string> loaded;
    auto sub = f.station->events().Subscribe<SetupLoaded>([&](const SetupLoaded& e) { loaded.push_back(e.path); });
    f.device.clearLog();
    // Answers the open dialog with that file.
    f.prompt.files.push_back(f.user("other.set"));
    ASSERT_TRUE(f.station->OpenSystemSetup().loaded);
    EXPECT_EQ(loaded, std::vector<std::string>{f.user("other.set")});
    EXPECT_EQ(f.device.channelGain(9), 20000);

    // Only words sent to channel 9's slot count, each compared against the exact gain and filter
    // words built from the file's values.
    const int slot = f.unit().Channels().slot(9), local = f.unit().Channels().local(9);
    bool gainWord = false, filterWord = false;
    for (const auto& r : f.device.requestLog()) {
        if (r.request != 0xB5 || r.in || r.data.size() != 4 || r.selected != slot) continue;
        const std::uint32_t w = le32(r.data.data());
        gainWord |= w == SetRegister(reg::Gain, GainValue(local, 20000));
        filterWord |= w == SetRegister(reg::Filter, FilterValue(local, s.filtdcblock_ch[9], 3));
    }
    EXPECT_TRUE(gainWord);
    EXPECT_TRUE(filterWord);
}

TEST(Station, ApplyEntriesSendOnlyWhenTheUnitIsUpAndAlwaysAnnounce) {
    StationFixture f;
    std::vector<SettingGroup> changed;
    auto sub = f.station->events().Subscribe<SettingGroupChanged>([&](const SettingGroupChanged& e) {
        if (e.group == SettingGroup::Gains) changed.push_back(e.group);
    });
    f.s().gain_ch[3] = 30000;
    f.station->Apply(SettingGroup::Gains, 3);  // no unit yet: nothing to send, but windows redraw
    EXPECT_TRUE(f.device.requestLog().empty());
    ASSERT_TRUE(f.bringUp());  // reloads the last setup
    // Bring-up reloads the last setup, so the gain is set again before the second apply.
    f.s().gain_ch[3] = 30000;
    f.station->Apply(SettingGroup::Gains, 3);
    EXPECT_EQ(f.device.channelGain(3), 30000);
    // The subscriber keeps only Gains, so the two entries are one announcement per apply.
    EXPECT_EQ(changed, (std::vector<SettingGroup>{SettingGroup::Gains, SettingGroup::Gains}));
}

TEST(Station, ConversionsReadTheStreamAsTheUnitThatIsUpLaysItOut) {
    struct Case {
        sim::Variant variant;
        sim::TrackerKind tracker;
        bool reduced;
        bool aspect;
    } cases[] = {
        {sim::Variant::Full, sim::TrackerKind::TwoSpot31, false, true},
        {sim::Variant::Reduced, sim::TrackerKind::TwoSpot32, true, false},  // the board that needs no stretch
    };
    // Each case pairs a variant and tracker with the aspect correction and channel layout that the
    // conversion request must carry.
    for (const auto& c : cases) {
        auto cfg = steppedSim(c.variant);
        cfg.tracker = c.tracker;
        StationFixture f(cfg);
        ASSERT_TRUE(f.bringUp());
        const ConversionRequest rq = f.station->RequestFor(f.user("a"), f.user("b.set"));
        EXPECT_EQ(rq.aspectCorrection, c.aspect);
        // The expected layout is the 64-channel map for the case's variant.
        const ChannelPositionTable expected = ChannelMap::For(false, c.reduced).positions;
        for (int ch = 0; ch < 64; ++ch)
            EXPECT_EQ(rq.positions.position(ChannelMode::Channels64, ch), expected.position(ChannelMode::Channels64, ch))
                << ch;
    }
    // The reduced variant really lays its channels out differently.
    EXPECT_NE(ChannelMap::For(false, true).positions.position(ChannelMode::Channels64, 0),
              ChannelMap::For(false, false).positions.position(ChannelMode::Channels64, 0));
}

TEST(Station, AFailureInTheArrivalHandlerIsShownAndTheProgramGoesOn) {
    StationFixture f;
    // The handler throws. OpenUnit and the two pumps deliver the arrival, and the exception's text
    // must reach the prompt with caption zorvUSB while the test carries on.
    f.unit().usb().OnUSBArrival = [] { throw std::runtime_error("The firmware file is damaged."); };
    f.station->OpenUnit();
    f.station->PumpPending();
    f.unit().PumpNotices();
    ASSERT_FALSE(f.prompt.shown.empty());
    EXPECT_EQ(f.prompt.shown.back().caption, "zorvUSB");
    EXPECT_EQ(f.prompt.shown.back().text, "The firmware file is damaged.");
}

TEST(Station, TheUnitTriggersOnTheTriggerSlotsChannelAndGetsItBackAfterATrial) {
    RecordingRig r;  // brought up: the preamplifier probe left the trigger on its test channel
    auto registerOf = [&](int channel) {
        // registerValue(17, 0x02) holds 0x1000 plus the channel's position, or 0 for no channel.
        return channel < 0 ? 0u : 0x1000u + r.unit().Channels().position(channel);
    };
    const int slotChannel = TriggerSlotChannel(r.s());
    ASSERT_GE(slotChannel, 0);
    EXPECT_EQ(r.station->TriggerChannel(), slotChannel);
    // At bring-up the unit's trigger register already points at the trigger slot's channel.
    EXPECT_EQ(r.device.registerValue(17, 0x02), registerOf(slotChannel));

    // A click in the unit window picks channel 9 during the trial; the end sends the old one again.
    r.s().defaultTime = 1;
    r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?"
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.station->SetTriggerChannel(9);
    EXPECT_EQ(r.device.registerValue(17, 0x02), registerOf(9));
    r.runUntilIdle();
    EXPECT_EQ(r.station->TriggerChannel(), slotChannel);
    EXPECT_EQ(r.device.registerValue(17, 0x02), registerOf(slotChannel));
    EXPECT_EQ(r.s().trigger_chan, 0);  // the slot setting was never touched
}

TEST(Station, ASavedDatasetIsHandedToTheAnalysisProgramAndARawCopyIsNot) {
    RecordingRig r;
    // A folder holding a mosk file is registered as the analysis folder. After a saved unit trial,
    // its folder and base name go to last.txt, one per line, and lasttrial holds the path without
    // the extension.
    const auto analysis = r.dir / "mosk";
    std::filesystem::create_directories(analysis);
    writeFile(analysis / "mosk", "#!/bin/sh\n");
    r.settings->store.RegistryWriteText(kParametersKey, kAnalysisFolderValue, analysis.string());
    r.s().defaultTime = 1;
    // Answers the save dialog with rat3/trial12.set; the folder is created next.
    r.front.scripted.files = {r.user("rat3/trial12.set")};
    std::filesystem::create_directories(r.dir / "user" / "rat3");
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    ASSERT_TRUE(std::filesystem::exists(r.user("rat3/trial12.set")));
    EXPECT_EQ(r.settings->store.RegistryReadText(kParametersKey, "lasttrial").value_or(""), r.user("rat3/trial12"));
    EXPECT_EQ(readFile(analysis / "last.txt"), (r.dir / "user" / "rat3").string() + "\ntrial12\n");

    // A raw trial kept as raw data is no dataset for the analysis program.
    r.front.scripted.files = {r.user("rawcopy.bin")};
    r.control->StartRawRecording(false);
    r.runUntilIdle();
    ASSERT_TRUE(std::filesystem::exists(r.user("rawcopy.bin")));
    // A raw copy leaves lasttrial at the unit dataset saved before.
    EXPECT_EQ(r.settings->store.RegistryReadText(kParametersKey, "lasttrial").value_or(""), r.user("rat3/trial12"));
}

TEST(Station, TrialsRecordVideoThroughTheCompanionWhenAskedTo) {
    RecordingRig r;
    TrackerScript script;
    LoggingConnector connector(script);
    r.station->AttachCompanions(&connector);
    r.s().defaultTime = 1;
    r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?"

    // Without the option nothing is asked of the companion.
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    EXPECT_TRUE(script.calls.empty());
    // Clears what the first trial showed, so the count below covers the second trial alone.
    r.front.scripted.shown.clear();

    r.s().recordVideo = 1;
    const std::string base = r.settings->locations.DatasetBase;
    r.front.scripted.answers.push_back(MsgResult::Ok);  // lose the first trial's data
    r.front.scripted.answers.push_back(MsgResult::Ok);  // the set-up reminder
    r.front.scripted.answers.push_back(MsgResult::No);  // "Save data?"
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    // The frame rate is set to 5 for recording and back to 25 afterwards. The video file is
    // DatasetBase plus .avi, set before recording and again before saving.
    const std::vector<std::string> want = {"Version", "Geometry", "PrepareRecording", "FrameRate",
                                           "SetFrameRate 5.000000", "SetVideoFile " + base + ".avi",
                                           "StartRecording", "StopRecording", "SetFrameRate 25.000000",
                                           "FinishRecording", "SetVideoFile " + base + ".avi", "SaveVideo"};
    EXPECT_EQ(script.calls, want);
    EXPECT_EQ(r.s().xmax, 640);
    ASSERT_EQ(r.front.scripted.shown.size(), 3u);
    EXPECT_EQ(r.front.scripted.shown[1].text, kCompanionReminder);

    // A silent start goes on without a companion and says why there is no video.
    r.station->AttachCompanions(nullptr);
    connector.reachable = false;
    r.station->AttachCompanions(&connector);
    ASSERT_TRUE(r.control->StartSilently(RecordingKind::Units, 1));
    // The silent start still succeeds, and LastStartError names the companion it could not reach.
    EXPECT_EQ(r.control->LastStartError(), "Couldn't connect to zorvTrack");
    r.runUntilIdle();
    // The station is given the connector's address, and the connector is destroyed before the rig,
    // so it is detached before the test ends.
    r.station->AttachCompanions(nullptr);
}

TEST(Station, TheRawViewerFollowsARawTrialWhenAskedTo) {
    RecordingRig r;
    TrackerScript script;
    script.viewerReachable = true;
    LoggingConnector connector(script);
    r.station->AttachCompanions(&connector);
    r.s().defaultTime = 1;
    r.s().RawScope = 1;
    r.s().RawScopeMode = 1;
    r.front.scripted.answers = {MsgResult::No, MsgResult::Ok, MsgResult::No};  // never save; lose the data
    const std::string file = r.settings->locations.RawFileName;
    ASSERT_TRUE(r.control->StartRawRecording(false));
    r.runUntilIdle();
    r.station->LiveView()->Flush();
    // A raw trial in viewer mode 1 opens the viewer live on the raw file and ends it afterwards.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"OpenLive " + file, "EndLive"}));
    EXPECT_FALSE(r.station->LiveView()->Live());

    // Unit trials, and raw trials in the other viewer mode, leave the viewer alone.
    script.calls.clear();
    ASSERT_TRUE(r.control->StartUnitRecording(false));
    r.runUntilIdle();
    r.s().RawScopeMode = 0;
    ASSERT_TRUE(r.control->StartRawRecording(false));
    r.runUntilIdle();
    r.station->LiveView()->Flush();
    EXPECT_TRUE(script.calls.empty());
    // Detached before the local connector is destroyed.
    r.station->AttachCompanions(nullptr);
}

TEST(EventBus, HandlersMayUnsubscribeDuringARoundAndOutliveTheBus) {
    EventBus::Subscription late;
    {
        EventBus bus;
        int a = 0, b = 0;
        EventBus::Subscription second;
        // second is declared before first and is reset from inside first's handler, which runs
        // first in the round.
        auto first = bus.Subscribe<UnitRemoved>([&](const UnitRemoved&) {
            ++a;
            second.Reset();  // the one after this in the round
        });
        second = bus.Subscribe<UnitRemoved>([&](const UnitRemoved&) { ++b; });
        bus.Publish(UnitRemoved{});
        EXPECT_EQ(a, 1);
        // The second handler, reset mid-round, must not run for the event already being published.
        EXPECT_EQ(b, 0);
        // This subscription is kept outside the block, so it outlives the bus it came from.
        late = bus.Subscribe<UnitArrived>([](const UnitArrived&) {});
    }
    late.Reset();  // the bus is gone: nothing to do, nothing touched
}

}  // namespace
}  // namespace zorv::test
