/*
 * Backs the stimulator pattern dialog with a page of edit texts that mirrors a StimPattern. Show
 * fills the page from the setup's active pattern, EnablingOf decides which edits and choices are
 * live, and Edited keeps the duplicated period and frequency edits in step as the user types. Ok,
 * Add and Overwrite all read the page through ConfirmedPage: parse, validate, then confirm the
 * description. Load, Overwrite and Delete act on the setup's pattern library through a 1-based
 * selection, and each change that succeeds saves the last setup.
 */
#include "stim/pattern_dialog_model.h"

#include "platform/help_topics.h"
#include "platform/text.h"
#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "stim/stim_fields.h"
#include "stim/stim_library.h"
#include "stim/stim_pattern.h"

#include <algorithm>
#include <limits>

namespace zorv {

DescriptionConfirm::~DescriptionConfirm() = default;

namespace {

using E = PatternEdit;

// The pulse period and the pulse frequency each have two edits: the first pair for single pulses,
// the second for pulses in trains.
bool isPulsePeriod(E e) { return e == E::Pulseper || e == E::pulseper2; }
bool isPulseFrequency(E e) { return e == E::Pulsefreq || e == E::pulsefreq2; }

// 1000 / period in ms, as Hz with 2 decimals; "0" for no period; empty while the period
// is no number (the user is still typing it).
std::string frequencyOfPeriod(const std::string& periodMs) {
    // The text is read as thousandths of a millisecond: "2.5" gives 2500, and 1e6 / 2500 = 400.00
    // Hz.
    const auto us = ParseScaledDecimal(periodMs, 3);
    if (!us) return {};
    // The zero case keeps the division below from dividing by zero.
    if (*us == 0) return "0";
    return formatFixed(1e6 / *us, 2);
}

// 1000 / frequency, as ms with 1 decimal; as above for none and no number.
std::string periodOfFrequency(const std::string& hz) {
    // "50" Hz gives 50000, and 1e6 / 50000 = 20.0 ms.
    const auto milliHz = ParseScaledDecimal(hz, 3);
    if (!milliHz) return {};
    if (*milliHz == 0) return "0";
    return formatFixed(1e6 / *milliHz, 1);
}

// The whole int32 range is accepted here; range rules are left to ValidateStimPattern. Only the
// first failure is recorded, so the message names the first bad edit in reading order.
std::optional<std::int32_t> readInteger(const PatternPage& page, E e, PatternPageRead& out) {
    const auto v = ParseWholeNumber(page[e], std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    if (!v && !out.problem) out.problem = PatternPageProblem{e, NotAWholeNumberText(page[e])};
    return v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
}

// Returns the value as a fixed-point integer with `scale` decimals, under the same first-failure
// rule.
std::optional<std::int32_t> readScaled(const PatternPage& page, E e, int scale, PatternPageRead& out) {
    const auto v = ParseScaledDecimal(page[e], scale);
    if (!v && !out.problem) out.problem = PatternPageProblem{e, NotANumberText(page[e])};
    return v;
}

}  // namespace

PatternPage PatternPageOf(const StimPattern& p) {
    PatternPage page;
    page[E::Pulsewidth] = std::to_string(p.pwidth);
    // Pulse and train periods are shown with 3 decimals and the burst period with 6, the same
    // scales ReadPatternPage reads them back with.
    page[E::Pulseper] = page[E::pulseper2] = FormatScaled(p.pperiod, 3);
    // The frequency is not stored in the pattern; it is derived from the period text.
    page[E::Pulsefreq] = page[E::pulsefreq2] = frequencyOfPeriod(page[E::Pulseper]);
    page[E::Traincount] = std::to_string(p.tnumber);
    page[E::Trainper] = page[E::trainper2] = FormatScaled(p.tperiod, 3);
    page[E::burstcount] = std::to_string(p.bnumber);
    page[E::Burstper] = page[E::burstper2] = FormatScaled(p.bperiod, 6);
    page[E::Clustcount] = std::to_string(p.gnumber);
    page[E::Amplitude] = std::to_string(p.pamp);
    // Only the value 1 turns a choice on.
    page.pulsesInTrains = p.prepeat == 1;
    page.trainsInBursts = p.trepeat == 1;
    page.fixedBursts = p.brepeat == 1;
    return page;
}

// The choices nest: bursts need trains, and counted bursts need bursts. With pulsesInTrains off
// and trainsInBursts on, bursts stays false and no burst edit is enabled.
PatternEnabling EnablingOf(const PatternPage& page) {
    const bool trains = page.pulsesInTrains;
    const bool bursts = trains && page.trainsInBursts;
    const bool counted = bursts && page.fixedBursts;
    PatternEnabling en;
    auto set = [&en](E e, bool on) { en.edit[static_cast<std::size_t>(e)] = on; };
    set(E::Pulsewidth, true);
    set(E::Amplitude, true);
    set(E::Pulseper, !trains);
    set(E::Pulsefreq, !trains);
    set(E::Traincount, trains);
    set(E::pulseper2, trains);
    set(E::pulsefreq2, trains);
    set(E::Trainper, trains && !page.trainsInBursts);
    set(E::burstcount, bursts);
    set(E::trainper2, bursts);
    set(E::Burstper, bursts && !page.fixedBursts);
    set(E::Clustcount, counted);
    set(E::burstper2, counted);
    en.trainChoice = trains;
    en.burstChoice = bursts;
    return en;
}

// Every edit is read, including disabled ones, so a bad text in a hidden edit still blocks the
// page.
PatternPageRead ReadPatternPage(const PatternPage& page) {
    PatternPageRead out;
    StimPattern p;
    const auto width = readInteger(page, E::Pulsewidth, out);
    // Only the first edit of each twin pair is read; Edited and PatternPageOf keep the twins
    // equal.
    const auto period = readScaled(page, E::Pulseper, 3, out);
    const auto tnumber = readInteger(page, E::Traincount, out);
    const auto tperiod = readScaled(page, E::Trainper, 3, out);
    const auto bnumber = readInteger(page, E::burstcount, out);
    const auto bperiod = readScaled(page, E::Burstper, 6, out);
    const auto gnumber = readInteger(page, E::Clustcount, out);
    const auto amp = readInteger(page, E::Amplitude, out);
    // On any problem the result carries no pattern.
    if (out.problem) return out;
    p.pwidth = *width;
    p.pamp = *amp;
    p.pperiod = *period;
    p.prepeat = page.pulsesInTrains ? 1 : 0;
    p.tnumber = *tnumber;
    p.tperiod = *tperiod;
    p.trepeat = page.trainsInBursts ? 1 : 0;
    p.bnumber = *bnumber;
    p.bperiod = *bperiod;
    p.brepeat = page.fixedBursts ? 1 : 0;
    p.gnumber = *gnumber;
    out.pattern = p;
    return out;
}

LibraryPageModel::~LibraryPageModel() = default;

// selected is 1-based. Zero, or a value past the last entry, turns every flag off. With count 3,
// selected 1 gives {false, true, false} and selected 2 gives all true.
LibraryButtons LibraryButtonsFor(int selected, std::size_t count) {
    if (selected < 1 || static_cast<std::size_t>(selected) > count) return {};
    const bool later = selected >= 2;
    return {later, true, later};
}

void PatternDialogModel::Fill(const StimPattern& p) {
    page_ = PatternPageOf(p);
    // Refilling forgets the last pulse edit typed into and any problem edit still marked.
    entered_ = E::Pulseper;
    problemEdit_.reset();
}

void PatternDialogModel::Show() {
    Fill(ctx_.setup.stim);
    // Each showing of the dialog starts with no library entry selected.
    selected_ = 0;
}

void PatternDialogModel::Set(E e, const std::string& text, std::vector<E>& changed) {
    // Unchanged text is skipped, so `changed` lists only the edits whose text actually moved.
    if (page_[e] == text) return;
    page_[e] = text;
    changed.push_back(e);
}

// Typing "4" into Pulseper sets pulseper2 to "4" and both frequency edits to "250.00". A text that
// is no number empties both frequencies. Set never calls Couple, so the update cannot loop back.
void PatternDialogModel::Couple(E from, std::vector<E>& changed) {
    const std::string text = page_[from];
    if (isPulsePeriod(from)) {
        Set(from == E::Pulseper ? E::pulseper2 : E::Pulseper, text, changed);
        const std::string hz = frequencyOfPeriod(text);
        Set(E::Pulsefreq, hz, changed);
        Set(E::pulsefreq2, hz, changed);
    } else if (isPulseFrequency(from)) {
        Set(from == E::Pulsefreq ? E::pulsefreq2 : E::Pulsefreq, text, changed);
        const std::string ms = periodOfFrequency(text);
        Set(E::Pulseper, ms, changed);
        Set(E::pulseper2, ms, changed);
    }
}

std::vector<E> PatternDialogModel::Edited(E edit, const std::string& text) {
    std::vector<E> changed;
    // The edited field is stored but not listed in `changed`, because its text already holds what
    // was typed.
    page_[edit] = text;
    if (isPulsePeriod(edit) || isPulseFrequency(edit)) {
        entered_ = edit;
        Couple(edit, changed);
    } else if (edit == E::Trainper || edit == E::trainper2) {
        // Train and burst periods are plain twins: copied as typed, with nothing derived from
        // them.
        Set(edit == E::Trainper ? E::trainper2 : E::Trainper, text, changed);
    } else if (edit == E::Burstper || edit == E::burstper2) {
        Set(edit == E::Burstper ? E::burstper2 : E::Burstper, text, changed);
    }
    return changed;
}

void PatternDialogModel::Error(const std::string& caption, const std::string& text) {
    prompt_.message(caption, text, MsgIcon::Error, MsgButtons::Ok);
}

std::optional<StimPattern> PatternDialogModel::ConfirmedPage() {
    const PatternPageRead read = ReadPatternPage(page_);
    // The mark is cleared on every attempt, so it only ever points at the current failure.
    problemEdit_.reset();
    if (read.problem) {
        // Kept so the front end can point the user at the edit that failed to parse.
        problemEdit_ = read.problem->edit;
        Error(kConversionErrorCaption, read.problem->message);
        return std::nullopt;
    }
    const StimOptions options = StimOptionsOf(ctx_.setup);
    if (const int code = ValidateStimPattern(*read.pattern, options); code != 0) {
        if (prompt_.message(kStimPatternErrorCaption, StimPatternErrorText(code), MsgIcon::Error, MsgButtons::YesNo) ==
            MsgResult::Yes)
            prompt_.showHelp(help::kStimPatternErrors);
        return std::nullopt;
    }
    if (!confirm_.ConfirmDescription(DescribeStimPattern(*read.pattern, options))) return std::nullopt;
    return read.pattern;
}

bool PatternDialogModel::Ok() {
    auto p = ConfirmedPage();
    if (!p) return false;
    // Without a programmed current the page has no say over it: the active one stays.
    if (!AmplitudeShown()) p->pamp = ctx_.setup.stim.pamp;
    // Only the active pattern is replaced; the library is not touched.
    ctx_.setup.stim = *p;
    SaveLastSetup(ctx_);
    return true;
}

std::vector<std::string> PatternDialogModel::LibraryNames() const {
    std::vector<std::string> names;
    for (const auto& e : ctx_.setup.patterns) names.push_back(e.name);
    return names;
}

bool PatternDialogModel::Add() {
    problemEdit_.reset();
    auto& library = ctx_.setup.patterns;
    // The size check comes before reading the page, so a full library raises no further questions.
    if (library.size() >= static_cast<std::size_t>(kMaxPatterns)) {
        Error(kAddPatternCaption, kPatternLibraryFullText);
        return false;
    }
    const auto p = ConfirmedPage();
    if (!p) return false;
    const auto name = prompt_.askText(kAddPatternCaption, kAddPatternPrompt, "");
    // A cancelled or empty name adds nothing and gives no message.
    if (!name || name->empty()) return false;
    switch (AddLibraryPattern(library, *name, *p)) {
    case LibraryEdit::Done: SaveLastSetup(ctx_); return true;
    case LibraryEdit::DuplicateName: Error(kAddPatternCaption, kDuplicateNameText); return false;
    case LibraryEdit::ReservedName: Error(kAddPatternCaption, kReservedPatternNameText); return false;
    // Any other result gives false without a message.
    default: return false;
    }
}

bool PatternDialogModel::Overwrite() {
    problemEdit_.reset();
    // Only allowed when the current selection enables the overwrite button.
    if (!Buttons().overwrite) return false;
    const auto p = ConfirmedPage();
    if (!p) return false;
    if (prompt_.message(kOverwriteCaption, kOverwriteQuestion, MsgIcon::Question, MsgButtons::YesNo) !=
        MsgResult::Yes)
        return false;
    if (OverwriteLibraryPattern(ctx_.setup.patterns, selected_, *p) != LibraryEdit::Done) return false;
    SaveLastSetup(ctx_);
    return true;
}

bool PatternDialogModel::Load() {
    if (!Buttons().load) return false;
    // selected_ is 1-based, hence the minus one. Loading fills only the page; the active pattern
    // changes and is saved only on Ok.
    Fill(ctx_.setup.patterns[static_cast<std::size_t>(selected_ - 1)].pattern);
    return true;
}

bool PatternDialogModel::Delete() {
    if (!Buttons().remove) return false;
    auto ask = [this](const char* question) {
        return prompt_.message(kDeleteCaption, question, MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
    };
    if (!ask(kDeleteQuestion)) return false;
    const std::string name = ctx_.setup.patterns[static_cast<std::size_t>(selected_ - 1)].name;
    // The second question is asked only when a protocol, or the active protocol, uses this
    // pattern.
    if (PatternUsedByProtocols(name, ctx_.setup.protocols, ActiveProtocol(ctx_.setup)) &&
        !ask(kDeleteUsedPatternQuestion))
        return false;
    if (DeleteLibraryPattern(ctx_.setup.patterns, selected_) != LibraryEdit::Done) return false;
    // The entry is gone, so the selection is cleared and the buttons turn off.
    selected_ = 0;
    SaveLastSetup(ctx_);
    return true;
}

}  // namespace zorv
