#pragma once
// The per-user settings store that stands in for the registry: an INI file below the
// user's configuration folder, with the registry's key paths as sections and its value
// names as keys. Main thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zorv {

// The key paths and value names the program keeps.
inline constexpr const char* kParametersKey = "Software\\Quarn\\ZorvUSB\\Parameters";  // "preamptype", "lasttrial"
// Present when the companion tracking program is installed ("tbrZoom.Position").
inline constexpr const char* kZorvTrackKey = "Software\\Quarn\\ZorvTrack\\Parameters\\frmMainForm.rsPropSaver1";

class SettingsStore {
public:
    // The user's store: $XDG_CONFIG_HOME (else ~/.config) + "/Quarn/ZorvUSB.ini".
    SettingsStore();
    explicit SettingsStore(std::filesystem::path file);
    // A store that holds nothing and keeps nothing: for offline tools that must not touch
    // the user's settings.
    static SettingsStore Detached() { return SettingsStore(std::filesystem::path()); }
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    SettingsStore(SettingsStore&&) = default;
    SettingsStore& operator=(SettingsStore&&) = default;

    const std::filesystem::path& file() const { return file_; }

    // Readers give nothing when the key or value is missing or unreadable.
    std::optional<std::string> RegistryReadText(const std::string& key, const std::string& name) const;
    std::optional<std::uint32_t> RegistryReadDword(const std::string& key, const std::string& name) const;
    // Writers create the key when it is missing; a failure to store is reported, not thrown.
    bool RegistryWriteText(const std::string& key, const std::string& name, const std::string& value);
    bool RegistryWriteDword(const std::string& key, const std::string& name, std::uint32_t value);

private:
    using Values = std::map<std::string, std::map<std::string, std::string>>;
    Values read() const;
    bool write(const Values& v) const;

    std::filesystem::path file_;
};

}  // namespace zorv
