// The "&Stimulator" menu's commands on a station over the simulated unit, with the
// description and the dialogs answered by the test.
#include "station/stimulator_commands.h"
#include "stim/stim_pattern.h"
#include "support/scripted_stimulator.h"
#include "support/station_fixture.h"


namespace zorv::test {
namespace {

using sim::StimulatorEvent;

// Each rig owns a brought-up station on a stepped simulator, a scripted stimulator front that
// records what it describes and which dialogs it opens, and the commands object. Members are
// initialised in declaration order, so `commands` is built after `f` and `front`, which it takes
// by reference.
struct CommandsRig {
    explicit CommandsRig(sim::Variant variant = sim::Variant::Full) : f(steppedSim(variant)) {
        EXPECT_TRUE(f.bringUp());
    }
    StationFixture f;
    ScriptedStimulatorFront front;
    StimulatorCommands commands{*f.station, front};
    Unit& unit() { return f.unit(); }
    // Counts every request the device has logged, not only stimulator ones; tests take it before
    // and after a command to show that nothing reached the unit.
    std::size_t requests() const { return f.device.requestLog().size(); }
    // The commands the unit's stimulator was sent since `from`.
    std::vector<StimulatorEvent> commandsSince(std::size_t from) const {
        std::vector<StimulatorEvent> out;
        const auto log = f.device.stimulatorLog();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == StimulatorEvent::Kind::Command) out.push_back(log[i]);
        return out;
    }
};

TEST(StimulatorCommands, TheMenuInItsOrderWithTheOptionsMark) {
    CommandsRig r;
    struct Item {
        MenuEntry::Kind kind;
        const char* text;
        const char* name;
    } expected[] = {
        {MenuEntry::Kind::Action, "S&tart pattern", "StartStimulator"},
        {MenuEntry::Kind::Action, "St&op pattern", "StopStimulator"},
        {MenuEntry::Kind::Action, "St&art protocol when recording starts", "Runprotocolduringrecording1"},
        {MenuEntry::Kind::Separator, "", ""},
        {MenuEntry::Kind::Action, "&Setup...", "SetupStimulator"},
        {MenuEntry::Kind::Action, "&Patterns...", "StimulatorPatterns"},
        {MenuEntry::Kind::Action, "P&rotocols...", "StimulatorProtocols"},
    };
    const MenuModel menu = r.commands.Menu();
    ASSERT_EQ(menu.size(), std::size(expected));
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].kind, expected[i].kind) << i;
        EXPECT_EQ(menu[i].text, expected[i].text) << i;
        EXPECT_EQ(menu[i].name, expected[i].name) << i;
        // Only the third entry, the option, can carry a check mark.
        EXPECT_EQ(menu[i].checkable, i == 2) << i;
    }
    EXPECT_FALSE(menu[2].checked);

    // The option follows the setup and is saved at once.
    EXPECT_TRUE(r.commands.Runprotocolduringrecording1Click());
    EXPECT_EQ(r.f.s().stim_during_rec, 1);
    EXPECT_TRUE(r.commands.Menu()[2].checked);
    EXPECT_NE(readFile(r.f.user("last.set")).find("\r\nstim_during_rec 1\r\n"), std::string::npos);
    // Running the item by its enum toggles the option just as the click does, here from 1 back to
    // 0.
    r.commands.Run(StimulatorItem::ProtocolDuringRecording);
    EXPECT_EQ(r.f.s().stim_during_rec, 0);
    EXPECT_NE(readFile(r.f.user("last.set")).find("\r\nstim_during_rec 0\r\n"), std::string::npos);
}

TEST(StimulatorCommands, TheReducedUnitRefusesAllButTheOptionAndSendsNothing) {
    CommandsRig r(sim::Variant::Reduced);
    ASSERT_TRUE(r.f.unit().ReducedModel.load());
    const StimulatorItem refused[] = {StimulatorItem::StartPattern, StimulatorItem::StopPattern, StimulatorItem::Setup,
                                      StimulatorItem::Patterns, StimulatorItem::Protocols};
    for (StimulatorItem item : refused) {
        // The prompt log and the request count are reset for each item, so every item must show
        // exactly one box and send nothing by itself.
        r.f.prompt.shown.clear();
        const std::size_t before = r.requests();
        r.commands.Run(item);
        EXPECT_EQ(r.requests(), before) << static_cast<int>(item);
        ASSERT_EQ(r.f.prompt.shown.size(), 1u) << static_cast<int>(item);
        EXPECT_EQ(r.f.prompt.shown[0].caption, "zorvUSB");
        EXPECT_EQ(r.f.prompt.shown[0].text, "This function is only available with the full Quarn recording system.");
        EXPECT_EQ(r.f.prompt.shown[0].icon, MsgIcon::Error);
        EXPECT_EQ(r.f.prompt.shown[0].buttons, MsgButtons::Ok);
    }
    EXPECT_TRUE(r.front.described.empty());
    EXPECT_TRUE(r.front.dialogs.empty());

    r.f.prompt.shown.clear();
    // The option is the one item a reduced unit accepts, and it shows no box.
    r.commands.Run(StimulatorItem::ProtocolDuringRecording);
    EXPECT_EQ(r.f.s().stim_during_rec, 1);
    EXPECT_TRUE(r.f.prompt.shown.empty());

    // A reduced unit not yet initialised tells its variant in the start's initialisation.
    StationFixture fresh(steppedSim(sim::Variant::Reduced));
    // `arrive` rather than `bringUp`: the unit is not yet initialised, so the reduced variant is
    // first learnt during the start.
    ASSERT_TRUE(fresh.arrive());
    ScriptedStimulatorFront front;
    StimulatorCommands commands(*fresh.station, front);
    commands.StartStimulatorClick();
    EXPECT_TRUE(fresh.unit().ReducedModel.load());
    EXPECT_TRUE(front.described.empty());
    EXPECT_FALSE(fresh.unit().stimulator().Running());
    ASSERT_EQ(fresh.prompt.shown.size(), 1u);
    EXPECT_EQ(fresh.prompt.shown[0].text, kReducedModelText);
}

