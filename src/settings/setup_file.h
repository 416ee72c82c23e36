#pragma once
// The setup file (".set"): reset, load and save of SystemSetup, the trial header, the
// library and protocol lines, and the tolerant single-key reader used on stored files.
// Main thread only.

#include "platform/text.h"
#include "settings/setup_context.h"
#include "settings/stim_lines.h"
#include "settings/system_setup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorv {

// Larger files are refused as "cannot be opened": a 128-channel setup is about 100 KB.
inline constexpr std::size_t kMaxSetupFileBytes = 4u << 20;

// ---- value parsers ---------------------------------------------------------------
// Each gives nothing where the value counts as missing (no digits, overflow, junk).

// Blanks, optional sign, decimal or "$"/"x"/"0x" hexadecimal digits up to the first
// character that does not fit. A 32-bit result; hexadecimal wraps as two's complement.
std::optional<std::int64_t> ParseVal(std::string_view v);
// Must start with a digit (or "-" when allowNegative); digits up to the first non-digit.
// Decimal floating point with "."; the whole value must be a finite number.
std::optional<double> ParseDouble(std::string_view v);

// ---- the line list ---------------------------------------------------------------
// The lines of a file being loaded. A lookup uses up the first unused line with the key,
// so a key that appears twice gives its first line first.
class SetupLineList {
public:
    explicit SetupLineList(std::string_view text);
    SetupLineList(const SetupLineList&) = delete;
    SetupLineList& operator=(const SetupLineList&) = delete;

    // The value of the first unused line whose key is `key` (trailing blanks removed while
    // at least two characters remain), or nothing.
    std::optional<std::string> Take(const std::string& key);

private:
    struct Values {
        std::vector<std::string> values;  // in file order
        std::size_t next = 0;             // the first one not used yet
    };
    std::unordered_map<std::string, Values> byKey_;
};

// ---- operations ------------------------------------------------------------------

void ResetSystemSetup(SetupContext& ctx);
void ApplyDefaultFilterDesigns(SetupContext& ctx);

// Loads a setup file over the current settings. False, changing nothing, when the file
// cannot be opened (missing, unreadable, not a regular file, or larger than the limit).
// `ignored`, when given, receives one line per key that is there but whose value the load
// cannot take ("key value (why)"); the desktop program ignores them in silence.
bool LoadSystemSetup(SetupContext& ctx, const std::string& path, bool explicitOpen,
                     std::string* palettePath = nullptr, std::vector<std::string>* ignored = nullptr);
// The same from text already in memory.
void LoadSystemSetupText(SetupContext& ctx, std::string_view text, bool explicitOpen,
                         std::string* palettePath = nullptr, std::vector<std::string>* ignored = nullptr);

// Writes the file through a temporary file and a rename; false, leaving any old file
// untouched, when it cannot be written.
bool SaveSystemSetup(SetupContext& ctx, const std::string& path, bool withTrialHeader);
// The bytes SaveSystemSetup writes.
std::string FormatSystemSetup(const SystemSetup& s, bool withTrialHeader, const std::string& swVersion);
std::string FormatTrialHeader(const SystemSetup& s, const std::string& swVersion);

bool LoadLastSetup(SetupContext& ctx);
bool SaveLastSetup(SetupContext& ctx);

bool IsTrialSetupFile(const std::string& path);
bool IsTrialSetupText(std::string_view text);

// Seconds between 1970-01-01 00:00:00 and the local wall-clock time now.
std::int64_t LocalNowSeconds();

// ---- library and protocol lines ----------------------------------------------------
// False (the entry untouched) when the quotes or the numbers are incomplete.
// A name as it may be stored: double quotes become apostrophes, line breaks blanks, at most 80 bytes.

// ---- the tolerant reader ------------------------------------------------------------
// The first word after the key of the first line whose key (up to "=", else TAB, else
// blank) equals `key` without regard to case; empty when there is none.
std::string ReadSetupValue(std::string_view text, std::string_view key);
// Typed forms: the variable is left unchanged when the key is missing or unreadable.
void ReadSetupWord(std::string_view text, std::string_view key, std::uint16_t& value);
void ReadSetupInt(std::string_view text, std::string_view key, std::int32_t& value);
void ReadSetupDigits(std::string_view text, std::string_view key, std::int32_t& value);
// Reads a stored setup file for the tolerant reader; nothing when it cannot be opened.
std::optional<std::string> ReadSetupText(const std::string& path);

}  // namespace zorv
