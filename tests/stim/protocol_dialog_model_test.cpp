// The protocol dialog without its window: the phases shown and read (seconds as strict
// whole numbers), OK into the active protocol, and the Library page's flows.
#include "settings/setup_fixture.h"
#include "settings/stim_settings.h"
#include "stim/protocol_dialog_model.h"
#include "support/scripted_prompt.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Members are built in declaration order, so the fixture and the scripted prompt exist before the
// model that takes them. The constructor adds patterns "A" and "B" before Show(), so the page's
// pattern choices already include them.
struct ProtocolRig {
    SetupFixture f;
    ScriptedPrompt prompt;
    ProtocolDialogModel model{f.ctx(), prompt};
    ProtocolRig() {
        f.s().patterns.push_back({"A", StimPattern{}});
        f.s().patterns.push_back({"B", StimPattern{}});
        // Show() reads the current settings into the page; a test that changes the active protocol
        // afterwards must call Show() again, as the first test does.
        model.Show();
    }
    // last() returns the saved settings file and saved() reports whether it exists; a refused OK
    // or Add is expected to leave no file.
    std::string last() { return readFile(f.dir / "user" / "last.set"); }
    bool saved() { return std::filesystem::exists(f.dir / "user" / "last.set"); }
    void addProtocols(std::size_t upTo) {
        // New protocols are numbered from the current count plus one, so each name matches its
        // 1-based place. The fixture starts with one protocol, so addProtocols(3) adds prot2 and
        // prot3; if upTo is not above the count, nothing is added.
        for (std::size_t i = f.s().protocols.size() + 1; i <= upTo; ++i) {
            StimProtocol p = DefaultProtocol();
            p.name = "prot" + std::to_string(i);
            f.s().protocols.push_back(p);
        }
    }
};

// Each page row is {included, index into PatternChoices, seconds text}. The choices are pause,
// default pattern, A, B, so A is index 2 and B is index 3.
TEST(ProtocolPage, ShowsTheActiveProtocolWithUnknownPatternsAsThePause) {
    ProtocolRig r;
    StimProtocol p;
    p.phases[0] = {1, 10, "A"};
    p.phases[1] = {0, 7, "B"};
    p.phases[2] = {1, 5, "gone"};
    p.phases[3] = {1, 20, "a"};  // names compare with case
    SetActiveProtocol(r.f.s(), p);
    // This second Show() picks up the protocol just made active; the one in the constructor ran
    // before it.
    r.model.Show();
    EXPECT_EQ(r.model.PatternChoices(),
              (std::vector<std::string>{kPauseName, kDefaultPatternName, "A", "B"}));
    const ProtocolPage& page = r.model.page();
    EXPECT_EQ(page[0], (ProtocolPhaseRow{true, 2, "10"}));
    EXPECT_EQ(page[1], (ProtocolPhaseRow{false, 3, "7"}));
    // A name found in no choice is shown as index 0, the pause, but its included flag and seconds
    // are kept. "a" fails the same way because it differs from "A" only in case.
    EXPECT_EQ(page[2], (ProtocolPhaseRow{true, 0, "5"}));
    EXPECT_EQ(page[3], (ProtocolPhaseRow{true, 0, "20"}));
    // Phase 5 was never set, so it shows as left out, pause, "0".
    EXPECT_EQ(page[4], (ProtocolPhaseRow{false, 0, "0"}));
}