TEST(StimulatorCommands, StartPatternStartsOnlyWhatTheUserConfirmedAfterTheDelay) {
    CommandsRig r;
    StimulatorController& stim = r.unit().stimulator();
    const std::size_t before = r.f.device.stimulatorLog().size();
    // The user declines the description, so the start stops there: nothing runs and no command
    // goes out.
    r.front.answers = {false};
    r.commands.StartStimulatorClick();
    ASSERT_EQ(r.front.described.size(), 1u);
    EXPECT_EQ(r.front.described[0], "One 100 us pulse every 30.0 s.");
    EXPECT_FALSE(stim.Running());
    EXPECT_TRUE(r.commandsSince(before).empty());

    // The delay in 5 us ticks: 1 s, and a file's 65535 s kept to the 2147 s the count holds
    // (in 32 bits 65535 s x 1,000,000 would wrap to a delay of about 1.2 hours).
    struct Case {
        std::uint16_t seconds;
        std::uint32_t ticks;
    } cases[] = {{1, 200000}, {65535, 429400000}};
    for (const auto& c : cases) {
        r.f.s().stim_start_delay = c.seconds;
        // Taken per case because the second start follows the first on the same stimulator.
        const std::size_t from = r.f.device.stimulatorLog().size();
        r.commands.StartStimulatorClick();
        EXPECT_TRUE(stim.Running()) << c.seconds;
        const auto sent = r.commandsSince(from);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent.back().code, 128);
        EXPECT_TRUE(sent.back().taken);
        // The delay command, carrying the tick count, comes directly before the start command.
        EXPECT_EQ(sent[sent.size() - 2].code, 7);
        EXPECT_EQ(sent[sent.size() - 2].value, c.ticks) << c.seconds;
    }

    r.commands.Run(StimulatorItem::StopPattern);
    EXPECT_FALSE(stim.Running());
    EXPECT_TRUE(r.f.prompt.shown.empty());
}

TEST(StimulatorCommands, AnActivePatternThatBreaksARuleIsNeitherDescribedNorStarted) {
    CommandsRig r;
    r.f.s().stim.pperiod = 0;  // as a setup file may hold it
    const std::size_t before = r.requests();
    r.commands.StartStimulatorClick();
    EXPECT_TRUE(r.front.described.empty());
    EXPECT_FALSE(r.f.unit().stimulator().Running());
    // The rule is checked before anything is sent, so the request count does not change.
    EXPECT_EQ(r.requests(), before);
    ASSERT_EQ(r.f.prompt.shown.size(), 1u);
    EXPECT_EQ(r.f.prompt.shown[0].caption, "Stimulation pattern");
    EXPECT_EQ(r.f.prompt.shown[0].text, StimPatternErrorText(2));
}

TEST(StimulatorCommands, WithoutAUnitNothingIsDescribed) {
    StationFixture f(steppedSim(), true, false);
    ScriptedStimulatorFront front;
    StimulatorCommands commands(*f.station, front);
    // Cancel answers the "not connected" box.
    f.prompt.answers = {MsgResult::Cancel};
    commands.StartStimulatorClick();
    EXPECT_TRUE(front.described.empty());
    ASSERT_EQ(f.prompt.shown.size(), 1u);
    EXPECT_EQ(f.prompt.shown[0].text, "ZorvUSB hardware not connected.");

    // The dialogs need no unit.
    commands.Run(StimulatorItem::Setup);
    commands.Run(StimulatorItem::Patterns);
    commands.Run(StimulatorItem::Protocols);
    EXPECT_EQ(front.dialogs, (std::vector<std::string>{"setup", "patterns", "protocols"}));
}

}  // namespace
}  // namespace zorv::test
