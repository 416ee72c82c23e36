// The scope's commands on the simulated unit: keys and clicks to exact words (and none at
// the limits), the change step's one-channel-per-slot rule, edits of several channels at
// once, what a raw recording refuses, and one save per action.
#include "device/channel_program.h"
#include "hardware/unit_rig.h"
#include "scope/scope_controller.h"
#include "settings/stim_settings.h"
#include "support/scripted_stimulator.h"
#include "support/station_fixture.h"

#include <deque>

namespace zorv {
namespace {

using test::StationFixture;

struct ScriptedWindow final : ScopeWindowPort {
    test::ScriptedStimulatorFront stimulator;
    std::optional<FilterSetupFields> filterAnswer;
    std::optional<std::vector<BusChange>> referenceAnswer;
    std::deque<std::optional<std::string>> answers;
    std::deque<int> choices;
    std::deque<std::string> picks;  // chosen by their text, before `choices`
    std::vector<std::string> asked;
    std::vector<MenuModel> menus;
    int closed = 0, aborted = 0, dumps = 0;
    // Records each instruction, even when the queue is empty, so a test can check afterwards that
    // nothing was asked; an empty queue answers nullopt.
    std::optional<std::string> Ask(const std::string& instruction) override {
        asked.push_back(instruction);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    // The two position arguments are ignored. `picks` is consulted before `choices`; a picked text
    // that no entry carries fails the test and answers kMenuCancel, as does an empty `choices`
    // queue.
    int Menu(const MenuModel& menu, int, int) override {
        menus.push_back(menu);
        if (!picks.empty()) {
            const std::string text = picks.front();
            picks.pop_front();
            for (const auto& e : menu)
                if (e.text == text) return e.id;
            ADD_FAILURE() << "no menu entry " << text;
            return kMenuCancel;
        }
        if (choices.empty()) return kMenuCancel;
        const int id = choices.front();
        choices.pop_front();
        return id;
    }
    // The same preset answer is returned on every call, because nothing is consumed, unlike
    // `answers`.
    std::optional<FilterSetupFields> FilterDialog(const std::string&, const FilterSetupFields&) override {
        return filterAnswer;
    }
    std::optional<std::vector<BusChange>> ReferenceDialog(ReferenceHalf) override { return referenceAnswer; }
    void SaveDump(bool) override { ++dumps; }
    void ShowHelp(int) override {}
    void CloseScope() override { ++closed; }
    void AbortRecording() override { ++aborted; }
    StimulatorFrontEnd& StimulatorWindows() override { return stimulator; }
};

// Fixture with the station brought up and a single-unit scope initialised on the stepped simulator
// by default. The device log is cleared only after Init, so the words Init sends never reach
// words().
struct Scope : StationFixture {
    ScriptedWindow window;
    std::unique_ptr<ScopeController> scope;
    explicit Scope(const sim::SimConfig& cfg = test::steppedSim()) : StationFixture(cfg) {
        EXPECT_TRUE(bringUp());
        scope = std::make_unique<ScopeController>(*station, window);
        scope->Init(ScopeKind::SingleUnit, false);
        device.clearLog();
    }
    // (target, word) of the words sent since the log was cleared.
    std::vector<std::pair<int, std::uint32_t>> words() {
        std::vector<std::pair<int, std::uint32_t>> out;
        // Only outgoing requests of code 0xB5 with exactly four data bytes count; the four bytes
        // are read little-endian and paired with the selected target.
        for (const auto& r : device.requestLog())
            if (r.request == 0xB5 && !r.in && r.data.size() == 4) out.emplace_back(r.selected, test::le32(r.data.data()));
        return out;
    }
    void key(ScopeKey k, bool shift = false) {
        ScopeKeyPress p;
        p.key = k;
        p.shift = shift;
        scope->KeyDown(p);
    }
    void letter(char c, bool shift = false, bool ctrl = false) {
        ScopeKeyPress p;
        p.key = ScopeKey::Letter;
        p.letter = c;
        p.shift = shift;
        p.ctrl = ctrl;
        scope->KeyDown(p);
    }
    std::string lastSetPath() { return station->settings().ctx.locations.LastSetupPath(); }
    // Presses the left button at the zone's centre by integer division, e.g. left 100 and right
    // 141 press at x 120.
    void click(int zone) {
        const HotZone& z = scope->zones()[static_cast<std::size_t>(zone)];
        scope->MouseDown(ScopeButton::Left, false, (z.left + z.right) / 2, (z.top + z.bottom) / 2);
    }
    // Keeps only command events the simulated stimulator took, in log order, so `.back()` is the
    // latest accepted command.
    std::vector<std::uint16_t> stimulatorCommands() {
        std::vector<std::uint16_t> out;
        for (const auto& e : device.stimulatorLog())
            if (e.kind == sim::StimulatorEvent::Kind::Command && e.taken) out.push_back(e.code);
        return out;
    }
};

TEST(ScopeCommands, KeysSendExactWordsAndNoneAtTheLimits) {
    Scope f;
    auto& s = f.s();
    // Each case sets its starting state, that state is flushed and the log cleared, and then the
    // action's words must match exactly; an empty list means the action must send nothing. The
    // threshold words carry the level in their low 16 bits, so -32256 goes through uint16_t to its
    // two's-complement pattern.
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> act;
        std::vector<std::pair<int, std::uint32_t>> words;
    } cases[] = {
        {"longer time base", [&] { s.sweeprate = 5; }, [&] { f.key(ScopeKey::Right); }, {{0, 0x8000000A}}},
        {"shorter at the minimum: nothing", [&] { s.sweeprate = 1; }, [&] { f.key(ScopeKey::Left); }, {}},
        {"threshold up", [&] { s.threshold = 0; }, [&] { f.key(ScopeKey::PageUp); }, {{17, 0x80080100}}},
        {"threshold up at the limit: nothing", [&] { s.threshold = 32256; }, [&] { f.key(ScopeKey::PageUp); }, {}},
        {"threshold down to the limit", [&] { s.threshold = -32200; }, [&] { f.key(ScopeKey::PageDown); },
         {{17, 0x80080000u | static_cast<std::uint16_t>(-32256)}}},
        {"signal trigger", [] {}, [&] { f.key(ScopeKey::Insert); }, {{17, 0x800B0001}}},
        {"falling slope", [&] { s.trig_slope = 1; }, [&] { f.letter('S'); }, {{17, 0x800B0011}}},
        {"free-running", [] {}, [&] { f.key(ScopeKey::Delete); }, {{17, 0x800B0010}}},
        {"trigger point 7", [&] { f.window.answers = {"7"}; }, [&] { f.letter('P'); }, {{17, 0x801A0007}}},
        {"trigger point: hex refused", [&] { f.window.answers = {"0x8"}; }, [&] { f.letter('P'); }, {}},
        {"trigger point: out of range", [&] { f.window.answers = {"10"}; }, [&] { f.letter('P'); }, {}},
        {"frozen: no word", [] {}, [&] { f.key(ScopeKey::Space); }, {}},
    };
    for (const auto& c : cases) {
        c.before();
        f.scope->ProcessChange();  // what `before` changed is sent first
        // Cleared after the flush, so what a case's `before` caused is never counted against its
        // action.
        f.device.clearLog();
        c.act();
        EXPECT_EQ(f.words(), c.words) << c.what;
    }
}

TEST(ScopeCommands, AChannelShowsInOneSlotAtMost) {
    Scope f;
    auto& s = f.s();
    ASSERT_EQ(s.chan_group, 1);
    // The channel already shown in slot 3 is asked for again in slot 0; the answer is 1-based,
    // hence other + 1.
    const int other = s.slot_chan[3];
    ASSERT_GE(other, 0);
    s.selected_slot = 0;
    f.scope->ProcessChange();
    f.window.answers = {std::to_string(other + 1)};
    f.letter('C');
    EXPECT_EQ(s.slot_chan[0], other);
    EXPECT_EQ(s.slot_chan[3], -1);
    EXPECT_EQ(s.groups[1][3], -1);
    EXPECT_EQ(s.groups[1][0], other);
    // The unit is told the slots: slot 0 shows the channel, slot 3 nothing.
    const auto w = f.words();
    // The expected words carry the channel's position in the unit's channel program, not its
    // number; slot 3, now empty, gets a word with a low byte of zero.
    const int pos = f.unit().Channels().position(other);
    EXPECT_NE(std::find(w.begin(), w.end(), std::pair<int, std::uint32_t>{17, 0x800A0000u | static_cast<std::uint32_t>(pos)}), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), std::pair<int, std::uint32_t>{17, 0x800A0300u}), w.end());
}