// Each case builds a new rig, so nothing from one case's OK carries into the next. Phase 3 is
// included with choice 2, which is "A".
TEST(ProtocolPage, SecondsAreWholeNumbersUpTo65535) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> seconds;
    } cases[] = {
        {"65535", 65535}, {"0", 0}, {" 12 ", 12}, {"65536", {}}, {"70000", {}}, {"-5", {}}, {"12s", {}}, {"", {}},
    };
    for (const auto& c : cases) {
        ProtocolRig r;
        r.model.SetIncluded(3, true);
        r.model.SetChoice(3, 2);
        r.model.SetTime(3, c.text);
        // OK succeeds exactly when the text is a whole number from 0 to 65535; surrounding spaces
        // are allowed, but a sign, a suffix or an empty text is refused.
        EXPECT_EQ(r.model.Ok(), c.seconds.has_value()) << c.text;
        if (c.seconds) {
            // The settings arrays are indexed by the same phase number 3 that the page uses.
            EXPECT_EQ(r.f.s().stim_patterntimes[3], *c.seconds);
            EXPECT_EQ(r.f.s().stim_patternnames[3], "A");
            EXPECT_TRUE(r.prompt.shown.empty());
            continue;
        }
        // On refusal the model records the phase at fault and shows one error box that quotes the
        // typed text.
        EXPECT_EQ(r.model.problemPhase(), 3);
        ASSERT_EQ(r.prompt.shown.size(), 1u);
        EXPECT_EQ(r.prompt.shown[0].caption, "zorvUSB");
        EXPECT_EQ(r.prompt.shown[0].text,
                  std::string("\"") + c.text + "\" is not a whole number from 0 to 65535.");
        EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
        // The active protocol is compared with that of a new fixture to show that a refused OK
        // stored nothing.
        EXPECT_EQ(ActiveProtocol(r.f.s()), ActiveProtocol(SetupFixture().s()));  // nothing stored
        EXPECT_FALSE(r.saved());
    }
}

// Page phase 1 is stored as phases[0]. Phase 2 is left out with choice A and the text "soon", yet
// OK stores it as {0, 0, pause} and accepts the page.
TEST(ProtocolPage, OkStoresLeftOutPhasesAsPausesWithoutReadingTheirSeconds) {
    ProtocolRig r;
    r.model.SetIncluded(1, true);
    r.model.SetChoice(1, 3);
    r.model.SetTime(1, "30");
    r.model.SetIncluded(2, false);
    r.model.SetChoice(2, 2);
    r.model.SetTime(2, "soon");  // greyed: never read on OK
    ASSERT_TRUE(r.model.Ok());
    const StimProtocol p = ActiveProtocol(r.f.s());
    EXPECT_EQ(p.phases[0], (ProtocolPhase{1, 30, "B"}));
    EXPECT_EQ(p.phases[1], (ProtocolPhase{0, 0, kPauseName}));
    // The saved file uses CRLF line ends and numbers the phase keys from 1.
    EXPECT_NE(r.last().find("\r\nstim_patternnames_1 B\r\n"), std::string::npos);

    // Add reads every phase as it stands, so the same page is refused there.
    r.model.SetIncluded(2, true);
    // "soon" is typed again and the phase left out again, so the page is the same one OK accepted
    // above.
    r.model.SetTime(2, "soon");
    r.model.SetIncluded(2, false);
    r.prompt.texts = {std::string("kept")};
    // Add refuses before asking for a name, so the queued "kept" is never used and asked stays
    // empty.
    EXPECT_FALSE(r.model.Add());
    EXPECT_EQ(r.model.problemPhase(), 2);
    EXPECT_TRUE(r.prompt.asked.empty());
}

