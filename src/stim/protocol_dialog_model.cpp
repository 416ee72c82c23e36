/*
 * Implements the protocol dialog model: a stored protocol becomes five rows of an included flag, a
 * pattern choice and a seconds text, and those rows are read back into a protocol for OK and for
 * the Library page. Read is shared by Ok, Add and Overwrite; it records the failing phase in
 * problemPhase_ and shows the conversion error box. Show fills the page from the active protocol.
 * Every action that changes the setup calls SaveLastSetup straight after the change. Overwrite,
 * Load and Delete check Buttons() first, so selected_ is a usable 1-based index before they touch
 * the list.
 */
#include "stim/protocol_dialog_model.h"

#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "stim/stim_fields.h"
#include "stim/stim_library.h"
#include "stim/stim_protocol.h"

namespace zorv {

namespace {
// The largest value the std::uint16_t phase time can hold, so the cast after parsing never wraps.
constexpr std::int64_t kMaxPhaseSeconds = 65535;
}

// Index 0 is the pause and index k is library entry k, which is the numbering that
// ProtocolPhaseRow::choice uses.
std::vector<std::string> ProtocolPatternChoices(const std::vector<LibraryPattern>& library) {
    std::vector<std::string> names{kPauseName};
    for (const auto& e : library) names.push_back(e.name);
    return names;
}

ProtocolPage ProtocolPageOf(const StimProtocol& p, const std::vector<LibraryPattern>& library) {
    ProtocolPage page;
    for (std::size_t k = 0; k < page.size(); ++k) {
        const ProtocolPhase& ph = p.phases[k];
        page[k].included = PhaseIncluded(ph);
        page[k].choice = FindLibraryPattern(library, ph.patternName);
        // The seconds are shown for left-out phases too, so Add and Overwrite can read them back
        // unchanged.
        page[k].time = std::to_string(ph.time);
    }
    return page;
}

ProtocolPageRead ReadProtocolPage(const ProtocolPage& page, const std::vector<LibraryPattern>& library,
                                  bool leftOutTimes) {
    ProtocolPageRead out;
    StimProtocol p;
    for (std::size_t k = 0; k < page.size(); ++k) {
        const ProtocolPhaseRow& r = page[k];
        ProtocolPhase& ph = p.phases[k];
        ph.mask = r.included ? 1 : 0;
        // A choice of 0, or one past the library's end, stores the pause. For example, choice 4
        // with a three-entry library stores kPauseName.
        const bool inLibrary = r.choice >= 1 && static_cast<std::size_t>(r.choice) <= library.size();
        ph.patternName = inLibrary ? library[static_cast<std::size_t>(r.choice - 1)].name : kPauseName;
        // Mask and pattern name are always stored. With leftOutTimes false, a left-out phase keeps
        // a fresh StimProtocol's time, and its text raises no problem whatever it holds.
        if (!r.included && !leftOutTimes) continue;
        const auto seconds = ParseWholeNumber(r.time, 0, kMaxPhaseSeconds);
        if (!seconds) {
            // The phase number is 1-based: row k = 2 reports phase 3. The first bad phase ends the
            // read, so later rows go unchecked.
            out.problemPhase = static_cast<int>(k + 1);
            out.message = NotAWholeNumberInRangeText(r.time, 0, kMaxPhaseSeconds);
            return out;
        }
        ph.time = static_cast<std::uint16_t>(*seconds);
    }
    out.protocol = p;
    return out;
}

void ProtocolDialogModel::Show() {
    page_ = ProtocolPageOf(ActiveProtocol(ctx_.setup), ctx_.setup.patterns);
    // selected_ is cleared so that Overwrite, Load and Delete stay disabled until the user picks
    // an entry.
    problemPhase_ = 0;
    selected_ = 0;
}

void ProtocolDialogModel::Error(const std::string& caption, const std::string& text) {
    prompt_.message(caption, text, MsgIcon::Error, MsgButtons::Ok);
}

std::optional<StimProtocol> ProtocolDialogModel::Read(bool leftOutTimes) {
    const ProtocolPageRead read = ReadProtocolPage(page_, ctx_.setup.patterns, leftOutTimes);
    problemPhase_ = read.problemPhase;
    if (!read.protocol) Error(kConversionErrorCaption, read.message);
    return read.protocol;
}

bool ProtocolDialogModel::Ok() {
    const auto p = Read(false);
    if (!p) return false;
    SetActiveProtocol(ctx_.setup, NormalizeLeftOutPhases(*p));
    SaveLastSetup(ctx_);
    return true;
}

std::vector<std::string> ProtocolDialogModel::LibraryNames() const {
    std::vector<std::string> names;
    for (const auto& p : ctx_.setup.protocols) names.push_back(p.name);
    return names;
}

bool ProtocolDialogModel::Add() {
    problemPhase_ = 0;
    auto& protocols = ctx_.setup.protocols;
    // A full library is refused before the page is read, so no conversion box precedes the full
    // box.
    if (protocols.size() >= static_cast<std::size_t>(kMaxProtocols)) {
        Error(kAddProtocolCaption, kProtocolLibraryFullText);
        return false;
    }
    // The page is read before the name is asked for, so a name is never typed in vain.
    const auto p = Read(true);
    if (!p) return false;
    const auto name = prompt_.askText(kAddProtocolCaption, kAddProtocolPrompt, "");
    // A cancelled prompt or an empty name adds nothing and shows no box.
    if (!name || name->empty()) return false;
    switch (AddLibraryProtocol(protocols, *name, *p)) {
    case LibraryEdit::Done: SaveLastSetup(ctx_); return true;
    // The same box as for a pattern, caption included.
    case LibraryEdit::DuplicateName: Error(kAddPatternCaption, kDuplicateNameText); return false;
    // Any other result fails without a box.
    default: return false;
    }
}

bool ProtocolDialogModel::Overwrite() {
    problemPhase_ = 0;
    if (!Buttons().overwrite) return false;
    const auto p = Read(true);
    if (!p) return false;
    if (prompt_.message(kOverwriteCaption, kOverwriteQuestion, MsgIcon::Question, MsgButtons::YesNo) !=
        MsgResult::Yes)
        return false;
    // selected_ is kept, so the overwritten entry stays selected.
    if (OverwriteLibraryProtocol(ctx_.setup.protocols, selected_, *p) != LibraryEdit::Done) return false;
    SaveLastSetup(ctx_);
    return true;
}

bool ProtocolDialogModel::Load() {
    if (!Buttons().load) return false;
    // Buttons().load guarantees that selected_ - 1 indexes an existing protocol. Load replaces
    // only the page; nothing is saved.
    page_ = ProtocolPageOf(ctx_.setup.protocols[static_cast<std::size_t>(selected_ - 1)], ctx_.setup.patterns);
    problemPhase_ = 0;
    return true;
}

bool ProtocolDialogModel::Delete() {
    if (!Buttons().remove) return false;
    if (prompt_.message(kDeleteCaption, kDeleteQuestion, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return false;
    if (DeleteLibraryProtocol(ctx_.setup.protocols, selected_) != LibraryEdit::Done) return false;
    // The selection is cleared because the old index may now name another entry or lie past the
    // end.
    selected_ = 0;
    SaveLastSetup(ctx_);
    return true;
}

}  // namespace zorv