TEST(ScopeCommands, SeveralSelectedChannelsTakeOneEditAndOneSave) {
    Scope f;
    auto& s = f.s();
    // Selecting every shown channel means the following G edit goes to all of them at once.
    f.letter('A', false, true);  // Ctrl+A
    ASSERT_TRUE(f.scope->multiSelection());
    // The last setup file is deleted so that its reappearance proves the edit saved.
    std::filesystem::remove(f.lastSetPath());
    f.device.clearLog();
    // 25050 is entered, but every shown channel ends with a gain of 25000.
    f.window.answers = {"25050"};
    f.letter('G');
    int gainWords = 0;
    // One gain word (top half 0x800C) per shown channel means each selected channel was sent once.
    for (const auto& [target, w] : f.words()) gainWords += (w >> 16) == 0x800C;
    int shown = 0;
    for (int c : s.slot_chan)
        if (c >= 0) {
            ++shown;
            EXPECT_EQ(s.gain_ch[static_cast<std::size_t>(c)], 25000u) << c;
        }
    ASSERT_GT(shown, 1);
    EXPECT_EQ(gainWords, shown);
    EXPECT_TRUE(std::filesystem::exists(f.lastSetPath()));
    // Nothing changed: nothing saved.
    std::filesystem::remove(f.lastSetPath());
    // Space with nothing changed must not write the setup file.
    f.key(ScopeKey::Space);
    EXPECT_FALSE(std::filesystem::exists(f.lastSetPath()));
}

