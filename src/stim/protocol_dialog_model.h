#pragma once
// What the protocol dialog does, without the window: the five phases as the user sees
// them (included or not, the pattern chosen, the seconds typed), OK into the active
// protocol, and the Library page of stored protocols with its questions and boxes. Every
// change is saved at once. Main thread only.

#include "platform/prompt.h"
#include "settings/setup_context.h"
#include "stim/pattern_dialog_model.h"
#include "settings/stim_types.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

struct ProtocolPhaseRow {
    bool included = false;
    int choice = 0;    // in the pattern list: 0 the pause, k library pattern k
    std::string time;  // seconds, as typed
    bool operator==(const ProtocolPhaseRow&) const = default;
};
using ProtocolPage = std::array<ProtocolPhaseRow, 5>;

// The pause and then every library pattern, in library order.
std::vector<std::string> ProtocolPatternChoices(const std::vector<LibraryPattern>& library);
// A phase whose pattern is not in the library (under that exact name) shows the pause.
ProtocolPage ProtocolPageOf(const StimProtocol& p, const std::vector<LibraryPattern>& library);

struct ProtocolPageRead {
    std::optional<StimProtocol> protocol;
    int problemPhase = 0;  // 1..5: the phase whose seconds are no whole number 0..65535
    std::string message;
};
// leftOutTimes: whether the seconds of phases left out are read too (Add and Overwrite
// keep them; OK stores those phases with no time, so their edits, greyed, are not read).
ProtocolPageRead ReadProtocolPage(const ProtocolPage& page, const std::vector<LibraryPattern>& library,
                                  bool leftOutTimes);

class ProtocolDialogModel final : public LibraryPageModel {
public:
    ProtocolDialogModel(SetupContext& ctx, Prompt& prompt) : ctx_(ctx), prompt_(prompt) {}
    ProtocolDialogModel(const ProtocolDialogModel&) = delete;
    ProtocolDialogModel& operator=(const ProtocolDialogModel&) = delete;

    // FormShow: the phases of the active protocol, no stored protocol selected.
    void Show();
    std::vector<std::string> PatternChoices() const { return ProtocolPatternChoices(ctx_.setup.patterns); }
    const ProtocolPage& page() const { return page_; }
    // phase 1..5; another phase is ignored.
    void SetIncluded(int phase, bool on) {
        if (auto* r = row(phase)) r->included = on;
    }
    void SetChoice(int phase, int choice) {
        if (auto* r = row(phase)) r->choice = choice;
    }
    void SetTime(int phase, const std::string& text) {
        if (auto* r = row(phase)) r->time = text;
    }

    // OK: the page into the active protocol (left-out phases as no time and the pause),
    // saved. False keeps the dialog open; problemPhase() names the seconds to correct.
    bool Ok();
    int problemPhase() const { return problemPhase_; }

    // ---- Library page ---------------------------------------------------------------
    std::vector<std::string> LibraryNames() const override;
    bool Add() override;
    bool Overwrite() override;
    bool Load() override;
    bool Delete() override;

private:
    std::size_t LibrarySize() const override { return ctx_.setup.protocols.size(); }
    ProtocolPhaseRow* row(int phase) {
        return phase >= 1 && phase <= 5 ? &page_[static_cast<std::size_t>(phase - 1)] : nullptr;
    }
    std::optional<StimProtocol> Read(bool leftOutTimes);
    void Error(const std::string& caption, const std::string& text);

    SetupContext& ctx_;
    Prompt& prompt_;
    ProtocolPage page_;
    int problemPhase_ = 0;
};

}  // namespace zorv
