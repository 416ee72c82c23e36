/*
 * Finds the analysis program's folder and passes it the last saved dataset. HandOffLastTrial
 * writes the settings value first. Only when the analysis program file exists does it write the
 * folder and name lines to a temporary file and rename it over last.txt. Its result reflects the
 * settings write alone.
 */
#include "companions/last_trial.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/settings_store.h"

namespace zorv {

std::filesystem::path AnalysisFolder(const SettingsStore& store) {
    // A stored folder wins only when non-empty; an empty value falls through to the environment.
    if (auto v = store.RegistryReadText(kParametersKey, kAnalysisFolderValue); v && !v->empty()) return *v;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "Quarn" / "Mosk";
    const char* home = std::getenv("HOME");
    // With HOME unset the result is the relative path .local/share/Quarn/Mosk.
    return std::filesystem::path(home ? home : "") / ".local" / "share" / "Quarn" / "Mosk";
}

LastTrialLines LastTrialText(const std::string& base) {
    // A drive path is a letter followed by a colon, as in C:\data\trial.
    const bool drive = base.size() >= 2 && std::isalpha(static_cast<unsigned char>(base[0])) && base[1] == ':';
    std::string path = base;
    if (drive) {
        for (char& c : path)
            if (c == '\\') c = '/';
    }
    const std::size_t slash = path.find_last_of('/');
    LastTrialLines out;
    out.name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (drive) {
        // Strips the drive prefix, e.g. C:\data\trial gives folder C:/data and rest /data, then
        // /cygdrive/c/data and name trial.
        std::string rest = folder.size() > 2 ? folder.substr(2) : std::string();
        folder = "/cygdrive/";
        folder += static_cast<char>(std::tolower(static_cast<unsigned char>(base[0])));
        if (!rest.empty() && rest.front() != '/') folder += '/';
        folder += rest;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    out.folder = folder;
    return out;
}

bool HandOffLastTrial(SettingsStore& store, const std::string& base, const std::filesystem::path& analysisFolder) {
    const bool stored = store.RegistryWriteText(kParametersKey, kLastTrialValue, base);
    std::error_code ec;
    if (analysisFolder.empty() || !std::filesystem::is_regular_file(analysisFolder / kAnalysisProgram, ec))
        return stored;
    const LastTrialLines lines = LastTrialText(base);
    const std::filesystem::path target = analysisFolder / kLastTrialFile;
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return stored;
        f << lines.folder << "\n" << lines.name << "\n";
        f.close();
        if (!f) {
            std::filesystem::remove(temp, ec);
            return stored;
        }
    }
    std::filesystem::rename(temp, target, ec);
    // A failed rename leaves last.txt as it was and removes the temporary file.
    if (ec) std::filesystem::remove(temp, ec);
    return stored;
}

}  // namespace zorv
