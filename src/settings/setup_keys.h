#pragma once
// One descriptor per key of the setup file: name, width, decimals, default, load rule,
// range and write condition. The writer, the loader and ResetSystemSetup all walk this
// one table, so a key cannot be written one way and read another.

#include "settings/system_setup.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zorv {

enum class FieldType : std::uint8_t { U8, U16, U32, I32, I64, Double, Text };

// A typed view of one field of a SystemSetup.
struct FieldRef {
    FieldType type;
    void* p;

    std::int64_t getInt() const;
    void setInt(std::int64_t v) const;
    double getDouble() const { return *static_cast<double*>(p); }
    void setDouble(double v) const { *static_cast<double*>(p) = v; }
    std::string& text() const { return *static_cast<std::string*>(p); }
};

enum class Section : std::uint8_t {
    Hardware, Channels, Audio, References, Scope, Tracker, Stimulator, Evoked, Electrodes, Inputs,
    SpikeBpfRaw, Program
};

enum class Parser : std::uint8_t { Val, Digits, Double, Text, Date };

enum class Special : std::uint8_t {
    None,
    ModeAnalog32,  // the FreeReferencing flag, written only
    PatternList,   // numPatterns and the library lines
    ProtocolList,  // numProtocols and the protocol lines
    RawRate,       // "rawRate 48000" / "rawRate 24000"
};

enum class Missing : std::uint8_t {
    Keep,         // a missing key leaves the field
    Empty,        // a missing key empties the text
    Default,      // a missing (or, for texts, empty) key gives the default
};

enum class WriteWhen : std::uint8_t { Always, Mode128, NonEmpty, Not100 };

struct KeyDesc {
    std::string name;
    Section section = Section::Program;
    FieldType type = FieldType::U16;
    Parser parser = Parser::Val;
    Special special = Special::None;
    Missing missing = Missing::Keep;
    WriteWhen when = WriteWhen::Always;
    std::uint8_t decimals = 0;
    bool loaded = true;
    bool cut16 = false;          // loaded through a 16-bit conversion
    bool emptyIsMissing = false; // a present but empty text counts as missing
    std::size_t maxLength = 0;   // texts: cut to this many bytes (0 = no limit)
    int channel = -1;            // per-channel keys: the channel
    bool ranged = false;
    double lo = 0, hi = 0;
    std::function<FieldRef(SystemSetup&)> field;
    std::variant<std::int64_t, double, std::string> def;
};

// The whole table, built once, in file order (128 channels; the writer skips what it must).
const std::vector<KeyDesc>& SetupKeyTable();

}  // namespace zorv
