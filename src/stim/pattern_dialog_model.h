#pragma once
// What the pattern dialog does, without the window: the Active Pattern page as the texts
// and choices the user sees (filled from a pattern exactly, read back exactly), which
// controls each choice leaves in use, the coupling of the period and frequency edits, and
// the Library page with its questions and boxes. Every library change is saved at once.
// Main thread only.

#include "platform/prompt.h"
#include "settings/setup_context.h"
#include "settings/stim_types.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// The description dialog: shows a pattern's description (lines broken by single carriage
// returns) and answers whether the user goes on with the pattern.
class DescriptionConfirm {
public:
    virtual ~DescriptionConfirm();
    virtual bool ConfirmDescription(const std::string& description) = 0;
};

// The edits of the Active Pattern page. Amplitude is shown only while the stimulator's
// current is programmed (use_dacstim = 1); without it the pattern keeps its current.
enum class PatternEdit {
    Pulsewidth, Pulseper, Pulsefreq, Traincount, pulseper2, pulsefreq2, Trainper,
    burstcount, trainper2, Burstper, Clustcount, burstper2, Amplitude,
};
inline constexpr std::size_t kPatternEditCount = 13;

struct PatternPage {
    std::array<std::string, kPatternEditCount> text;  // by PatternEdit
    bool pulsesInTrains = false;  // pulsecontnot (else pulsecont)
    bool trainsInBursts = false;  // Traincontnot (else Traincont)
    bool fixedBursts = false;     // burstcontnot (else burstcont)

    std::string& operator[](PatternEdit e) { return text[static_cast<std::size_t>(e)]; }
    const std::string& operator[](PatternEdit e) const { return text[static_cast<std::size_t>(e)]; }
    bool operator==(const PatternPage&) const = default;
};

// The page showing a pattern: widths and counts as integers, periods in ms (at most 3
// decimals) and burst periods in s (at most 6), so every stored microsecond reads back as
// it was; the frequencies follow the pulse period.
PatternPage PatternPageOf(const StimPattern& p);

// What can be typed in or chosen with the page's choices: the pulse period of endless
// pulses, or the trains; the train period of endless trains, or the bursts; the burst
// period of endless bursts, or the number of bursts.
struct PatternEnabling {
    std::array<bool, kPatternEditCount> edit{};
    bool trainChoice = false;  // Traincont, Traincontnot
    bool burstChoice = false;  // burstcont, burstcontnot
    bool operator==(const PatternEnabling&) const = default;
};
PatternEnabling EnablingOf(const PatternPage& page);

// Reading the page (OK, Add, Overwrite). Every edit is read, the disabled ones too, so the
// levels not in use keep their values. The first text that is not a number stops the read.
struct PatternPageProblem {
    PatternEdit edit;
    std::string message;
};
struct PatternPageRead {
    std::optional<StimPattern> pattern;
    std::optional<PatternPageProblem> problem;
};
PatternPageRead ReadPatternPage(const PatternPage& page);

// The Library page's buttons: Overwrite, Load and Delete by the entry selected.
struct LibraryButtons {
    bool overwrite = false;
    bool load = false;
    bool remove = false;
    bool operator==(const LibraryButtons&) const = default;
};
// Entry 1 may be loaded only; no selection (0) enables none.
LibraryButtons LibraryButtonsFor(int selected, std::size_t count);

// The Library page both dialogs have: a list of stored entries, the one selected, and
// four buttons.
class LibraryPageModel {
public:
    virtual ~LibraryPageModel();
    virtual std::vector<std::string> LibraryNames() const = 0;
    // 1-based; 0 for none.
    void Select(int index) { selected_ = index; }
    int selected() const { return selected_; }
    LibraryButtons Buttons() const { return LibraryButtonsFor(selected_, LibrarySize()); }
    // Each returns true when the list or the page changed (Load: the page to show).
    virtual bool Add() = 0;
    virtual bool Overwrite() = 0;
    virtual bool Load() = 0;
    virtual bool Delete() = 0;
    // A click on an entry and then Load, when Load is enabled for it.
    bool DoubleClick(int index) {
        Select(index);
        return Buttons().load && Load();
    }

protected:
    virtual std::size_t LibrarySize() const = 0;
    int selected_ = 0;
};

class PatternDialogModel final : public LibraryPageModel {
public:
    PatternDialogModel(SetupContext& ctx, Prompt& prompt, DescriptionConfirm& confirm)
        : ctx_(ctx), prompt_(prompt), confirm_(confirm) {}
    PatternDialogModel(const PatternDialogModel&) = delete;
    PatternDialogModel& operator=(const PatternDialogModel&) = delete;

    // FormShow: the page from the active pattern (its current too), no library entry
    // selected, the pulse period marked as entered last.
    void Show();
    const PatternPage& page() const { return page_; }
    PatternEnabling Enabling() const { return EnablingOf(page_); }
    // The amplitude edit is shown only when the stimulator's current is programmed.
    bool AmplitudeShown() const { return ctx_.setup.use_dacstim == 1; }

    // The user typed in an edit: the edits whose texts changed with it. Of the pulse
    // periods and frequencies only the one typed in last passes its change on (to its twin
    // and to the other kind), so the edits never echo each other; each train and burst
    // period is mirrored by its twin.
    std::vector<PatternEdit> Edited(PatternEdit edit, const std::string& text);
    void SetPulsesInTrains(bool on) { page_.pulsesInTrains = on; }
    void SetTrainsInBursts(bool on) { page_.trainsInBursts = on; }
    void SetFixedBursts(bool on) { page_.fixedBursts = on; }

    // OK: read, check, describe and confirm; then the page becomes the active pattern
    // (its current only while the current is programmed) and is saved. False keeps the
    // dialog open with what the user typed; problemEdit() names a text that was no number.
    bool Ok();
    std::optional<PatternEdit> problemEdit() const { return problemEdit_; }

    // ---- Library page ---------------------------------------------------------------
    std::vector<std::string> LibraryNames() const override;
    bool Add() override;
    bool Overwrite() override;
    bool Load() override;
    bool Delete() override;

private:
    std::size_t LibrarySize() const override { return ctx_.setup.patterns.size(); }
    // The page as a pattern that passed the checks and was confirmed; nothing otherwise.
    std::optional<StimPattern> ConfirmedPage();
    void Fill(const StimPattern& p);
    void Couple(PatternEdit from, std::vector<PatternEdit>& changed);
    void Set(PatternEdit e, const std::string& text, std::vector<PatternEdit>& changed);
    void Error(const std::string& caption, const std::string& text);

    SetupContext& ctx_;
    Prompt& prompt_;
    DescriptionConfirm& confirm_;
    PatternPage page_;
    PatternEdit entered_ = PatternEdit::Pulseper;
    std::optional<PatternEdit> problemEdit_;
};

}  // namespace zorv
