#pragma once
// Where the program finds its own files and keeps the user's. Main thread only.

#include <filesystem>
#include <string>

namespace zorv {

// The user's documents folder: $XDG_DOCUMENTS_DIR, else the DOCUMENTS entry of
// user-dirs.dirs, else ~/Documents.
std::filesystem::path DocumentsFolder();

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

struct Locations {
    std::string ProgramFolder;   // ends in "/"
    std::string UserDataFolder;  // documents folder + "Quarn/", ends in "/"
    bool OwnDriverPresent = false;
    std::string DatasetBase;     // temporary base name of a recording
    std::string RawFileName;     // DatasetBase + ".bin"

    // Start-up: the executable's folder, the documents folder (its "Quarn" folder is
    // created), the driver flag and the temporary names in the user data folder.
    static Locations Discover();
    // For tests and tools: explicit folders, nothing created.
    static Locations At(const std::filesystem::path& programFolder, const std::filesystem::path& userDataFolder);

    // The temporary names follow the data folder: dataDir when non-empty, else UserDataFolder.
    void RebuildTemporaryNames(const std::string& dataDir);

    std::string LastSetupPath() const { return UserDataFolder + "last.set"; }
};

// A folder text ending in exactly one "/".
std::string WithTrailingSeparator(std::string folder);

}  // namespace zorv