TEST(ScopeCommands, ARawRecordingRefusesTheIdleCommands) {
    Scope f;
    // While raw recording, G, C and H must neither ask anything nor dump, even though answers are
    // queued.
    f.scope->SetRawRecording(true);
    f.window.answers = {"5000", "5000"};
    f.letter('G');
    f.letter('C');
    f.letter('H');
    EXPECT_TRUE(f.window.asked.empty());
    EXPECT_EQ(f.window.dumps, 0);
    // Escape asks the window to abort the recording rather than close the scope.
    f.key(ScopeKey::Escape);
    EXPECT_EQ(f.window.aborted, 1);
    EXPECT_EQ(f.window.closed, 0);
    // The main menu's first entry asks the recording to stop, too.
    f.window.choices = {200};
    // A left click at (20, 735) opens the main menu; the scripted choice 200 is returned as the
    // picked id.
    f.scope->MouseDown(ScopeButton::Left, false, 20, 735);
    EXPECT_EQ(f.window.menus.back().front().text, "ABORT RECORDING");
    EXPECT_EQ(f.window.aborted, 2);
    f.scope->SetRawRecording(false);
    // Once raw mode is off, the same Escape closes the scope instead.
    f.key(ScopeKey::Escape);
    EXPECT_EQ(f.window.closed, 1);
}

TEST(ScopeCommands, ExternalInputLineNumbers) {
    Scope f;
    auto& s = f.s();
    f.letter('I');
    ASSERT_EQ(f.scope->source(), TriggerSource::ExternalInput);
    struct Case {
        int n, port, bit;
    } cases[] = {{1, 4, 0}, {8, 4, 7}, {9, 5, 0}, {16, 5, 7}};
    for (const auto& c : cases) {
        f.window.answers = {std::to_string(c.n)};
        f.window.choices = {104};  // SET TRIGGER CHANNEL
        f.scope->MouseDown(ScopeButton::Left, false, 360, 750);
        EXPECT_EQ(s.extin_port, c.port) << c.n;
        EXPECT_EQ(s.extin_bit, c.bit) << c.n;
        EXPECT_EQ(8 * s.extin_port + s.extin_bit - 31, c.n);
    }
}

TEST(ScopeCommands, TheDialogsReachTheUnitsSignalChain) {
    // Full variant with limited referencing, so the dialogs have a crosspoint and a filter chain
    // to reach.
    Scope f(test::steppedSim(sim::Variant::Full, sim::Referencing::Limited));
    auto& s = f.s();
    s.selected_slot = 0;
    f.scope->ProcessChange();
    const int c = s.slot_chan[0];
    ASSERT_GE(c, 0);
    // The filter menu's own design: a 500 Hz Chebyshev lowpass in the dialog.
    FilterSetupFields lowpass;
    lowpass.response = 0;
    lowpass.kind = 1;
    lowpass.frequency1 = "500";
    lowpass.ripple = "0.1";
    lowpass.dcBlock = true;
    f.window.filterAnswer = lowpass;
    f.window.choices = {static_cast<int>(FilterChoice::Custom)};
    f.scope->MouseDown(ScopeButton::Left, false, 900, 735);  // the Filter field
    // A custom design is stored as filter code 5 for the channel.
    EXPECT_EQ(s.filter_ch[static_cast<std::size_t>(c)], 5);
    const CoefficientSet want = BuildCoefficientSet({0, 1, 500, 0, 0.1, f.ctx().dspSampleRate, 6});
    const auto unitFilter = f.device.channelState(c).filter;
    // Each of the 12 coefficients, and the gain, must equal the host-built set narrowed to float,
    // so the unit got the dialog's design exactly.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(unitFilter.c[i], static_cast<float>(want.c[i])) << i;
    EXPECT_EQ(unitFilter.gain, static_cast<float>(want.gain));

    // The reference dialog from the reference menu: bus 1 fed by input 5 (chip 0, column 7, line 9).
    f.window.referenceAnswer = std::vector<BusChange>{{1, 5}};
    f.window.choices = {kSetReferences};
    f.scope->MouseDown(ScopeButton::Left, false, 600, 755);  // the Ref field
    EXPECT_EQ(s.ref[1], 5);
    EXPECT_TRUE(f.device.crosspoint(48).closed(0, 7, 9));
}

