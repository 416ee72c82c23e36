/*
 * Finds where the program and the user's data live on Linux. The program's folder comes from
 * /proc/self/exe. The documents folder comes from the environment, the XDG user-dirs file, or
 * HOME. Discover creates a data folder under the documents folder and passes both to At, which
 * normalises them to end in one '/' and derives the data file names. Call RebuildTemporaryNames
 * again when the data folder changes.
 */
#include "platform/locations.h"

#include "platform/file_ops.h"
#include "platform/text.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace zorv {
namespace fs = std::filesystem;

namespace {
fs::path homeFolder() {
    const char* h = std::getenv("HOME");
    // An unset or empty HOME falls back to the system's temporary folder.
    return h && *h ? fs::path(h) : fs::temp_directory_path();
}

// The DOCUMENTS line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documentsFromUserDirs() {
    fs::path cfg;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) cfg = x;
    else cfg = homeFolder() / ".config";
    std::string data;
    // Capped at 64 KiB; a missing or unreadable file gives an empty result.
    if (!ReadSmallFile(cfg / "user-dirs.dirs", 1u << 16, data)) return {};
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string found;
    ForEachLine(data, [&](std::string_view line) {
        if (line.substr(0, key.size()) != key) return true;
        std::string value(line.substr(key.size()));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, "$HOME/Documents" becomes "/home/u/Documents"; substr(5) drops the
        // five characters of "$HOME".
        if (value.rfind("$HOME", 0) == 0) value = homeFolder().string() + value.substr(5);
        // Only an absolute path is accepted; a relative value or one naming another variable is
        // ignored.
        if (!value.empty() && value.front() == '/') found = value;
        return found.empty();
    });
    if (!found.empty()) return found;
    return {};
}
}  // namespace

fs::path DocumentsFolder() {
    // The environment variable takes priority over the user-dirs file.
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    if (auto v = documentsFromUserDirs(); !v.empty()) return v;
    return homeFolder() / "Documents";
}

fs::path ExecutableFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current folder is used; if that fails too, the path is
    // empty.
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

std::string WithTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

Locations Locations::At(const fs::path& programFolder, const fs::path& userDataFolder) {
    Locations l;
    l.ProgramFolder = WithTrailingSeparator(programFolder.string());
    l.UserDataFolder = WithTrailingSeparator(userDataFolder.string());
    std::error_code ec;
    // An error while checking counts as absent.
    l.OwnDriverPresent = fs::exists(fs::path(l.ProgramFolder) / "Drivers" / "ZorvUSB.sys", ec);
    // An empty folder means the user data folder.
    l.RebuildTemporaryNames({});
    return l;
}

Locations Locations::Discover() {
    auto user = DocumentsFolder() / "Quarn";
    std::error_code ec;
    // Creates the folder if it is missing; an error here is not reported, and At gets the path
    // either way.
    fs::create_directories(user, ec);
    return At(ExecutableFolder(), user);
}

void Locations::RebuildTemporaryNames(const std::string& dataDir) {
    // With UserDataFolder "/home/u/Docs/X/" and an empty dataDir, DatasetBase is
    // "/home/u/Docs/X/data" and RawFileName is ".../data.bin". DeleteTemporaryFiles given
    // DatasetBase therefore matches data.bin.
    const std::string folder = dataDir.empty() ? UserDataFolder : WithTrailingSeparator(dataDir);
    DatasetBase = folder + "data";
    RawFileName = folder + "data.bin";
}

}  // namespace zorv
