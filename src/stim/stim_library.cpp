/*
 * Keeps the caller's pattern and protocol lists within their rules through shared templates: find
 * gives a 1-based index or 0, checkNewName cleans a new name and refuses a full list, an empty
 * name or a duplicate, and checkChange refuses a bad index or entry 1. Overwrites replace only
 * values or phases and keep the stored name; phase pattern names are cleaned like entry names when
 * stored.
 */
#include "stim/stim_library.h"

#include "settings/stim_lines.h"

#include <algorithm>

namespace zorv {

namespace {

// First match wins; returning i + 1 keeps 0 free for "not found" (in ["A", "B"], "B" gives 2).
template <class Entry>
int find(const std::vector<Entry>& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i + 1);
    return 0;
}

// The name as it will be stored, or why it cannot be. The cut comes before the compare:
// two names that differ only after 80 bytes would otherwise both be stored as one.
template <class Entry>
LibraryEdit checkNewName(const std::vector<Entry>& list, std::size_t max, std::string_view name, std::string& clean) {
    // The size check comes first, so a full list reports Full even for an empty or duplicate name.
    if (list.size() >= max) return LibraryEdit::Full;
    clean = CleanEntryName(name);
    if (clean.empty()) return LibraryEdit::EmptyName;
    if (find(list, clean) != 0) return LibraryEdit::DuplicateName;
    return LibraryEdit::Done;
}

// Entry 1 is permanent, so a list can never be emptied through here.
template <class Entry>
LibraryEdit checkChange(const std::vector<Entry>& list, int index) {
    // With three entries only 2 and 3 pass; 0, 4 or a negative index is NoSuchEntry.
    if (index < 1 || static_cast<std::size_t>(index) > list.size()) return LibraryEdit::NoSuchEntry;
    if (index == 1) return LibraryEdit::Permanent;
    return LibraryEdit::Done;
}

template <class Entry>
LibraryEdit erase(std::vector<Entry>& list, int index) {
    const LibraryEdit r = checkChange(list, index);
    // index - 1 is the vector's 0-based position; nothing is erased when the check fails.
    if (r == LibraryEdit::Done) list.erase(list.begin() + (index - 1));
    return r;
}

}  // namespace

int FindLibraryPattern(const std::vector<LibraryPattern>& library, std::string_view name) { return find(library, name); }

int FindLibraryProtocol(const std::vector<StimProtocol>& protocols, std::string_view name) {
    return find(protocols, name);
}

LibraryEdit AddLibraryPattern(std::vector<LibraryPattern>& library, std::string_view name, const StimPattern& pattern) {
    std::string clean;
    if (const LibraryEdit r = checkNewName(library, kMaxPatterns, name, clean); r != LibraryEdit::Done) return r;
    // Checked after cleaning, so a typed name that cleans to the pause name is refused too; a
    // duplicate is reported before this.
    if (clean == kPauseName) return LibraryEdit::ReservedName;
    library.push_back({std::move(clean), pattern});
    return LibraryEdit::Done;
}

LibraryEdit OverwriteLibraryPattern(std::vector<LibraryPattern>& library, int index, const StimPattern& pattern) {
    const LibraryEdit r = checkChange(library, index);
    if (r == LibraryEdit::Done) library[static_cast<std::size_t>(index - 1)].pattern = pattern;
    return r;
}

LibraryEdit DeleteLibraryPattern(std::vector<LibraryPattern>& library, int index) { return erase(library, index); }

namespace {
// Only the phase pattern names change; every other phase field is copied as it stands.
std::array<ProtocolPhase, 5> cleanPhases(const StimProtocol& p) {
    std::array<ProtocolPhase, 5> phases = p.phases;
    for (auto& ph : phases) ph.patternName = CleanEntryName(ph.patternName);
    return phases;
}
}  // namespace

LibraryEdit AddLibraryProtocol(std::vector<StimProtocol>& protocols, std::string_view name, const StimProtocol& protocol) {
    std::string clean;
    if (const LibraryEdit r = checkNewName(protocols, kMaxProtocols, name, clean); r != LibraryEdit::Done) return r;
    protocols.push_back({std::move(clean), cleanPhases(protocol)});
    return LibraryEdit::Done;
}

LibraryEdit OverwriteLibraryProtocol(std::vector<StimProtocol>& protocols, int index, const StimProtocol& protocol) {
    const LibraryEdit r = checkChange(protocols, index);
    if (r == LibraryEdit::Done) protocols[static_cast<std::size_t>(index - 1)].phases = cleanPhases(protocol);
    return r;
}

LibraryEdit DeleteLibraryProtocol(std::vector<StimProtocol>& protocols, int index) { return erase(protocols, index); }

bool PatternUsedByProtocols(std::string_view name, const std::vector<StimProtocol>& protocols,
                            const StimProtocol& active) {
    auto uses = [name](const StimProtocol& p) {
        return std::any_of(p.phases.begin(), p.phases.end(),
                           [name](const ProtocolPhase& ph) { return ph.patternName == name; });
    };
    // The name is compared as given, without cleaning, against the stored phase names.
    return uses(active) || std::any_of(protocols.begin(), protocols.end(), uses);
}

}  // namespace zorv
