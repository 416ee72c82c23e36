/*
 * Keeps the settings in an INI-style file and reads or rewrites the whole file on every access.
 * Each public reader calls read(), which parses the file into a map of sections to name/value
 * pairs. Each writer reads that map, changes one value, then hands it to write(), which writes it
 * out in section and name order and replaces the file atomically. Values carry a type prefix, so a
 * value stored as text reads back as nothing through the dword reader, and the other way round. An
 * empty path makes both steps do nothing.
 */
#include "platform/settings_store.h"

#include "platform/file_ops.h"
#include "platform/text.h"

#include <charconv>
#include <cstdlib>

namespace zorv {
namespace fs = std::filesystem;

namespace {
// The size limit handed to ReadSmallFile; when that read fails, the store reads as empty.
constexpr std::size_t kMaxStoreBytes = 1u << 20;

fs::path defaultStoreFile() {
    fs::path base;
    // A variable that is set but empty counts as unset, so the search falls through to HOME and
    // then to the temporary folder.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = fs::path(h) / ".config";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "Quarn" / "ZorvUSB.ini";
}

// Values are stored as "dword:N" or "text:..." so a reader knows what was written.
std::string escape(const std::string& s) {
    // Backslash, LF and CR become two-character escapes so a value always stays on one line: the
    // text a, LF, b is written as the four characters a, backslash, n, b.
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Reverses escape: a backslash takes the next character, turning n and r back into LF and CR and
// any other character, a second backslash included, into itself; a backslash at the very end is
// kept as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

SettingsStore::SettingsStore() : file_(defaultStoreFile()) {}
SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

SettingsStore::Values SettingsStore::read() const {
    Values v;
    // A detached store, with its empty path, reads as empty without touching the disk.
    if (file_.empty()) return v;
    std::string data;
    // A missing or unreadable file reads as empty, so the first write starts a fresh file.
    if (!ReadSmallFile(file_, kMaxStoreBytes, data)) return v;
    std::string section;
    ForEachLine(data, [&](std::string_view l) {
        std::string line(l);
        // A bracketed line opens a section; lines before the first section and lines without '='
        // are ignored, and a later duplicate name overwrites an earlier one.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (auto eq = line.find('='); eq != std::string::npos && !section.empty()) {
            // Only the first '=' splits, so a value may itself contain '='; names are taken as
            // they stand, without unescaping.
            v[section][line.substr(0, eq)] = unescape(line.substr(eq + 1));
        }
        return true;
    });
    return v;
}

bool SettingsStore::write(const Values& v) const {
    // Writing to a detached store reports success but keeps nothing.
    if (file_.empty()) return true;
    std::error_code ec;
    // The error code absorbs a failure to create the folder, so the result depends only on
    // AtomicWriteFile.
    fs::create_directories(file_.parent_path(), ec);
    std::string out;
    for (const auto& [section, values] : v) {
        out += "[" + section + "]\n";
        for (const auto& [name, value] : values) out += name + "=" + escape(value) + "\n";
    }
    return static_cast<bool>(AtomicWriteFile(file_, out));
}

std::optional<std::string> SettingsStore::RegistryReadText(const std::string& key, const std::string& name) const {
    auto v = read();
    auto s = v.find(key);
    if (s == v.end()) return std::nullopt;
    auto it = s->second.find(name);
    // rfind at position 0 tests for the prefix only; a value without the "text:" prefix counts as
    // unreadable.
    if (it == s->second.end() || it->second.rfind("text:", 0) != 0) return std::nullopt;
    return it->second.substr(5);
}

std::optional<std::uint32_t> SettingsStore::RegistryReadDword(const std::string& key, const std::string& name) const {
    auto v = read();
    auto s = v.find(key);
    if (s == v.end()) return std::nullopt;
    auto it = s->second.find(name);
    if (it == s->second.end() || it->second.rfind("dword:", 0) != 0) return std::nullopt;
    std::uint32_t value = 0;
    const std::string& t = it->second;
    // The digits after the 6-character "dword:" prefix must all parse into 32 bits: "dword:12x" or
    // a number past 4294967295 yields nothing.
    auto [p, err] = std::from_chars(t.data() + 6, t.data() + t.size(), value);
    if (err != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return value;
}

bool SettingsStore::RegistryWriteText(const std::string& key, const std::string& name, const std::string& value) {
    auto v = read();
    // Read, modify, write: every other key and value is carried over, and operator[] creates a
    // missing section or name.
    v[key][name] = "text:" + value;
    return write(v);
}

bool SettingsStore::RegistryWriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
    auto v = read();
    v[key][name] = "dword:" + std::to_string(value);
    return write(v);
}

}  // namespace zorv
