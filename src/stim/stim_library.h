#pragma once
// The pattern library and the stored protocols as lists the caller owns: find, add,
// overwrite and delete, each refusing what would break a list. Pure functions; the caller
// saves the settings after a change. Indices are 1-based, as the lists show them.

#include "settings/stim_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorv {

enum class LibraryEdit {
    Done,
    Full,           // 100 patterns or 40 protocols
    EmptyName,
    ReservedName,   // a pattern may not be called as the pause is
    DuplicateName,  // compared after the name is cleaned and cut
    Permanent,      // entry 1 is never overwritten or deleted
    NoSuchEntry,
};

// The first entry whose name is exactly `name` (case counts), or 0.
int FindLibraryPattern(const std::vector<LibraryPattern>& library, std::string_view name);
int FindLibraryProtocol(const std::vector<StimProtocol>& protocols, std::string_view name);

// Appends under the cleaned name (one line, quotes as apostrophes, at most 80 bytes). A
// pattern named as the pause would never run: every phase of that name pauses.
LibraryEdit AddLibraryPattern(std::vector<LibraryPattern>& library, std::string_view name, const StimPattern& pattern);
// Replaces the values of entry `index` and keeps its name.
LibraryEdit OverwriteLibraryPattern(std::vector<LibraryPattern>& library, int index, const StimPattern& pattern);
// Later entries move down one place.
LibraryEdit DeleteLibraryPattern(std::vector<LibraryPattern>& library, int index);

// The protocol's own name is ignored: it is stored as `name`. Phase names are kept as
// the setup file would read them back.
LibraryEdit AddLibraryProtocol(std::vector<StimProtocol>& protocols, std::string_view name, const StimProtocol& protocol);
// Replaces the phases of protocol `index` and keeps its name.
LibraryEdit OverwriteLibraryProtocol(std::vector<StimProtocol>& protocols, int index, const StimProtocol& protocol);
LibraryEdit DeleteLibraryProtocol(std::vector<StimProtocol>& protocols, int index);

// Whether deleting the pattern `name` would leave a phase of a stored protocol or of the
// active one without its pattern (any phase, included or not: it may be included later).
bool PatternUsedByProtocols(std::string_view name, const std::vector<StimProtocol>& protocols,
                            const StimProtocol& active);

// The texts of the library boxes, shared by the pattern and protocol dialogs.
inline constexpr const char* kAddPatternCaption = "Add stimulation pattern";
inline constexpr const char* kAddPatternPrompt = "Enter name for new pattern:";
inline constexpr const char* kPatternLibraryFullText =
    "Pattern memory is full; to add a new one you must first delete one.";
// The protocol dialog shows the same box, caption included, for a duplicate protocol name.
inline constexpr const char* kDuplicateNameText =
    "Pattern name already exists.  Please choose a different one or click on overwrite button.";
inline constexpr const char* kReservedPatternNameText =
    "\"Pause (no stimulation)\" is the name of a pause.  Please choose a different one.";
inline constexpr const char* kAddProtocolCaption = "Add stimulation protocol";
inline constexpr const char* kAddProtocolPrompt = "Enter name for new protocol:";
inline constexpr const char* kProtocolLibraryFullText =
    "Protocol memory is full; to add a new one you must first delete one.";
// Both dialogs ask these, the protocol dialog with the pattern captions.
inline constexpr const char* kOverwriteCaption = "Overwrite stimulation pattern";
inline constexpr const char* kOverwriteQuestion = "Overwrite stored pattern with active pattern?";
inline constexpr const char* kDeleteCaption = "Delete selected pattern";
inline constexpr const char* kDeleteQuestion = "Are you sure (can't undo)?";
inline constexpr const char* kDeleteUsedPatternQuestion =
    "Pattern has been used in one or more protocols, which won't work if you delete it.  Delete anyway?";

}  // namespace zorv
