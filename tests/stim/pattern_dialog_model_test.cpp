// The pattern dialog without its window: the page filled and read exactly, the enabling
// of each choice, the period and frequency coupling, OK, and the Library page's flows with
// the user's answers scripted.
#include "settings/setup_fixture.h"
#include "settings/stim_settings.h"
#include "stim/pattern_dialog_model.h"
#include "stim/stim_library.h"
#include "stim/stim_pattern.h"
#include "support/scripted_prompt.h"
#include "support/scripted_stimulator.h"

#include <gtest/gtest.h>

#include <set>

namespace zorv::test {
namespace {

using E = PatternEdit;

// A dialog model over a setup fixture with a scripted prompt and a scripted confirming front.
// `Show` in the constructor fills the page from the active pattern. `saved` only checks whether
// last.set exists, so a test can show that a refused action wrote nothing.
struct PatternRig {
    SetupFixture f;
    ScriptedPrompt prompt;
    ScriptedStimulatorFront confirm;
    PatternDialogModel model{f.ctx(), prompt, confirm};
    PatternRig() { model.Show(); }
    std::string last() { return readFile(f.dir / "user" / "last.set"); }
    bool saved() { return std::filesystem::exists(f.dir / "user" / "last.set"); }
    void type(E e, const std::string& text) { model.Edited(e, text); }
    // Appends default patterns named p<n> until the library holds `upTo` entries, numbering from
    // its current size plus one. From the single default entry, upTo 3 adds p2 and p3; if the
    // library already holds `upTo` entries, it adds none.
    void addEntries(std::size_t upTo) {
        for (std::size_t i = f.s().patterns.size() + 1; i <= upTo; ++i)
            f.s().patterns.push_back({"p" + std::to_string(i), StimPattern{}});
    }
};

// Trains of 4 pulses, bursts of 10 trains, 3 bursts, with periods that need every decimal.
StimPattern exact() {
    // Stored in microseconds. The page shows 1005 us as "1.005" ms with a frequency of
    // 1,000,000/1005 = 995.02 Hz, 200001 us as "200.001" ms and 10000001 us as "10.000001" s.
    StimPattern p;
    p.pwidth = 100;
    p.pamp = 7;
    p.pperiod = 1005;
    p.prepeat = 1;
    p.tnumber = 4;
    p.tperiod = 200001;
    p.trepeat = 1;
    p.bnumber = 10;
    p.bperiod = 10000001;
    p.brepeat = 1;
    p.gnumber = 3;
    return p;
}

TEST(PatternPage, ShowsStoredMicrosecondsExactlyAndReadsThemBack) {
    // Each period is shown in both of its edits, and the frequency is rounded to two decimals.
    // Periods keep just the decimals they need: the default 30,000,000 us shows as "30000" ms.
    const PatternPage page = PatternPageOf(exact());
    EXPECT_EQ(page[E::Pulsewidth], "100");
    EXPECT_EQ(page[E::Pulseper], "1.005");
    EXPECT_EQ(page[E::pulseper2], "1.005");
    EXPECT_EQ(page[E::Pulsefreq], "995.02");
    EXPECT_EQ(page[E::pulsefreq2], "995.02");
    EXPECT_EQ(page[E::Trainper], "200.001");
    EXPECT_EQ(page[E::trainper2], "200.001");
    EXPECT_EQ(page[E::Burstper], "10.000001");
    EXPECT_EQ(page[E::burstper2], "10.000001");
    EXPECT_EQ(page[E::Amplitude], "7");
    EXPECT_TRUE(page.pulsesInTrains && page.trainsInBursts && page.fixedBursts);
    // The page reads back to a pattern equal field by field to the one shown, so no microsecond is
    // lost through the decimals.
    EXPECT_EQ(ReadPatternPage(page).pattern, exact());

    const PatternPage defaults = PatternPageOf(StimPattern{});
    EXPECT_EQ(defaults[E::Pulseper], "30000");
    EXPECT_EQ(defaults[E::Pulsefreq], "0.03");
    EXPECT_EQ(defaults[E::Burstper], "1");
    EXPECT_FALSE(defaults.pulsesInTrains || defaults.trainsInBursts || defaults.fixedBursts);
    EXPECT_EQ(ReadPatternPage(defaults).pattern, StimPattern{});
}

TEST(PatternPage, TheFirstTextThatIsNoNumberIsReported) {
    struct Case {
        std::vector<std::pair<E, const char*>> typed;
        E edit;
        const char* message;
    } cases[] = {
        {{{E::Traincount, "abc"}}, E::Traincount, "\"abc\" is not a whole number."},
        {{{E::Pulseper, "1,5"}}, E::Pulseper, "\"1,5\" is not a number."},
        {{{E::Pulsewidth, "1.5"}}, E::Pulsewidth, "\"1.5\" is not a whole number."},
        {{{E::Burstper, "3000"}}, E::Burstper, "\"3000\" is not a number."},  // beyond 32 bits of us
        {{{E::Clustcount, ""}, {E::Trainper, "x"}}, E::Trainper, "\"x\" is not a number."},
        // Disabled edits are read too: the default pattern has no trains.
        {{{E::burstcount, "-"}}, E::burstcount, "\"-\" is not a whole number."},
    };
    for (const auto& c : cases) {
        // Every case starts from the default page, so only the typed edits differ from valid text.
        PatternPage page = PatternPageOf(StimPattern{});
        // With an emptied `Clustcount` and a non-number in `Trainper`, the problem reported is
        // `Trainper`.
        for (const auto& [e, text] : c.typed) page[e] = text;
        const PatternPageRead r = ReadPatternPage(page);
        // Whenever a problem is reported, no pattern comes back.
        EXPECT_FALSE(r.pattern) << c.message;
        ASSERT_TRUE(r.problem) << c.message;
        EXPECT_EQ(r.problem->edit, c.edit) << c.message;
        EXPECT_EQ(r.problem->message, c.message);
    }
}

TEST(PatternPage, EachChoiceLeavesItsControlsInUse) {
    const std::set<E> always = {E::Pulsewidth, E::Amplitude};
    struct Case {
        bool trains, bursts, fixed;
        std::set<E> enabled;
        bool trainChoice, burstChoice;
    } cases[] = {
        // Endless pulses: nothing of the lower levels, whatever their choices say.
        {false, false, false, {E::Pulseper, E::Pulsefreq}, false, false},
        {false, true, true, {E::Pulseper, E::Pulsefreq}, false, false},
        {true, false, false, {E::Traincount, E::pulseper2, E::pulsefreq2, E::Trainper}, true, false},
        {true, false, true, {E::Traincount, E::pulseper2, E::pulsefreq2, E::Trainper}, true, false},
        {true, true, false, {E::Traincount, E::pulseper2, E::pulsefreq2, E::burstcount, E::trainper2, E::Burstper},
         true, true},
        {true, true, true,
         {E::Traincount, E::pulseper2, E::pulsefreq2, E::burstcount, E::trainper2, E::Clustcount, E::burstper2},
         true, true},
    };
    for (const auto& c : cases) {
        PatternPage page;
        page.pulsesInTrains = c.trains;
        page.trainsInBursts = c.bursts;
        page.fixedBursts = c.fixed;
        const PatternEnabling en = EnablingOf(page);
        for (std::size_t i = 0; i < kPatternEditCount; ++i) {
            const auto e = static_cast<E>(i);
            // The two sets do not overlap, so the sum is 1 exactly when the edit belongs to one of
            // them. Every other edit must be disabled.
            EXPECT_EQ(en.edit[i], always.count(e) + c.enabled.count(e) == 1)
                << "edit " << i << " with " << c.trains << c.bursts << c.fixed;
        }
        // With pulses in trains, the pulse period moves to `pulseper2` and the train period to
        // `Trainper`. Adding bursts moves the train period to `trainper2`, and fixed bursts swap
        // `Burstper` for `Clustcount` and `burstper2`.
        EXPECT_EQ(en.trainChoice, c.trainChoice);
        EXPECT_EQ(en.burstChoice, c.burstChoice);
    }
}

TEST(PatternPage, OnlyTheEditTypedInPassesItsChangeOn) {
    PatternRig r;
    // `Edited` returns the other edits it rewrote, never the typed one. A 4 ms period gives 1000/4
    // = 250 Hz, shown as "250.00" in both frequency edits.
    const auto changed = r.model.Edited(E::Pulseper, "4");
    EXPECT_EQ(std::set<E>(changed.begin(), changed.end()), (std::set<E>{E::pulseper2, E::Pulsefreq, E::pulsefreq2}));
    EXPECT_EQ(r.model.page()[E::Pulsefreq], "250.00");
    EXPECT_EQ(r.model.page()[E::pulsefreq2], "250.00");

    // A frequency sets the periods with one decimal; the frequency is not echoed back.
    r.type(E::pulsefreq2, "3");
    // Both frequency edits hold the text as typed, while the periods come from 1000/3 = 333.33 ms,
    // shown as "333.3".
    EXPECT_EQ(r.model.page()[E::Pulsefreq], "3");
    EXPECT_EQ(r.model.page()[E::pulsefreq2], "3");
    EXPECT_EQ(r.model.page()[E::Pulseper], "333.3");
    EXPECT_EQ(r.model.page()[E::pulseper2], "333.3");

    struct Case {
        E edit;
        const char* text;
        E other;
        const char* otherText;
    } cases[] = {
        {E::pulseper2, "0", E::Pulsefreq, "0"},
        {E::Pulsefreq, "0", E::pulseper2, "0"},
        {E::Pulseper, "", E::pulsefreq2, ""},  // no number yet: nothing to show
        {E::Pulseper, "1.005", E::Pulsefreq, "995.02"},
        {E::Trainper, "250", E::trainper2, "250"},
        {E::trainper2, "12.5", E::Trainper, "12.5"},
        {E::burstper2, "2", E::Burstper, "2"},
    };
    for (const auto& c : cases) {
        r.type(c.edit, c.text);
        EXPECT_EQ(r.model.page()[c.other], c.otherText) << c.text;
    }
    // The train period is not a pulse period.
    EXPECT_EQ(r.model.page()[E::Pulseper], "1.005");
}

TEST(PatternDialogModel, OkMakesTheCheckedAndConfirmedPageActive) {
    PatternRig r;
    r.type(E::Pulseper, "1.005");
    r.type(E::Pulsewidth, "200");
    r.confirm.answers = {false};
    // `Ok` asks for confirmation of the description before anything is stored. Declining leaves
    // the active pattern at its default, and last.set is never written.
    EXPECT_FALSE(r.model.Ok());  // the description was not confirmed: the dialog stays
    EXPECT_EQ(r.f.s().stim, StimPattern{});
    EXPECT_FALSE(r.saved());

    ASSERT_TRUE(r.model.Ok());
    EXPECT_EQ(r.f.s().stim.pperiod, 1005);
    EXPECT_EQ(r.f.s().stim.pwidth, 200);
    // The amplitude is untouched.
    EXPECT_EQ(r.f.s().stim.pamp, StimPattern{}.pamp);
    // What the user confirmed is the description of the pattern now stored, under the current
    // options.
    EXPECT_EQ(r.confirm.described.back(), DescribeStimPattern(r.f.s().stim, StimOptionsOf(r.f.s())));
    // The new period is written to last.set as soon as OK succeeds.
    EXPECT_NE(r.last().find("\r\nstim_pperiod 1005\r\n"), std::string::npos);
    EXPECT_TRUE(r.prompt.shown.empty());
}

TEST(PatternDialogModel, OkKeepsTheDialogOpenOnAFaultAndChangesNothing) {
    struct Case {
        E edit;
        const char* text;
        const char* caption;
        std::string message;
        MsgButtons buttons;
        bool problemEdit;
    } cases[] = {
        {E::Pulsewidth, "39", "Stimulation pattern", "Pattern contains an error: \r  Pulse width too short.\rDo you want help?",
         MsgButtons::YesNo, false},
        {E::Pulseper, "1e", "zorvUSB", "\"1e\" is not a number.", MsgButtons::Ok, true},
    };
    for (const auto& c : cases) {
        PatternRig r;
        r.type(c.edit, c.text);
        EXPECT_FALSE(r.model.Ok()) << c.text;
        ASSERT_EQ(r.prompt.shown.size(), 1u) << c.text;
        EXPECT_EQ(r.prompt.shown[0].caption, c.caption);
        EXPECT_EQ(r.prompt.shown[0].text, c.message);
        EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
        EXPECT_EQ(r.prompt.shown[0].buttons, c.buttons);
        EXPECT_EQ(r.model.problemEdit().has_value(), c.problemEdit);
        EXPECT_TRUE(r.confirm.described.empty());
        EXPECT_EQ(r.f.s().stim, StimPattern{});
        EXPECT_FALSE(r.saved());
        // What the user typed is still there to correct.
        EXPECT_EQ(r.model.page()[c.edit], c.text);
    }
}

TEST(PatternDialogModel, TheProgrammedCurrentComesFromTheActivePatternAndTheEntryLoaded) {
    PatternRig r;
    // With a programmed current, the amplitude edit is shown and filled from the active pattern's
    // 50, not from any library entry.
    r.f.s().use_dacstim = 1;
    r.f.s().stim.pamp = 50;
    r.f.s().patterns.push_back({"strong", exact()});  // 7 uA
    r.model.Show();
    EXPECT_TRUE(r.model.AmplitudeShown());
    EXPECT_EQ(r.model.page()[E::Amplitude], "50");
    ASSERT_TRUE(r.model.Ok());  // not refused as "Pulse current too low."
    EXPECT_EQ(r.confirm.described.back(), "One 100 us (50 uA) pulse every 30.0 s.");

    r.model.Select(2);
    ASSERT_TRUE(r.model.Load());
    // Loading library entry 2, "strong", brings its 7 into the amplitude edit.
    EXPECT_EQ(r.model.page()[E::Amplitude], "7");
    r.type(E::Amplitude, "0");
    EXPECT_FALSE(r.model.Ok());
    // An amplitude of 0 is refused with the library's rule text; 1000 is accepted and stored.
    EXPECT_EQ(r.prompt.shown.back().text, StimPatternErrorText(5));
    r.type(E::Amplitude, "1000");
    ASSERT_TRUE(r.model.Ok());
    EXPECT_EQ(r.f.s().stim.pamp, 1000);

    // Without a programmed current the page has no say over it.
    r.f.s().use_dacstim = 0;
    r.model.Select(2);
    ASSERT_TRUE(r.model.Load());
    // Without a programmed current, OK takes entry 2's period of 1005 but keeps the stored 1000
    // rather than its 7.
    ASSERT_TRUE(r.model.Ok());
    EXPECT_EQ(r.f.s().stim.pamp, 1000);
    EXPECT_EQ(r.f.s().stim.pperiod, 1005);
}

TEST(PatternLibraryPage, ButtonsFollowTheSelection) {
    // The selection is 1-based, and 0 means none. The first entry allows only the middle button,
    // later entries allow all three, and a selection past the entry count allows none.
    EXPECT_EQ(LibraryButtonsFor(0, 3), (LibraryButtons{false, false, false}));
    EXPECT_EQ(LibraryButtonsFor(1, 3), (LibraryButtons{false, true, false}));
    EXPECT_EQ(LibraryButtonsFor(2, 3), (LibraryButtons{true, true, true}));
    EXPECT_EQ(LibraryButtonsFor(4, 3), (LibraryButtons{false, false, false}));
}

TEST(PatternLibraryPage, AddAsksForANameAfterTheDescriptionAndSavesAtOnce) {
    PatternRig r;
    r.type(E::Pulsewidth, "300");
    r.prompt.texts = {std::string("He said \"now\"")};
    // The pattern is confirmed before the name is asked. Double quotes in the name become single
    // quotes, since the file line holds the name inside double quotes.
    ASSERT_TRUE(r.model.Add());
    ASSERT_EQ(r.confirm.described.size(), 1u);
    ASSERT_EQ(r.prompt.asked.size(), 1u);
    EXPECT_EQ(r.prompt.asked[0].caption, "Add stimulation pattern");
    EXPECT_EQ(r.prompt.asked[0].text, "Enter name for new pattern:");
    ASSERT_EQ(r.f.s().patterns.size(), 2u);
    EXPECT_EQ(r.f.s().patterns[1].name, "He said 'now'");
    EXPECT_EQ(r.f.s().patterns[1].pattern.pwidth, 300);
    EXPECT_EQ(r.model.LibraryNames().back(), "He said 'now'");
    EXPECT_NE(r.last().find("\r\nstim_patt_2 \"He said 'now'\" 300 1 30000000"), std::string::npos);
    // The new entry takes the page's pattern, and the library is saved at once.
    EXPECT_EQ(r.f.s().stim, StimPattern{});  // the active pattern changes only through OK
}

TEST(PatternLibraryPage, AddRefusesWithTheBoxesAndAddsNothing) {
    enum class Stop { Full, Invalid, NotConfirmed, NoName, EmptyName, Duplicate, Pause };
    struct Case {
        Stop stop;
        std::size_t entries;
        std::optional<std::string> name;
        const char* box;  // nullptr: no box
        bool described, asked;
    } cases[] = {
        {Stop::Full, 100, "new", "Pattern memory is full; to add a new one you must first delete one.", false, false},
        {Stop::Invalid, 1, "new", nullptr, false, false},
        {Stop::NotConfirmed, 1, "new", nullptr, true, false},
        {Stop::NoName, 1, std::nullopt, nullptr, true, true},
        {Stop::EmptyName, 1, "", nullptr, true, true},
        {Stop::Duplicate, 1, kDefaultPatternName,
         "Pattern name already exists.  Please choose a different one or click on overwrite button.", true, true},
        {Stop::Pause, 1, kPauseName,
         "\"Pause (no stimulation)\" is the name of a pause.  Please choose a different one.", true, true},
    };
    for (const auto& c : cases) {
        PatternRig r;
        // One entry adds nothing, since the library already holds the default; 100 fills it.
        r.addEntries(c.entries);
        if (c.stop == Stop::Invalid) r.type(E::Pulsewidth, "10");
        if (c.stop == Stop::NotConfirmed) r.confirm.answers = {false};
        // The single answer to the name question; `std::nullopt` gives no name at all.
        r.prompt.texts = {c.name};
        const auto before = r.f.s().patterns;
        EXPECT_FALSE(r.model.Add());
        // Whatever stops it, the library is left as it was and nothing is saved.
        EXPECT_EQ(r.f.s().patterns, before);
        EXPECT_FALSE(r.saved());
        EXPECT_EQ(r.confirm.described.size(), c.described ? 1u : 0u);
        EXPECT_EQ(r.prompt.asked.size(), c.asked ? 1u : 0u);
        if (c.stop == Stop::Invalid) {
            ASSERT_EQ(r.prompt.shown.size(), 1u);
            EXPECT_EQ(r.prompt.shown[0].text, StimPatternErrorText(1));
        } else if (c.box) {
            ASSERT_EQ(r.prompt.shown.size(), 1u);
            EXPECT_EQ(r.prompt.shown[0].caption, "Add stimulation pattern");
            EXPECT_EQ(r.prompt.shown[0].text, c.box);
            EXPECT_EQ(r.prompt.shown[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(r.prompt.shown.empty());
        }
    }
}

TEST(PatternLibraryPage, OverwriteAsksAndNeverTouchesTheFirstEntry) {
    PatternRig r;
    r.addEntries(3);
    r.type(E::Pulsewidth, "400");

    // The first entry cannot be overwritten: no question is asked and nothing changes.
    r.model.Select(1);
    EXPECT_FALSE(r.model.Overwrite());
    EXPECT_TRUE(r.prompt.shown.empty());

    r.model.Select(2);
    // Answering No leaves entry 2 at its default pattern.
    r.prompt.answers = {MsgResult::No};
    EXPECT_FALSE(r.model.Overwrite());
    ASSERT_EQ(r.prompt.shown.size(), 1u);
    EXPECT_EQ(r.prompt.shown[0].caption, "Overwrite stimulation pattern");
    EXPECT_EQ(r.prompt.shown[0].text, "Overwrite stored pattern with active pattern?");
    EXPECT_EQ(r.prompt.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(r.f.s().patterns[1].pattern, StimPattern{});

    // Entry 2 keeps its name "p2" and takes the page's 400 us width; the first entry stays the
    // default.
    ASSERT_TRUE(r.model.Overwrite());
    EXPECT_EQ(r.f.s().patterns[1].name, "p2");
    EXPECT_EQ(r.f.s().patterns[1].pattern.pwidth, 400);
    EXPECT_EQ(r.f.s().patterns[0], DefaultLibraryPattern());
    EXPECT_NE(r.last().find("\r\nstim_patt_2 \"p2\" 400 "), std::string::npos);
}

TEST(PatternLibraryPage, DeleteAsksAgainWhenAProtocolUsesThePattern) {
    enum class Use { None, Stored, Active };
    struct Case {
        Use use;
        std::vector<MsgResult> answers;
        std::size_t questions;
        bool deleted;
    } cases[] = {
        {Use::None, {MsgResult::No}, 1, false},
        {Use::None, {MsgResult::Yes}, 1, true},
        {Use::Stored, {MsgResult::Yes, MsgResult::No}, 2, false},
        {Use::Stored, {MsgResult::Yes, MsgResult::Yes}, 2, true},
        {Use::Active, {MsgResult::Yes, MsgResult::No}, 2, false},
    };
    for (const auto& c : cases) {
        PatternRig r;
        r.addEntries(5);
        // The pattern is used either by a phase of a stored protocol or through
        // `stim_patternnames`; either one adds the second question.
        if (c.use == Use::Stored) r.f.s().protocols[0].phases[3].patternName = "p3";
        if (c.use == Use::Active) r.f.s().stim_patternnames[5] = "p3";
        // Selection 3 is "p3", the third entry, since selection is 1-based.
        r.model.Select(3);
        r.prompt.answers = {c.answers.begin(), c.answers.end()};
        EXPECT_EQ(r.model.Delete(), c.deleted);
        ASSERT_EQ(r.prompt.shown.size(), c.questions);
        EXPECT_EQ(r.prompt.shown[0].caption, "Delete selected pattern");
        EXPECT_EQ(r.prompt.shown[0].text, "Are you sure (can't undo)?");
        if (c.questions == 2) {
            EXPECT_EQ(r.prompt.shown[1].text,
                      "Pattern has been used in one or more protocols, which won't work if you delete it.  Delete "
                      "anyway?");
        }
        if (c.deleted) {
            // Deleting shifts the later entries down, clears the selection to 0 with every button
            // off, and saves the new count of 4 at once.
            EXPECT_EQ(r.model.LibraryNames(), (std::vector<std::string>{kDefaultPatternName, "p2", "p4", "p5"}));
            EXPECT_EQ(r.model.selected(), 0);
            EXPECT_EQ(r.model.Buttons(), LibraryButtons{});
            EXPECT_NE(r.last().find("\r\nnumPatterns 4\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.f.s().patterns.size(), 5u);
        }
    }
    // The first entry stays, without a question.
    PatternRig r;
    r.addEntries(2);
    r.model.Select(1);
    // The first entry cannot be deleted, and no question is asked.
    EXPECT_FALSE(r.model.Delete());
    EXPECT_TRUE(r.prompt.shown.empty());
}

TEST(PatternLibraryPage, LoadAndDoubleClickFillThePageOnly) {
    PatternRig r;
    r.f.s().patterns.push_back({"exact", exact()});
    r.type(E::Pulsefreq, "5");  // the marked edit moves to a frequency ...
    // A double click fills the page from entry 2 but leaves the active pattern at its default.
    ASSERT_TRUE(r.model.DoubleClick(2));
    EXPECT_EQ(r.model.page(), PatternPageOf(exact()));
    EXPECT_EQ(r.f.s().stim, StimPattern{});
    // ... and Load marks the pulse period again: the next period typed sets the frequencies.
    r.type(E::pulseper2, "2");
    // The typed period sets the frequencies again: 1000/2 = 500 Hz, shown as "500.00".
    EXPECT_EQ(r.model.page()[E::Pulsefreq], "500.00");
    EXPECT_FALSE(r.model.DoubleClick(0));
    // With two entries, selection 0 (none) and selection 3 (past the end) load nothing.
    EXPECT_FALSE(r.model.DoubleClick(3));
}

}  // namespace
}  // namespace zorv::test