// The page's phase 1 is set to 45 seconds. Add then stores it under the typed name, with its
// double quotes turned into single quotes, as the fourth protocol (stim_prot_4 in the file).
TEST(ProtocolLibraryPage, AddOverwriteLoadAndDelete) {
    ProtocolRig r;
    r.addProtocols(3);
    r.model.SetTime(1, "45");
    r.prompt.texts = {std::string("my \"best\"")};
    ASSERT_TRUE(r.model.Add());
    EXPECT_EQ(r.prompt.asked[0].caption, "Add stimulation protocol");
    EXPECT_EQ(r.prompt.asked[0].text, "Enter name for new protocol:");
    ASSERT_EQ(r.f.s().protocols.size(), 4u);
    EXPECT_EQ(r.f.s().protocols[3].name, "my 'best'");
    EXPECT_EQ(r.f.s().protocols[3].phases[0].time, 45);
    EXPECT_NE(r.last().find("\r\nstim_prot_4 \"my 'best'\" 1 45 "), std::string::npos);

    // Overwrite keeps the name and asks with the pattern dialog's words.
    r.model.Select(2);
    // Choice 2 is pattern "A", which then appears in the overwritten protocol's first phase.
    r.model.SetChoice(1, 2);
    r.prompt.answers = {MsgResult::Yes};
    ASSERT_TRUE(r.model.Overwrite());
    EXPECT_EQ(r.prompt.shown.back().caption, "Overwrite stimulation pattern");
    EXPECT_EQ(r.prompt.shown.back().text, "Overwrite stored pattern with active pattern?");
    EXPECT_EQ(r.f.s().protocols[1].name, "prot2");
    EXPECT_EQ(r.f.s().protocols[1].phases[0].patternName, "A");

    // Load fills the page only.
    r.model.Select(1);
    // Protocol 1 is the default, whose first phase is 600 seconds. The active protocol also still
    // holds 600, so neither Add nor Load stored the page into it.
    ASSERT_TRUE(r.model.Load());
    EXPECT_EQ(r.model.page()[0], (ProtocolPhaseRow{true, 1, "600"}));
    EXPECT_EQ(ActiveProtocol(r.f.s()).phases[0].time, 600);

    // Delete 2 of 4: the later ones move down, in the list and in the file.
    r.model.Select(2);
    r.prompt.answers = {MsgResult::Yes};
    // After deleting position 2, the list and the file both shift: prot3 becomes stim_prot_2. The
    // buttons go back to their value-initialised state.
    ASSERT_TRUE(r.model.Delete());
    EXPECT_EQ(r.prompt.shown.back().caption, "Delete selected pattern");
    EXPECT_EQ(r.prompt.shown.back().text, "Are you sure (can't undo)?");
    EXPECT_EQ(r.model.LibraryNames(), (std::vector<std::string>{kDefaultProtocolName, "prot3", "my 'best'"}));
    EXPECT_NE(r.last().find("\r\nstim_prot_2 \"prot3\" "), std::string::npos);
    EXPECT_EQ(r.model.Buttons(), LibraryButtons{});

    // The first protocol is neither overwritten nor deleted.
    r.model.Select(1);
    // The count of shown boxes before the attempts proves that both refusals ask no question.
    const std::size_t questions = r.prompt.shown.size();
    EXPECT_FALSE(r.model.Overwrite());
    EXPECT_FALSE(r.model.Delete());
    EXPECT_EQ(r.prompt.shown.size(), questions);
}

// Each case uses a new rig. The 40-protocol case is refused as full. The duplicate case reuses
// prot2, which addProtocols(2) created.
TEST(ProtocolLibraryPage, AddRefusesAFullLibraryAndADuplicateName) {
    struct Case {
        std::size_t protocols;
        const char* name;
        const char* caption;
        const char* text;
    } cases[] = {
        {40, "new", "Add stimulation protocol", "Protocol memory is full; to add a new one you must first delete one."},
        // The duplicate is told in the pattern dialog's box, caption included.
        {2, "prot2", "Add stimulation pattern",
         "Pattern name already exists.  Please choose a different one or click on overwrite button."},
    };
    for (const auto& c : cases) {
        ProtocolRig r;
        r.addProtocols(c.protocols);
        r.prompt.texts = {std::string(c.name)};
        EXPECT_FALSE(r.model.Add());
        // A refused Add leaves the list size unchanged, and no settings file is written.
        EXPECT_EQ(r.f.s().protocols.size(), c.protocols);
        ASSERT_EQ(r.prompt.shown.size(), 1u);
        EXPECT_EQ(r.prompt.shown[0].caption, c.caption);
        EXPECT_EQ(r.prompt.shown[0].text, c.text);
        EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
        EXPECT_FALSE(r.saved());
    }
}

}  // namespace
}  // namespace zorv::test
