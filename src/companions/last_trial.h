#pragma once
// Tells the analysis program which dataset was saved last: the "lasttrial" value in the
// settings store and, when the analysis program is installed, its "last.txt". Main thread.

#include <filesystem>
#include <string>

namespace zorv {

class SettingsStore;

// Where the analysis program is looked for: the settings store's "analysisFolder" under
// the program's parameters key, else $XDG_DATA_HOME (or ~/.local/share) + "/Quarn/Mosk".
// It counts as installed when "mosk" is a file in that folder.
inline constexpr const char* kAnalysisFolderValue = "analysisFolder";
inline constexpr const char* kAnalysisProgram = "mosk";
inline constexpr const char* kLastTrialValue = "lasttrial";
inline constexpr const char* kLastTrialFile = "last.txt";
std::filesystem::path AnalysisFolder(const SettingsStore& store);

struct LastTrialLines {
    std::string folder;  // no trailing "/"
    std::string name;
};
// A drive-letter path "X:\a\b\name" becomes "/cygdrive/x/a/b" and "name"; a POSIX path
// keeps its folder as it is.
LastTrialLines LastTrialText(const std::string& base);

// Writes both; a missing analysis program or an unwritable file is skipped silently, as
// the analysis program is optional. The file is replaced whole, never seen half written.
// False only when the settings store refused the value.
bool HandOffLastTrial(SettingsStore& store, const std::string& base, const std::filesystem::path& analysisFolder);

}  // namespace zorv
