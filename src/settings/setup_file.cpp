/*
 * Reads, writes and resets the system setup file, a text of "key value" lines described by the key
 * table. ResetSystemSetup fills each non-hardware key with its default. The Loader takes each line
 * at most once by key, section by section, checking parse and range and reporting rejected lines.
 * It also converts references when the file's referencing kind differs from the system's, and
 * computes lockouts the file omits. FormatSystemSetup walks the same table to write lines, and
 * SaveSystemSetup writes the text and mirrors preamptype into the settings store.
 */
#include "settings/setup_file.h"
#include "settings/setting_groups.h"

#include "dsp/iir_designer.h"
#include "platform/calendar.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "settings/filter_designs.h"
#include "settings/setup_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <ctime>
#include <limits>

namespace zorv {

// Out-of-line destructors for the abstract interfaces used by the settings code.
FilterDesigner::~FilterDesigner() = default;
SetupHardware::~SetupHardware() = default;
SettingsApplier::~SettingsApplier() = default;

// ---- parsers ---------------------------------------------------------------------

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Parses an integer with optional leading blanks and a sign, in decimal or hex (a "$", "x" or "0x"
// prefix), stopping at the first non-digit. Decimal must fit a signed 32-bit int and hex 32 bits.
// For example, "$FFFFFFFF" gives -1, "-2147483648" is accepted, and "2147483648" gives nothing.
std::optional<std::int64_t> ParseVal(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    bool hex = false;
    if (i < v.size() && (v[i] == '$' || v[i] == 'x' || v[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    // Checking the limit after every digit keeps magnitude far from 64-bit overflow.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < v.size(); ++i) {
        int d = hex ? hexValue(v[i]) : (isDigit(v[i]) ? v[i] - '0' : -1);
        if (d < 0) break;
        magnitude = magnitude * (hex ? 16u : 10u) + static_cast<std::uint64_t>(d);
        if (magnitude > limit) return std::nullopt;
        ++digits;
    }
    // Text with no digits, such as "" or "-", gives nothing; trailing text is ignored, so "12ab"
    // gives 12.
    if (digits == 0) return std::nullopt;
    std::int64_t r = static_cast<std::int64_t>(magnitude);
    if (hex && r > 0x7FFFFFFF) r -= 0x100000000ll;  // 32-bit two's complement
    return negative ? -r : r;
}

// Accepts only when the whole text is in plain decimal form. Leading blanks, "inf", "nan" and hex
// are rejected, as are exponents of more than six digits and results that overflow.
std::optional<double> ParseDouble(std::string_view v) {
    // Plain decimal syntax only: sign, digits, ".", digits, optional exponent.
    std::size_t i = 0;
    std::string clean;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) clean += v[i++];
    std::size_t mantissa = 0;
    while (i < v.size() && isDigit(v[i])) clean += v[i++], ++mantissa;
    if (i < v.size() && v[i] == '.') {
        clean += v[i++];
        while (i < v.size() && isDigit(v[i])) clean += v[i++], ++mantissa;
    }
    if (mantissa == 0) return std::nullopt;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        clean += v[i++];
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) clean += v[i++];
        std::size_t exp = 0;
        while (i < v.size() && isDigit(v[i]) && exp < 6) clean += v[i++], ++exp;
        if (exp == 0) return std::nullopt;
    }
    if (i != v.size()) return std::nullopt;
    double r = 0.0;
    // std::from_chars does not take a leading '+', so it is stepped over; clean is never empty
    // here because mantissa is non-zero.
    const char* first = clean.data() + (clean[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, clean.data() + clean.size(), r);
    if (ec != std::errc() || ptr != clean.data() + clean.size()) return std::nullopt;
    if (!std::isfinite(r)) return std::nullopt;
    return r;
}

// ---- line list --------------------------------------------------------------------


SetupLineList::SetupLineList(std::string_view text) {
    // Each line splits at its first blank into key and value; a line without a blank gives the
    // whole line as both. Values of a repeated key queue up in file order.
    ForEachLine(text, [this](std::string_view line) {
        const std::size_t blank = line.find(' ');
        std::string key(line.substr(0, blank));
        std::string value(blank == std::string_view::npos ? line : line.substr(blank + 1));
        while (value.size() >= 2 && value.back() == ' ') value.pop_back();
        byKey_[std::move(key)].values.push_back(std::move(value));
        return true;
    });
}

std::optional<std::string> SetupLineList::Take(const std::string& key) {
    auto it = byKey_.find(key);
    // Each value is handed out once, so a second Take of a key that had one line gives nothing.
    if (it == byKey_.end() || it->second.next >= it->second.values.size()) return std::nullopt;
    return std::move(it->second.values[it->second.next++]);
}

// ---- library and protocol lines -----------------------------------------------------


// ---- reset ---------------------------------------------------------------------------

void ApplyDefaultFilterDesigns(SetupContext& ctx) {
    // Without a designer no default design is made.
    if (!ctx.designer) return;
    for (DefaultDesign which : {DefaultDesign::Highpass, DefaultDesign::Lowpass})
        ctx.designer->DesignDefault(which, DefaultFilterRequest(ctx.setup, which, ctx.dspSampleRate));
}

namespace {
// Writes a key's table default into its field according to the parser kind; the palette default is
// prefixed with the program folder.
void setDefault(SetupContext& ctx, const KeyDesc& k) {
    FieldRef f = k.field(ctx.setup);
    if (k.parser == Parser::Text) {
        f.text() = std::get<std::string>(k.def);
        if (k.name == "palette") f.text() = ctx.locations.ProgramFolder + f.text();
    } else if (k.parser == Parser::Double) {
        f.setDouble(std::get<double>(k.def));
    } else {
        f.setInt(std::get<std::int64_t>(k.def));
    }
}
}  // namespace

// Keys of the hardware section, and keys without a field, keep their current values.
void ResetSystemSetup(SetupContext& ctx) {
    SystemSetup& s = ctx.setup;
    for (const KeyDesc& k : SetupKeyTable()) {
        if (k.section == Section::Hardware || !k.field) continue;
        setDefault(ctx, k);
    }
    s.rawRate = 0;
    s.patterns = {DefaultLibraryPattern()};
    s.protocols = {DefaultProtocol()};
    s.HasChannel128Entries = false;
    s.preamptype = 0;
    // The default designs are remade from the fresh defaults at the current sample rate.
    ApplyDefaultFilterDesigns(ctx);
}

// ---- load ----------------------------------------------------------------------------

namespace {

// The largest value each field type holds, used as the bound for digit-only parsing.
std::int64_t maxFor(FieldType t) {
    switch (t) {
        case FieldType::U8: return 0xFF;
        case FieldType::U16: return 0xFFFF;
        case FieldType::U32: return 0xFFFFFFFFll;
        case FieldType::I32: return 0x7FFFFFFFll;
        default: return std::numeric_limits<std::int64_t>::max();
    }
}

// A key without a range accepts any value.
bool inRange(const KeyDesc& k, double v) { return !k.ranged || (v >= k.lo && v <= k.hi); }

// One load of a setup text. It owns the line list, so each line is taken at most once across all
// sections, and it records whether the two lockouts came from the file.
class Loader {
public:
    Loader(SetupContext& ctx, std::string_view text, std::vector<std::string>* ignored)
        : ctx_(ctx), s_(ctx.setup), lines_(text), ignored_(ignored) {}

    void run(std::string* palettePath);

private:
    const KeyDesc& key(std::string_view name) const {
        for (const KeyDesc& k : SetupKeyTable())
            if (k.name == name) return k;
        std::abort();  // a name of this file that is not in the table: a programming error
    }
    void load(const KeyDesc& k);
    void loadList(const KeyDesc& k);
    void convertReferences(bool toFree, int n);
    void loadSection(Section sec, int channels);
    // A line that is there but whose value the load cannot take.
    void ignore(const std::string& key, const std::string& value, const char* why) {
        if (ignored_) ignored_->push_back(key + " " + value + " (" + why + ")");
    }

    SetupContext& ctx_;
    SystemSetup& s_;
    SetupLineList lines_;
    std::vector<std::string>* ignored_;
    bool spikeLockoutPresent_ = false;
    bool bpfLockoutPresent_ = false;
};

// List keys and the raw rate are handled separately. Text is cut to maxLength. Numbers are parsed
// by the key's parser and range-checked before being written. A missing value applies the key's
// Missing rule. An unparsable value is reported and also applies it, while an out-of-range value
// is reported and leaves the field as it was.
void Loader::load(const KeyDesc& k) {
    if (k.special == Special::PatternList || k.special == Special::ProtocolList) {
        loadList(k);
        return;
    }
    if (k.special == Special::RawRate) {
        auto v = lines_.Take(k.name);
        auto r = v ? ParseVal(*v) : std::nullopt;
        // Only 24000 selects rawRate 1; anything else gives 0, so 32000 gives 0 and a report.
        s_.rawRate = (r && *r == 24000) ? 1 : 0;
        if (v && (!r || (*r != 24000 && *r != 48000))) ignore(k.name, *v, "neither 48000 nor 24000");
        return;
    }
    // Keys marked as not loaded, and keys without a field, are skipped.
    if (!k.field || !k.loaded) return;
    FieldRef f = k.field(s_);
    auto v = lines_.Take(k.name);

    if (k.parser == Parser::Text) {
        if (!v || (k.emptyIsMissing && v->empty())) {
            if (k.missing == Missing::Empty) f.text().clear();
            else if (k.missing == Missing::Default) setDefault(ctx_, k);
            return;
        }
        std::string t = std::move(*v);
        // Over-long text is truncated, not rejected.
        if (k.maxLength && t.size() > k.maxLength) t.resize(k.maxLength);
        f.text() = std::move(t);
        return;
    }

    auto missing = [&] {
        if (k.missing == Missing::Default) setDefault(ctx_, k);
    };
    // A number key treats an empty value like a missing line.
    if (!v || v->empty()) return missing();

    if (k.parser == Parser::Double) {
        auto d = ParseDouble(*v);
        if (!d) {
            ignore(k.name, *v, "not a number");
            return missing();
        }
        if (inRange(k, *d)) f.setDouble(*d);
        else ignore(k.name, *v, "out of range");
        return;
    }

    std::optional<std::int64_t> r;
    if (k.parser == Parser::Digits) r = ParseDigits(*v, maxFor(k.type));
    else if (k.parser == Parser::Date) r = ParseDigits(*v, std::numeric_limits<std::int64_t>::max() / 2, true);
    else r = ParseVal(*v);
    if (!r) {
        ignore(k.name, *v, "not a number");
        return missing();
    }

    std::int64_t x = *r;
    if (k.parser == Parser::Val) {
        // A 16-bit or cut16 Val field keeps the low 16 bits before the range check, so "$10005"
        // stores 5.
        if (k.cut16 || k.type == FieldType::U16) x &= 0xFFFF;
        if (k.type == FieldType::U8) {
            // A U8 field is range-checked before it is cut to 8 bits, so an out-of-range value is
            // rejected rather than wrapped.
            if (!inRange(k, static_cast<double>(x))) return ignore(k.name, *v, "out of range");
            x &= 0xFF;
        }
    }
    if (!inRange(k, static_cast<double>(x))) return ignore(k.name, *v, "out of range");
    f.setInt(x);
    // A lockout counts as given only when its value was taken; else it is computed.
    if (k.name == "spikeLockout") spikeLockoutPresent_ = true;
    if (k.name == "BPFspikeLockout") bpfLockoutPresent_ = true;
}

// Entries whose line is missing or unreadable keep what the list held at their place.
template <class Entry, class Parse, class Ignore>
void loadEntries(SetupLineList& lines, const std::string& prefix, std::int64_t count, std::vector<Entry>& list,
                 Parse parse, Ignore ignore) {
    // Entries are numbered from 1, and the list is replaced only if at least one entry was kept.
    // For example, count 3 with entry 2 unreadable keeps the old second entry, or drops it when
    // the old list had only one.
    std::vector<Entry> next;
    for (std::int64_t i = 1; i <= count; ++i) {
        Entry e;
        const std::string key = prefix + std::to_string(i);
        auto line = lines.Take(key);
        const auto old = static_cast<std::size_t>(i - 1);
        if (line && parse(*line, e)) {
            next.push_back(std::move(e));
            continue;
        }
        if (line) ignore(key, *line, "not a whole entry");
        if (old < list.size()) next.push_back(list[old]);
    }
    if (!next.empty()) list = std::move(next);
}

void Loader::loadList(const KeyDesc& k) {
    const bool patterns = k.special == Special::PatternList;
    auto v = lines_.Take(k.name);
    auto r = v ? ParseVal(*v) : std::nullopt;
    // The count keeps its low 16 bits and is capped at the list's maximum; a zero, missing or
    // unreadable count leaves the list untouched.
    const std::int64_t count = std::min<std::int64_t>(r ? (*r & 0xFFFF) : 0, patterns ? kMaxPatterns : kMaxProtocols);
    if (count == 0) return;
    auto ignored = [this](const std::string& key, const std::string& value, const char* why) { ignore(key, value, why); };
    if (patterns) loadEntries(lines_, "stim_patt_", count, s_.patterns, ParsePatternEntry, ignored);
    else loadEntries(lines_, "stim_prot_", count, s_.protocols, ParseProtocolEntry, ignored);
}

// Skips per-channel keys beyond the channels present, the channel mode (already read by run), and
// 128-channel-only keys unless that mode is on.
void Loader::loadSection(Section sec, int channels) {
    for (const KeyDesc& k : SetupKeyTable()) {
        if (k.section != sec) continue;
        if (k.channel >= channels) continue;
        if (k.name == "mode128channels") continue;  // loaded first
        if (k.when == WriteWhen::Mode128 && s_.mode128channels != 1) continue;
        load(k);
    }
}

// With toFree, each channel's slot 0..7 becomes the channel named by that slot of ref (channels
// 0..63) or ref128, and slots above 7 read slot 0. Otherwise references are packed into at most
// eight slots per half, one per tetrode, keyed by the tetrode's first channel.
void Loader::convertReferences(bool toFree, int n) {
    if (toFree) {
        // Slot numbers become the channels their slots name.
        for (int c = 0; c < n; ++c) {
            const auto u = static_cast<std::size_t>(c);
            std::size_t slot = s_.b_in_ch[u];
            if (slot > 7) slot = 0;
            const auto& refs = c < 64 ? s_.ref : s_.ref128;
            // Clamping keeps the result a valid channel even when a slot entry is outside the
            // range.
            s_.b_in_ch[u] = static_cast<std::uint16_t>(std::clamp(refs[slot], 0, kMaxChannels - 1));
        }
        return;
    }
    // Channel references become slots, tetrode by tetrode; a tetrode that needs a ninth
    // reference, or whose channels disagree, is reported in ChangedReferenceChannels.
    s_.ChangedReferenceChannels.clear();
    s_.ref.fill(0);
    s_.ref128.fill(0);
    auto note = [&](int c) {
        if (!s_.ChangedReferenceChannels.empty()) s_.ChangedReferenceChannels += ",";
        s_.ChangedReferenceChannels += std::to_string(c + 1);
    };
    // For example, tetrodes whose first channels reference 5, 9 and 5 take slots 0, 1 and 0. A
    // ninth distinct reference gets slot 0, and all four of its channels are noted, 1-based.
    auto half = [&](int first, std::array<std::int32_t, 8>& slots) {
        int used = 0;
        for (int t = first; t < first + 64; t += 4) {
            const auto u0 = static_cast<std::size_t>(t);
            const std::int32_t R = s_.b_in_ch[u0];
            int taken = -1;
            bool failed = false;
            for (int i = 0; i < used; ++i)
                if (slots[static_cast<std::size_t>(i)] == R) taken = i;
            if (taken < 0) {
                if (used < 8) {
                    slots[static_cast<std::size_t>(used)] = R;
                    taken = used++;
                } else {
                    taken = 0;
                    failed = true;
                    note(t);
                }
            }
            s_.b_in_ch[u0] = static_cast<std::uint16_t>(taken);
            for (int c = t + 1; c < t + 4; ++c) {
                const auto u = static_cast<std::size_t>(c);
                // A channel whose reference differs from its tetrode's first channel is noted and
                // made to share that slot.
                if (s_.b_in_ch[u] != R || failed) note(c);
                s_.b_in_ch[u] = static_cast<std::uint16_t>(taken);
            }
        }
    };
    half(0, s_.ref);
    if (n == 128) half(64, s_.ref128);
}

void Loader::run(std::string* palettePath) {
    // The channel mode first: it decides how many channels and which references are read.
    load(key("mode128channels"));
    // While a unit's DSP programs are loaded, their channel count overrides the file's mode.
    if (auto locked = ctx_.hardware->LoadedChannelCount()) s_.ChannelCount = *locked;
    else s_.ChannelCount = s_.mode128channels == 1 ? 128 : 64;

    std::optional<std::int64_t> probe;
    // Taking the channel-128 gain line here marks a 128-channel file. The sections then find that
    // line already taken, and its value is written after them if it is in range.
    if (auto v = lines_.Take("gain_ch_127")) probe = ParseDigits(*v, 0xFFFFFFFFll);
    const int n = probe ? 128 : 64;
    s_.HasChannel128Entries = probe.has_value();

    std::uint16_t fileFree = s_.FreeReferencing;
    bool fileSaysKind = false;
    if (auto v = lines_.Take("modeanalog32")) {
        if (auto r = ParseVal(*v)) {
            // Any non-zero low 16 bits mean free referencing.
            fileFree = (*r & 0xFFFF) != 0 ? 1 : 0;
            fileSaysKind = true;
        }
    }
    if (!ctx_.referencingKnown) {
        // No unit has told us its preamplifier yet: the user's forced choice decides, else
        // the file's own kind, so an offline load never rewrites references.
        auto forced = ctx_.store.RegistryReadDword(kParametersKey, "preamptype");
        // A forced value of 1 means free referencing and 2 means limited; any other value leaves
        // the file's kind, when it gives one.
        if (forced && *forced == 1) s_.FreeReferencing = 1;
        else if (forced && *forced == 2) s_.FreeReferencing = 0;
        else if (fileSaysKind) s_.FreeReferencing = fileFree;
    }

    loadSection(Section::Channels, n);
    loadSection(Section::Audio, n);
    ApplyDefaultFilterDesigns(ctx_);
    loadSection(Section::References, n);
    if (probe) {
        const KeyDesc& g = key("gain_ch_127");
        if (inRange(g, static_cast<double>(*probe))) s_.gain_ch[127] = static_cast<std::uint32_t>(*probe);
    }
    // Conversion runs only when the kinds differ; a file without modeanalog32 counts as the kind
    // the setup had before this load.
    if (fileFree != s_.FreeReferencing) convertReferences(s_.FreeReferencing == 1, n);

    loadSection(Section::Scope, n);
    // Group 17's slots 0-2 and 4-6 are always cleared after the scope section.
    for (std::size_t slot : {0u, 1u, 2u, 4u, 5u, 6u}) s_.groups[17][slot] = -1;

    loadSection(Section::Tracker, n);
    s_.colactive.fill(0);
    // One spot activates colour 1, two spots colours 1 and 2, and any other count colour 4 alone;
    // two cameras stay on only with one spot.
    if (s_.tracked_spots == 1) {
        s_.colactive[1] = 1;
    } else if (s_.tracked_spots == 2) {
        s_.colactive[1] = 1;
        s_.colactive[2] = 1;
    } else {
        s_.colactive[4] = 1;
    }
    if (s_.tracked_spots != 1) s_.two_cameras = 0;

    loadSection(Section::Stimulator, n);

    for (Section sec : {Section::Evoked, Section::Electrodes, Section::Inputs, Section::SpikeBpfRaw, Section::Program})
        loadSection(sec, n);
    // For example, Spike2msMode 1 with pretrigSamps 20 gives 50+50-20 = 80, and BPFspikelen 2
    // gives 96-20 = 76; both are kept within 4..480.
    if (!spikeLockoutPresent_)
        s_.spikeLockout = static_cast<std::uint16_t>(std::clamp(50 + 50 * s_.Spike2msMode - s_.pretrigSamps, 4, 480));
    if (!bpfLockoutPresent_)
        s_.BPFspikeLockout = static_cast<std::uint16_t>(std::clamp(48 * s_.BPFspikelen - s_.pretrigSamps, 4, 480));
    // A loaded data folder moves the temporary file names at once.
    if (!s_.dataDir.empty()) ctx_.locations.RebuildTemporaryNames(s_.dataDir);

    if (palettePath) *palettePath = s_.palette;
    // The tracker board is identified and set up by whoever loaded the file (the bring-up,
    // the station after an open): reading a file never talks to the unit.
    if (auto p = ctx_.store.RegistryReadDword(kParametersKey, "preamptype")) s_.preamptype = static_cast<std::uint16_t>(*p);
    else s_.preamptype = 0;
}

}  // namespace

void LoadSystemSetupText(SetupContext& ctx, std::string_view text, bool /*explicitOpen*/, std::string* palettePath,
                         std::vector<std::string>* ignored) {
    Loader(ctx, text, ignored).run(palettePath);
}

bool LoadSystemSetup(SetupContext& ctx, const std::string& path, bool explicitOpen, std::string* palettePath,
                     std::vector<std::string>* ignored) {
    std::string text;
    // When ReadSmallFile fails, the setup is left as it was and false is returned.
    if (!ReadSmallFile(path, kMaxSetupFileBytes, text)) return false;
    LoadSystemSetupText(ctx, text, explicitOpen, palettePath, ignored);
    return true;
}

}  // namespace zorv

namespace zorv {

// ---- save ----------------------------------------------------------------------------

namespace {
// Writes one "key value" line ending in CRLF.
void line(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += ' ';
    out.append(value);
    out += "\r\n";
}
}  // namespace

// These lines open a trial file; IsTrialSetupText recognises such a file by a non-empty
// trial_date.
std::string FormatTrialHeader(const SystemSetup& s, const std::string& swVersion) {
    const CivilTime start = CivilFromSeconds(s.lasttrialdatetime);
    std::string out;
    line(out, "trial_date", TrialDateText(start));
    line(out, "trial_time", TrialTimeText(start));
    line(out, "experimenter", oneLine(s.experimenter));
    line(out, "comments", oneLine(s.trial_comment));
    line(out, "duration", formatGeneral(s.duration, 10));
    line(out, "sw_version", oneLine(swVersion));
    return out;
}

std::string FormatSystemSetup(const SystemSetup& s, bool withTrialHeader, const std::string& swVersion) {
    std::string out;
    out.reserve(96 * 1024);
    if (withTrialHeader) out = FormatTrialHeader(s, swVersion);
    // 128 channels are written when the mode is on or the loaded file had channel-128 entries, so
    // those entries survive a save in 64-channel mode.
    const int n = (s.mode128channels == 1 || s.HasChannel128Entries) ? 128 : 64;
    SystemSetup& m = const_cast<SystemSetup&>(s);  // the field views are read only here
    for (const KeyDesc& k : SetupKeyTable()) {
        if (k.channel >= n) continue;
        switch (k.special) {
            case Special::ModeAnalog32:
                line(out, k.name, std::to_string(s.FreeReferencing));
                continue;
            case Special::RawRate:
                line(out, k.name, s.rawRate == 1 ? "24000" : "48000");
                continue;
            case Special::PatternList:
                line(out, k.name, std::to_string(s.patterns.size()));
                for (std::size_t i = 0; i < s.patterns.size(); ++i)
                    line(out, "stim_patt_" + std::to_string(i + 1), FormatPatternEntry(s.patterns[i]));
                continue;
            case Special::ProtocolList:
                line(out, k.name, std::to_string(s.protocols.size()));
                for (std::size_t i = 0; i < s.protocols.size(); ++i)
                    line(out, "stim_prot_" + std::to_string(i + 1), FormatProtocolEntry(s.protocols[i]));
                continue;
            case Special::None:
                break;
        }
        FieldRef f = k.field(m);
        // NonEmpty keys skip empty text and Not100 keys skip the value 100.
        if (k.when == WriteWhen::Mode128 && s.mode128channels != 1) continue;
        if (k.when == WriteWhen::NonEmpty && f.text().empty()) continue;
        if (k.when == WriteWhen::Not100 && f.getInt() == 100) continue;
        if (k.parser == Parser::Text) line(out, k.name, oneLine(f.text()));
        else if (k.parser == Parser::Double) line(out, k.name, formatFixed(f.getDouble(), k.decimals));
        else line(out, k.name, std::to_string(f.getInt()));
    }
    return out;
}

bool SaveSystemSetup(SetupContext& ctx, const std::string& path, bool withTrialHeader) {
    // preamptype reaches the store only after the file was written.
    if (!AtomicWriteFile(path, FormatSystemSetup(ctx.setup, withTrialHeader, ctx.swVersion))) return false;
    ctx.store.RegistryWriteDword(kParametersKey, "preamptype", ctx.setup.preamptype);
    return true;
}

bool LoadLastSetup(SetupContext& ctx) {
    if (LoadSystemSetup(ctx, ctx.locations.LastSetupPath(), false)) return true;
    // Keep the user's forced preamplifier type even when there is no last setup yet, so
    // the next save does not silently reset it.
    if (auto p = ctx.store.RegistryReadDword(kParametersKey, "preamptype")) {
        ctx.setup.preamptype = static_cast<std::uint16_t>(*p);
    }
    return false;
}

bool SaveLastSetup(SetupContext& ctx) {
    return SaveSystemSetup(ctx, ctx.locations.LastSetupPath(), false);
}

bool IsTrialSetupFile(const std::string& path) {
    std::string text;
    return ReadSmallFile(path, kMaxSetupFileBytes, text) && IsTrialSetupText(text);
}

bool IsTrialSetupText(std::string_view text) {
    SetupLineList lines(text);
    auto v = lines.Take("trial_date");
    return v && !v->empty();
}

// Local wall-clock time as seconds, made by reading the local calendar fields back as if they were
// UTC.
std::int64_t LocalNowSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int64_t>(timegm(&local));
}

// ---- tolerant reader -------------------------------------------------------------------

std::string ReadSetupValue(std::string_view text, std::string_view key) {
    // Finds the first line whose key matches regardless of case, splitting at '=', else a tab,
    // else a blank; the value ends at the next blank. For example, "MODEANALOG32=1 x" gives "1". A
    // missing key, or a matching line with no separator, gives empty text.
    std::string result;
    ForEachLine(text, [&](std::string_view l) {
        std::size_t sep = l.find('=');
        if (sep == std::string_view::npos) sep = l.find('\t');
        if (sep == std::string_view::npos) sep = l.find(' ');
        std::string_view lineKey = l.substr(0, sep);
        if (!equalsNoCase(lineKey, key)) return true;
        if (sep != std::string_view::npos) {
            std::string_view value = l.substr(sep + 1);
            result = std::string(value.substr(0, value.find(' ')));
        }
        return false;
    });
    return result;
}

void ReadSetupWord(std::string_view text, std::string_view key, std::uint16_t& value) {
    // A value that is absent or unparsable leaves value unchanged; otherwise its low 16 bits are
    // stored.
    if (auto r = ParseVal(ReadSetupValue(text, key))) value = static_cast<std::uint16_t>(*r & 0xFFFF);
}

void ReadSetupInt(std::string_view text, std::string_view key, std::int32_t& value) {
    if (auto r = ParseVal(ReadSetupValue(text, key))) value = static_cast<std::int32_t>(*r);
}

void ReadSetupDigits(std::string_view text, std::string_view key, std::int32_t& value) {
    // Digits only, bounded by the signed 32-bit maximum; otherwise value is left unchanged.
    if (auto r = ParseDigits(ReadSetupValue(text, key), 0x7FFFFFFF)) value = static_cast<std::int32_t>(*r);
}

std::optional<std::string> ReadSetupText(const std::string& path) {
    std::string text;
    // nullopt when ReadSmallFile fails.
    if (!ReadSmallFile(path, kMaxSetupFileBytes, text)) return std::nullopt;
    return text;
}

}  // namespace zorv