TEST(ScopeCommands, TheStimulatorFromTheStatusBar) {
    Scope f;
    StimulatorController& stim = f.unit().stimulator();
    f.window.picks = {"STIMULATOR"};
    // Zone 13 opens the trigger menu; picking STIMULATOR makes the stimulator the scope's source.
    f.click(13);
    ASSERT_EQ(f.scope->source(), TriggerSource::Stimulator);

    // A single pulse runs out by itself; the idle check then stops the stimulator.
    f.window.picks = {"GENERATE SINGLE PULSE"};
    f.click(16);
    EXPECT_TRUE(stim.Running());
    EXPECT_TRUE(f.scope->Shown().stimulatorRunning);
    // A single pulse leaves 133 as the last accepted command; after 5 ms the idle check stops the
    // stimulator, and 132 is sent.
    EXPECT_EQ(f.stimulatorCommands().back(), 133);
    f.device.elapse(std::chrono::milliseconds(5));
    f.scope->StimulatorIdleCheck();
    EXPECT_FALSE(stim.Running());
    EXPECT_EQ(f.stimulatorCommands().back(), 132);

    // An endless pattern is left to run until OFF; a new trigger level loads it again at once.
    StimPattern tenHz;
    tenHz.pperiod = 100000;
    ASSERT_EQ(stim.StartPattern(tenHz, StimOptionsOf(f.s()), 0), StimResult::Done);
    f.device.elapse(std::chrono::milliseconds(50));
    // A running endless pattern survives the idle check.
    f.scope->StimulatorIdleCheck();
    EXPECT_TRUE(stim.Running());
    // The command count before the pick marks where the reload starts: 132 first, 128 last.
    const auto before = f.stimulatorCommands().size();
    f.window.picks = {"TRIGGER ON START OF PULSES"};
    f.click(16);
    EXPECT_EQ(f.s().scopestimtrig, 0);
    const auto restart = f.stimulatorCommands();
    ASSERT_GT(restart.size(), before);
    EXPECT_EQ(restart[before], 132);
    EXPECT_EQ(restart.back(), 128);
    // Zone 24 is OFF, which sends 132 and stops the pattern.
    f.click(24);  // OFF
    EXPECT_FALSE(stim.Running());
    EXPECT_EQ(f.stimulatorCommands().back(), 132);

    // ON shows the active pattern's description; only OK starts it, after the start delay.
    f.window.stimulator.otherwise = false;
    // With `otherwise` false, the first ON only describes the active pattern and leaves it
    // stopped.
    f.click(15);
    ASSERT_EQ(f.window.stimulator.described.size(), 1u);
    EXPECT_EQ(f.window.stimulator.described[0], "One 100 us pulse every 30.0 s.");
    EXPECT_FALSE(stim.Running());
    // The queued true confirms the second ON, which starts the pattern.
    f.window.stimulator.answers = {true};
    f.click(15);
    EXPECT_TRUE(stim.Running());
    const auto log = f.device.stimulatorLog();
    // Searched from the newest entry, so the delay found is the one this start sent.
    const auto delay = std::find_if(log.rbegin(), log.rend(), [](const auto& e) { return e.code == 7; });
    ASSERT_NE(delay, log.rend());
    EXPECT_EQ(delay->value, 200000u);  // stim_start_delay 1 s in 5 us ticks
    f.click(25);  // SET
    // Zone 25 opens the pattern dialog and nothing else.
    EXPECT_EQ(f.window.stimulator.dialogs, std::vector<std::string>{"patterns"});
}

TEST(ScopeCommands, TheUnitsScopeTriggersOnTheStimulatorsPulses) {
    // A sweep starts only where the stimulator fires: none while it is idle.
    Scope f(test::fastSim());
    f.window.picks = {"STIMULATOR"};
    f.click(13);
    // Streaming is switched on by hand, since no window runs here to start the scope stream.
    f.unit().registers().SetRegister(kTargetMaster, reg::Streaming, 1);  // the scope stream, as the window starts it
    ScopeWords& words = f.unit().scope();
    // Polls FrameReady up to `polls` times and reports whether any poll saw a frame.
    auto frameWithin = [&](int polls) {
        for (int i = 0; i < polls; ++i)
            if (words.FrameReady()) return true;
        return false;
    };
    // With the stimulator idle, three polls give no frame; after the pattern starts, three polls
    // do.
    EXPECT_FALSE(frameWithin(3));
    StimPattern fiveHz;
    fiveHz.pperiod = 200000;
    ASSERT_EQ(f.unit().stimulator().StartPattern(fiveHz, StimOptionsOf(f.s()), 0), StimResult::Done);
    EXPECT_TRUE(frameWithin(3));
}

}  // namespace
}  // namespace zorv
