/*
 * Builds the table that describes every key of the setup file. Each KeyDesc holds the key's name,
 * section, default, parser, optional range and flags, plus a getter that returns a typed FieldRef
 * to the key's field in a given SystemSetup. FieldRef::getInt and setInt read and write integer
 * fields through that type tag. Builder appends descriptors in the order build calls it, stamping
 * each one with the section current at the time. SetupKeyTable runs build once, on its first call,
 * and returns the same static vector on every call after that.
 */
#include "settings/setup_keys.h"

#include <string>

namespace zorv {

// Reads the field as a 64-bit integer by casting p to the width named by the tag. Unsigned widths
// widen without a sign, so a U32 holding 0xFFFFFFFF reads as 4294967295. Double, Text and any
// other tag give 0, so a caller must check the type before it trusts the result.
std::int64_t FieldRef::getInt() const {
    switch (type) {
        case FieldType::U8: return *static_cast<std::uint8_t*>(p);
        case FieldType::U16: return *static_cast<std::uint16_t*>(p);
        case FieldType::U32: return *static_cast<std::uint32_t*>(p);
        case FieldType::I32: return *static_cast<std::int32_t*>(p);
        case FieldType::I64: return *static_cast<std::int64_t*>(p);
        default: return 0;
    }
}

// Stores v narrowed to the field's width, with no range check; the ranges live in the KeyDesc.
// Converting to an unsigned width keeps the low bits, so setInt(-1) on a U8 field stores 255 and
// on a U16 field stores 65535. Non-integer tags leave the field untouched.
void FieldRef::setInt(std::int64_t v) const {
    switch (type) {
        case FieldType::U8: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(v); break;
        case FieldType::U16: *static_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(v); break;
        case FieldType::U32: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v); break;
        case FieldType::I32: *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(v); break;
        case FieldType::I64: *static_cast<std::int64_t*>(p) = v; break;
        default: break;
    }
}

namespace {

// Overload resolution on the field's C++ type picks the tag. This keeps each getter lambda free of
// explicit types and makes the tag always match the pointer it comes with.
FieldRef ref(std::uint8_t& v) { return {FieldType::U8, &v}; }
FieldRef ref(std::uint16_t& v) { return {FieldType::U16, &v}; }
FieldRef ref(std::uint32_t& v) { return {FieldType::U32, &v}; }
FieldRef ref(std::int32_t& v) { return {FieldType::I32, &v}; }
FieldRef ref(std::int64_t& v) { return {FieldType::I64, &v}; }
FieldRef ref(double& v) { return {FieldType::Double, &v}; }
FieldRef ref(std::string& v) { return {FieldType::Text, &v}; }

using S = SystemSetup;
using Getter = std::function<FieldRef(S&)>;

// Accumulates descriptors. Every reference it hands back points into keys, so it stays valid only
// until the next push_back, which may reallocate the vector. Each use in build finishes with the
// reference before it adds another key.
class Builder {
public:
    // Copied into each new key when it is created, so it must be set before a group's keys are
    // added, not after.
    Section section = Section::Hardware;
    std::vector<KeyDesc> keys;

    // An integer key read with the Val parser.
    KeyDesc& integer(std::string name, Getter g, std::int64_t def) {
        // Starts from a default KeyDesc, so parser, ranged, when, missing and the other flags keep
        // whatever defaults KeyDesc declares unless a caller changes them afterwards.
        KeyDesc k;
        k.name = std::move(name);
        k.section = section;
        k.field = std::move(g);
        k.def = def;
        // The field type is found by calling the getter on a throwaway default-constructed
        // SystemSetup and reading the tag it returns. A getter must therefore do nothing but take
        // a field's address.
        S probe;
        k.type = k.field(probe).type;
        keys.push_back(std::move(k));
        return keys.back();
    }
    KeyDesc& fixed(std::string name, Getter g, double def, int decimals) {
        // Reuses integer to set the name, section, field and probed type, then switches to the
        // Double parser. It also replaces the integer default 0 with the double default, and the
        // decimal count is stored in 8 bits.
        KeyDesc& k = integer(std::move(name), std::move(g), 0);
        k.parser = Parser::Double;
        k.decimals = static_cast<std::uint8_t>(decimals);
        k.def = def;
        return k;
    }
    KeyDesc& text(std::string name, Getter g, std::string def = {}) {
        // The same as fixed, but with the Text parser and a string default; the default is empty
        // when none is given.
        KeyDesc& k = integer(std::move(name), std::move(g), 0);
        k.parser = Parser::Text;
        k.def = std::move(def);
        return k;
    }
    KeyDesc& special(std::string name, Special sp) {
        // No getter and no probed type: the key is handled by its Special kind. The rawRate key is
        // the one case that attaches a field by hand afterwards.
        KeyDesc k;
        k.name = std::move(name);
        k.section = section;
        k.special = sp;
        k.def = std::int64_t{0};
        keys.push_back(std::move(k));
        return keys.back();
    }
};

// Sets the bounds as doubles, so one call serves integer and fixed keys alike. It returns the same
// reference, which lets it wrap a builder call and still be followed by a member assignment.
KeyDesc& range(KeyDesc& k, double lo, double hi) {
    k.ranged = true;
    k.lo = lo;
    k.hi = hi;
    return k;
}

std::string num(int v) { return std::to_string(v); }

std::vector<KeyDesc> build() {
    Builder b;

    b.section = Section::Hardware;
    // Hardware keys are all marked loaded = false, while their defaults are still recorded in the
    // table.
    b.integer("ADC_fullscale_mv", [](S& s) { return ref(s.ADC_fullscale_mv); }, 1500).loaded = false;
    b.integer("tracker_version", [](S& s) { return ref(s.tracker_version); }, 0).loaded = false;
    b.integer("stim_version", [](S& s) { return ref(s.stim_version); }, 1).loaded = false;
    b.integer("audio_version", [](S& s) { return ref(s.audio_version); }, 0).loaded = false;

    b.section = Section::Channels;
    // Each lambda captures the channel index u by value, so every getter addresses its own array
    // element rather than the loop variable.
    for (int c = 0; c < kMaxChannels; ++c) {
        const auto u = static_cast<std::size_t>(c);
        const std::string n = num(c);
        // Gain uses the Digits parser, not Val, and is kept within 1..409500.
        range(b.integer("gain_ch_" + n, [u](S& s) { return ref(s.gain_ch[u]); }, 10000), 1, 409500).parser =
            Parser::Digits;
        range(b.integer("filter_ch_" + n, [u](S& s) { return ref(s.filter_ch[u]); }, 2), 0, 5);
        // The default input is the channel's own number, so a_in_ch_5 defaults to 5.
        range(b.integer("a_in_ch_" + n, [u](S& s) { return ref(s.a_in_ch[u]); }, c), 0, 127);
        range(b.integer("b_in_ch_" + n, [u](S& s) { return ref(s.b_in_ch[u]); }, 0), 0, 127);
        range(b.integer("mode_ch_" + n, [u](S& s) { return ref(s.mode_ch[u]); }, 0), 0, 6);
        range(b.integer("filtresp_ch_" + n, [u](S& s) { return ref(s.filtresp_ch[u]); }, 2), 0, 3);
        range(b.integer("filtkind_ch_" + n, [u](S& s) { return ref(s.filtkind_ch[u]); }, 0), 0, 2);
        b.integer("filtfreq1_ch_" + n, [u](S& s) { return ref(s.filtfreq1_ch[u]); }, 300);
        b.integer("filtfreq2_ch_" + n, [u](S& s) { return ref(s.filtfreq2_ch[u]); }, 7000);
        range(b.fixed("filtripple_ch_" + n, [u](S& s) { return ref(s.filtripple_ch[u]); }, 0.1, 2), 0, 100);
        b.integer("filtdcblock_ch_" + n, [u](S& s) { return ref(s.filtdcblock_ch[u]); }, 1);
        range(b.integer("dispmode_ch_" + n, [u](S& s) { return ref(s.dispmode_ch[u]); }, 1), 0, 1);
        b.text("channame_ch_" + n, [u](S& s) { return ref(s.channame_ch[u]); }).missing = Missing::Empty;
        // Thirteen keys are added per channel, gain_ch through channame_ch, and this loop tags
        // exactly those last thirteen with channel c. Adding or removing a per-channel key means
        // changing this count too.
        for (auto it = b.keys.end() - 13; it != b.keys.end(); ++it) it->channel = c;
    }

    b.section = Section::Audio;
    range(b.integer("second_audio", [](S& s) { return ref(s.second_audio); }, -1), -1, 127);
    // The hp pass adds its six keys first and the lp pass follows. The captured bool picks which
    // field each getter returns. The defaults for resp, kind, freq1 and freq2 are 2, 0, 300, 7000
    // for hp and 0, 1, 500, 0 for lp.
    for (const char* suffix : {"hp", "lp"}) {
        const bool hp = std::string(suffix) == "hp";
        const std::string sx = suffix;
        range(b.integer("default_filtresp_" + sx,
                        [hp](S& s) { return ref(hp ? s.default_filtresp_hp : s.default_filtresp_lp); }, hp ? 2 : 0),
              0, 3);
        range(b.integer("default_filtkind_" + sx,
                        [hp](S& s) { return ref(hp ? s.default_filtkind_hp : s.default_filtkind_lp); }, hp ? 0 : 1),
              0, 2);
        b.integer("default_filtfreq1_" + sx,
                  [hp](S& s) { return ref(hp ? s.default_filtfreq1_hp : s.default_filtfreq1_lp); }, hp ? 300 : 500);
        b.integer("default_filtfreq2_" + sx,
                  [hp](S& s) { return ref(hp ? s.default_filtfreq2_hp : s.default_filtfreq2_lp); }, hp ? 7000 : 0);
        range(b.fixed("default_filtripple_" + sx,
                      [hp](S& s) { return ref(hp ? s.default_filtripple_hp : s.default_filtripple_lp); }, 0.1, 2),
              0, 100);
        b.integer("default_filtdcblock_" + sx,
                  [hp](S& s) { return ref(hp ? s.default_filtdcblock_hp : s.default_filtdcblock_lp); }, 1);
    }
    b.integer("notch_frequency", [](S& s) { return ref(s.notch_frequency); }, 50);

    b.section = Section::References;
    for (int k = 0; k < 8; ++k) {
        const auto u = static_cast<std::size_t>(k);
        // The defaults step by eight: ref_0 is 0, ref_1 is 8, up to ref_7 at 56.
        range(b.integer("ref_" + num(k), [u](S& s) { return ref(s.ref[u]); }, 8 * k), -1, 127);
    }
    for (int k = 0; k < 8; ++k) {
        const auto u = static_cast<std::size_t>(k);
        // These use the same defaults as ref_, but are marked WriteWhen::Mode128.
        range(b.integer("ref128_" + num(k), [u](S& s) { return ref(s.ref128[u]); }, 8 * k), -1, 127).when =
            WriteWhen::Mode128;
    }

    b.section = Section::Scope;
    range(b.integer("trigger_chan", [](S& s) { return ref(s.trigger_chan); }, 0), 0, 127);
    range(b.integer("selected_slot", [](S& s) { return ref(s.selected_slot); }, 0), 0, 9);
    b.integer("sweeprate", [](S& s) { return ref(s.sweeprate); }, 3);
    range(b.integer("trig_point", [](S& s) { return ref(s.trig_point); }, 5), 0, 10);
    b.integer("trig_slope", [](S& s) { return ref(s.trig_slope); }, 1);
    b.integer("threshold", [](S& s) { return ref(s.threshold); }, 0);
    b.integer("leftthreshold", [](S& s) { return ref(s.leftthreshold); }, 0);
    b.integer("rightthreshold", [](S& s) { return ref(s.rightthreshold); }, 0);
    b.integer("aud_threshold", [](S& s) { return ref(s.aud_threshold); }, 1);
    range(b.integer("chan_group", [](S& s) { return ref(s.chan_group); }, 1), 1, 17);
    // For groups 1 to 16, slots 0–3 and 5–8 default to the group's eight channels and slots 4 and
    // 9 default to -1. For example, g = 2 gives slots 0–3 = 8..11 and slots 5–8 = 12..15. Group 17
    // only has slot 3 set to 0. g indexes the groups array directly, so rows 1..17 are used.
    for (int g = 1; g <= 17; ++g) {
        for (int sl = 0; sl < 10; ++sl) {
            std::int64_t def = -1;
            if (g <= 16 && sl <= 3) def = 8 * (g - 1) + sl;
            if (g <= 16 && sl >= 5 && sl <= 8) def = 8 * (g - 1) + 4 + (sl - 5);
            if (g == 17 && sl == 3) def = 0;
            const auto ug = static_cast<std::size_t>(g);
            const auto us = static_cast<std::size_t>(sl);
            range(b.integer("groups_" + num(g) + "_" + num(sl), [ug, us](S& s) { return ref(s.groups[ug][us]); }, def),
                  -1, 127);
        }
    }
    for (int sl = 0; sl < 10; ++sl) {
        const auto us = static_cast<std::size_t>(sl);
        // Slot sl defaults to channel sl, for example slot_chan_7 = 7.
        range(b.integer("slot_chan_" + num(sl), [us](S& s) { return ref(s.slot_chan[us]); }, sl), -1, 127);
    }
    b.integer("extin_port", [](S& s) { return ref(s.extin_port); }, 4);
    b.integer("extin_bit", [](S& s) { return ref(s.extin_bit); }, 1);
    b.integer("extin_edge", [](S& s) { return ref(s.extin_edge); }, 1);
    b.integer("trigholdwait", [](S& s) { return ref(s.trigholdwait); }, 1);
    range(b.integer("overlap", [](S& s) { return ref(s.overlap); }, 0), 0, 2);

    b.section = Section::Tracker;
    b.integer("xmin", [](S& s) { return ref(s.xmin); }, 50);
    b.integer("xmax", [](S& s) { return ref(s.xmax); }, 763);
    b.integer("ymin", [](S& s) { return ref(s.ymin); }, 18);
    b.integer("ymax", [](S& s) { return ref(s.ymax); }, 558);
    b.integer("brightness", [](S& s) { return ref(s.brightness); }, 0);
    b.integer("contrast", [](S& s) { return ref(s.contrast); }, 128);
    b.integer("saturation", [](S& s) { return ref(s.saturation); }, 128);
    b.integer("hue", [](S& s) { return ref(s.hue); }, 0);
    b.integer("gamma", [](S& s) { return ref(s.gamma); }, 0);
    // Row k-1 holds the defaults for colour map k, in the order given by kColmapSuffix. For
    // example, colmap_2_gmax defaults to kColmapDefaults[1][3] = 31.
    static const int kColmapDefaults[4][6] = {
        {120, 120, 0, 0, 0, 0}, {0, 0, 2, 31, 0, 0}, {0, 0, 0, 0, 11, 31}, {28, 31, 28, 31, 28, 31}};
    static const char* const kColmapSuffix[6] = {"_rmin", "_rmax", "_gmin", "_gmax", "_bmin", "_bmax"};
    for (int k = 1; k <= 4; ++k) {
        for (int j = 0; j < 6; ++j) {
            const auto uk = static_cast<std::size_t>(k);
            const auto uj = static_cast<std::size_t>(j);
            // k indexes colmap directly, from 1 to 4, not from 0.
            b.integer("colmap_" + num(k) + kColmapSuffix[j], [uk, uj](S& s) { return ref(s.colmap[uk][uj]); },
                      kColmapDefaults[k - 1][j]);
        }
    }
    for (int k = 1; k <= 4; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // Only colour 1 is active by default.
        b.integer("colactive_" + num(k), [uk](S& s) { return ref(s.colactive[uk]); }, k == 1 ? 1 : 0);
    }
    b.integer("tracked_spots", [](S& s) { return ref(s.tracked_spots); }, 1);
    b.integer("colmap_algorithm", [](S& s) { return ref(s.colmap_algorithm); }, 1);
    b.integer("cluster_delta", [](S& s) { return ref(s.cluster_delta); }, 10);
    b.integer("tracker_pixels_per_metre", [](S& s) { return ref(s.tracker_pixels_per_metre); }, 300);
    b.integer("two_cameras", [](S& s) { return ref(s.two_cameras); }, 0);
    b.integer("xcoordsrc", [](S& s) { return ref(s.xcoordsrc); }, 0);
    b.integer("ycoordsrc", [](S& s) { return ref(s.ycoordsrc); }, 1);
    b.integer("zcoordsrc", [](S& s) { return ref(s.zcoordsrc); }, 3);
    b.integer("twocammode", [](S& s) { return ref(s.twocammode); }, 0);

    b.section = Section::Stimulator;
    // Every stimulator pulse, train and block key here uses the Digits parser.
    b.integer("stim_pwidth", [](S& s) { return ref(s.stim.pwidth); }, 100).parser = Parser::Digits;
    b.integer("stim_pamp", [](S& s) { return ref(s.stim.pamp); }, 1).parser = Parser::Digits;
    b.integer("stim_pperiod", [](S& s) { return ref(s.stim.pperiod); }, 30000000).parser = Parser::Digits;
    b.integer("stim_prepeat", [](S& s) { return ref(s.stim.prepeat); }, 0).parser = Parser::Digits;
    b.integer("stim_tnumber", [](S& s) { return ref(s.stim.tnumber); }, 1).parser = Parser::Digits;
    b.integer("stim_tperiod", [](S& s) { return ref(s.stim.tperiod); }, 1000).parser = Parser::Digits;
    b.integer("stim_trepeat", [](S& s) { return ref(s.stim.trepeat); }, 0).parser = Parser::Digits;
    b.integer("stim_bnumber", [](S& s) { return ref(s.stim.bnumber); }, 1).parser = Parser::Digits;
    b.integer("stim_bperiod", [](S& s) { return ref(s.stim.bperiod); }, 1000000).parser = Parser::Digits;
    b.integer("stim_brepeat", [](S& s) { return ref(s.stim.brepeat); }, 0).parser = Parser::Digits;
    b.integer("stim_gnumber", [](S& s) { return ref(s.stim.gnumber); }, 1).parser = Parser::Digits;
    b.integer("single_pulse_width", [](S& s) { return ref(s.single_pulse_width); }, 100).parser = Parser::Digits;
    b.integer("single_pulse_amp", [](S& s) { return ref(s.single_pulse_amp); }, 100000).parser = Parser::Digits;
    for (int k = 1; k <= 5; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // Pattern 1 defaults to mask 1, time 600 and kDefaultPatternName; patterns 2 to 5 default
        // to 0, 0 and kPauseName. Names are capped at kPatternNameMax.
        b.integer("stim_patternmask_" + num(k), [uk](S& s) { return ref(s.stim_patternmask[uk]); }, k == 1 ? 1 : 0);
        b.integer("stim_patterntimes_" + num(k), [uk](S& s) { return ref(s.stim_patterntimes[uk]); },
                  k == 1 ? 600 : 0);
        b.text("stim_patternnames_" + num(k), [uk](S& s) { return ref(s.stim_patternnames[uk]); },
               k == 1 ? kDefaultPatternName : kPauseName)
            .maxLength = kPatternNameMax;
    }
    b.integer("scopestimtrig", [](S& s) { return ref(s.scopestimtrig); }, 1);
    b.integer("stim_start_delay", [](S& s) { return ref(s.stim_start_delay); }, 1);
    b.integer("biphasic", [](S& s) { return ref(s.biphasic); }, 0);
    b.integer("use_dacstim", [](S& s) { return ref(s.use_dacstim); }, 0);
    b.integer("stimscript", [](S& s) { return ref(s.stimscript); }, 0);
    b.text("stimfile", [](S& s) { return ref(s.stimfile); }).missing = Missing::Empty;
    // These two keys hold no field; the PatternList and ProtocolList kinds decide how they are
    // handled.
    b.special("numPatterns", Special::PatternList);
    b.special("numProtocols", Special::ProtocolList);
    b.integer("stim_during_rec", [](S& s) { return ref(s.stim_during_rec); }, 0);

    b.section = Section::Evoked;
    b.text("info_subject", [](S& s) { return ref(s.info_subject); }).missing = Missing::Empty;
    b.text("info_trial", [](S& s) { return ref(s.info_trial); }).missing = Missing::Empty;
    b.integer("waveform_period", [](S& s) { return ref(s.waveform_period); }, 32);
    b.integer("pretrig_period", [](S& s) { return ref(s.pretrig_period); }, 4);
    b.integer("deadzone_period", [](S& s) { return ref(s.deadzone_period); }, 500);
    b.integer("fieldtrig", [](S& s) { return ref(s.fieldtrig); }, 0);
    b.integer("sa_manauto", [](S& s) { return ref(s.sa_manauto); }, 1);
    b.integer("sl_levlat", [](S& s) { return ref(s.sl_levlat); }, 0);
    b.integer("sp_manauto", [](S& s) { return ref(s.sp_manauto); }, 0);
    // The evoked-response times are fixed keys with 5 decimals.
    b.fixed("sa_time", [](S& s) { return ref(s.sa_time); }, 1.0, 5);
    b.fixed("sl_levstart", [](S& s) { return ref(s.sl_levstart); }, 0.0, 5);
    b.fixed("sl_levend", [](S& s) { return ref(s.sl_levend); }, 0.5, 5);
    b.fixed("sl_latstart", [](S& s) { return ref(s.sl_latstart); }, 2.0, 5);
    b.fixed("sl_latend", [](S& s) { return ref(s.sl_latend); }, 2.5, 5);
    b.fixed("sp_startt", [](S& s) { return ref(s.sp_startt); }, 3.0, 5);
    b.fixed("sp_endt", [](S& s) { return ref(s.sp_endt); }, 10.0, 5);
    b.fixed("resp_endt", [](S& s) { return ref(s.resp_endt); }, 32.0, 5);
    b.integer("recordcol", [](S& s) { return ref(s.recordcol); }, 4);

    b.section = Section::Electrodes;
    for (int k = 1; k <= 16; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        b.integer("collectMask_" + num(k), [uk](S& s) { return ref(s.collectMask[uk]); }, k == 1 ? 1 : 0);
    }
    // Stereo and mono masks are written all stereo then all mono, but loaded in pairs.
    for (int k = 1; k <= 16; ++k) {
        // This loop must stay between the stereo and mono loops above and below it, because table
        // order follows build order.
        const auto uk = static_cast<std::size_t>(k);
        b.integer("stereoMask_" + num(k), [uk](S& s) { return ref(s.stereoMask[uk]); }, 0);
    }
    for (int k = 1; k <= 16; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        b.integer("monoMask_" + num(k), [uk](S& s) { return ref(s.monoMask[uk]); }, 0);
    }
    for (int k = 1; k <= 16; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // All sixteen EEGmap keys are in the table, but only 1 to 8 are marked loaded. EEGmap_1
        // defaults to 1 and the rest to 0.
        b.integer("EEGmap_" + num(k), [uk](S& s) { return ref(s.EEGmap[uk]); }, k == 1 ? 1 : 0).loaded = k <= 8;
    }
    // Channel 1 is added ahead of nullEEG and has its own default of 16. Because of that, the
    // vector order runs EEG_ch_1, saveEEG_ch_1, nullEEG, and then the pairs for 2..64, whose
    // defaults are 0.
    range(b.integer("EEG_ch_1", [](S& s) { return ref(s.EEG_ch[1]); }, 16), 0, 128);
    b.integer("saveEEG_ch_1", [](S& s) { return ref(s.saveEEG_ch[1]); }, 1);
    b.integer("nullEEG", [](S& s) { return ref(s.nullEEG); }, 0);
    for (int k = 2; k <= 64; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        range(b.integer("EEG_ch_" + num(k), [uk](S& s) { return ref(s.EEG_ch[uk]); }, 0), 0, 128);
        b.integer("saveEEG_ch_" + num(k), [uk](S& s) { return ref(s.saveEEG_ch[uk]); }, 0);
    }
    range(b.integer("EEGdisplay", [](S& s) { return ref(s.EEGdisplay); }, 0), 0, 63);
    for (int k = 1; k <= 4; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // Bearings are kept within 0..360.
        range(b.integer("lightBearing_" + num(k), [uk](S& s) { return ref(s.lightBearing[uk]); }, 0), 0, 360);
    }
    b.integer("artefactReject", [](S& s) { return ref(s.artefactReject); }, 1);
    b.integer("artefactRejectSave", [](S& s) { return ref(s.artefactRejectSave); }, 0);

    b.section = Section::Inputs;
    b.integer("remoteStart", [](S& s) { return ref(s.remoteStart); }, 0);
    range(b.integer("remoteChan", [](S& s) { return ref(s.remoteChan); }, 16), 1, 16);
    b.integer("remoteStop", [](S& s) { return ref(s.remoteStop); }, 0);
    range(b.integer("remoteStopChan", [](S& s) { return ref(s.remoteStopChan); }, 14), 1, 16);
    b.integer("endBeep", [](S& s) { return ref(s.endBeep); }, 1);
    b.integer("recordExtin", [](S& s) { return ref(s.recordExtin); }, 0);
    b.integer("recordTracker", [](S& s) { return ref(s.recordTracker); }, 1);
    b.integer("showTracker", [](S& s) { return ref(s.showTracker); }, 0);
    b.integer("trackerSerial", [](S& s) { return ref(s.trackerSerial); }, 0);
    range(b.integer("serialColour", [](S& s) { return ref(s.serialColour); }, 0), 0, 3);
    b.integer("recordVideo", [](S& s) { return ref(s.recordVideo); }, 0);
    b.integer("zorvtrackPos", [](S& s) { return ref(s.zorvtrackPos); }, 0);
    b.integer("stimSerial", [](S& s) { return ref(s.stimSerial); }, 0);
    b.integer("recordSerial", [](S& s) { return ref(s.recordSerial); }, 0);
    b.integer("useScript", [](S& s) { return ref(s.useScript); }, 0);
    b.text("script", [](S& s) { return ref(s.script); }).missing = Missing::Empty;
    b.integer("postProcess", [](S& s) { return ref(s.postProcess); }, 0);
    b.text("postProcessor", [](S& s) { return ref(s.postProcessor); }).missing = Missing::Empty;
    b.text("postProcessorParams", [](S& s) { return ref(s.postProcessorParams); }).missing = Missing::Empty;
    {
        // Set to WriteWhen::NonEmpty and flagged emptyIsMissing, with no default path given.
        KeyDesc& k = b.text("dataDir", [](S& s) { return ref(s.dataDir); });
        k.when = WriteWhen::NonEmpty;
        k.emptyIsMissing = true;
    }
    b.integer("sync_out", [](S& s) { return ref(s.sync_out); }, 0);
    range(b.fixed("syncRate", [](S& s) { return ref(s.syncRate); }, 1.0, 5), 1e-5, 1e6);
    b.integer("autoTrial", [](S& s) { return ref(s.autoTrial); }, 0);
    b.integer("numTrials", [](S& s) { return ref(s.numTrials); }, 10);
    {
        // Missing::Default together with emptyIsMissing, and a default of "trial".
        KeyDesc& k = b.text("trialPrefix", [](S& s) { return ref(s.trialPrefix); }, "trial");
        k.missing = Missing::Default;
        k.emptyIsMissing = true;
    }
    b.integer("autoPrompt", [](S& s) { return ref(s.autoPrompt); }, 0);
    b.integer("saveEGF", [](S& s) { return ref(s.saveEGF); }, 0);
    range(b.integer("rejstart", [](S& s) { return ref(s.rejstart); }, 30), 1, 50);
    b.integer("rejthreshtail", [](S& s) { return ref(s.rejthreshtail); }, 43);
    b.integer("rejthreshupper", [](S& s) { return ref(s.rejthreshupper); }, 100);
    b.integer("rejthreshlower", [](S& s) { return ref(s.rejthreshlower); }, -100);
    b.integer("rawGate", [](S& s) { return ref(s.rawGate); }, 0);
    b.integer("rawGateChan", [](S& s) { return ref(s.rawGateChan); }, 0);
    b.integer("rawGatePol", [](S& s) { return ref(s.rawGatePol); }, 1);
    {
        // Kept within 1..43200 and also flagged cut16.
        KeyDesc& k = range(b.integer("defaultTime", [](S& s) { return ref(s.defaultTime); }, 120), 1, 43200);
        k.cut16 = true;
    }
    b.integer("defaultMode", [](S& s) { return ref(s.defaultMode); }, 0);
    b.text("trial_comment", [](S& s) { return ref(s.trial_comment); }).missing = Missing::Empty;
    b.text("experimenter", [](S& s) { return ref(s.experimenter); }).missing = Missing::Empty;
    b.integer("digout_state", [](S& s) { return ref(s.digout_state); }, 0);
    b.integer("stim_phase", [](S& s) { return ref(s.stim_phase); }, 90);
    b.integer("stim_period", [](S& s) { return ref(s.stim_period); }, 100);
    b.integer("bp1lowcut", [](S& s) { return ref(s.bp1lowcut); }, 0);
    b.integer("bp1highcut", [](S& s) { return ref(s.bp1highcut); }, 10);
    b.integer("thresh_lookback", [](S& s) { return ref(s.thresh_lookback); }, 2);
    {
        // The default is "default.gvp" in the program folder, filled in by the reset.
        KeyDesc& k = b.text("palette", [](S& s) { return ref(s.palette); }, "default.gvp");
        // Handled like trialPrefix: Missing::Default and emptyIsMissing, over the stored default
        // "default.gvp".
        k.missing = Missing::Default;
        k.emptyIsMissing = true;
    }
    b.integer("checkUpdates", [](S& s) { return ref(s.checkUpdates); }, 1);

    b.section = Section::SpikeBpfRaw;
    range(b.integer("Spike2msMode", [](S& s) { return ref(s.Spike2msMode); }, 0), 0, 1);
    b.integer("DIOTimeBase", [](S& s) { return ref(s.DIOTimeBase); }, 0);
    range(b.integer("pretrigSamps", [](S& s) { return ref(s.pretrigSamps); }, 10), 2, 46);
    range(b.integer("spikeLockout", [](S& s) { return ref(s.spikeLockout); }, 50), 4, 480);
    range(b.integer("BPFspikelen", [](S& s) { return ref(s.BPFspikelen); }, 2), 1, 10);
    range(b.integer("BPFspikeLockout", [](S& s) { return ref(s.BPFspikeLockout); }, 96), 4, 480);
    for (int k = 1; k <= 64; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // The defaults are 30 for channel 1 and k+30 after that, so 32, 33, … up to 94 for channel
        // 64.
        b.integer("BPFEEG_ch_" + num(k), [uk](S& s) { return ref(s.BPFEEG_ch[uk]); }, k == 1 ? 30 : k + 30);
    }
    for (int k = 1; k <= 3; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        b.integer("BPFrecord" + num(k), [uk](S& s) { return ref(s.BPFrecord[uk]); }, k == 1 ? 1 : 0);
    }
    for (int k = 1; k <= 3; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // The defaults are 0, 1 and 2.
        range(b.integer("BPFbit" + num(k), [uk](S& s) { return ref(s.BPFbit[uk]); }, k - 1), 0, 31);
    }
    for (int k = 1; k <= 3; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // The defaults are 28, 27 and 26.
        range(b.integer("BPFEEGin" + num(k), [uk](S& s) { return ref(s.BPFEEGin[uk]); }, 29 - k), 0, 63);
    }
    // Defaults to 31, the value the BPFEEG_ch defaults skip.
    range(b.integer("BPFsyncin1", [](S& s) { return ref(s.BPFsyncin1); }, 31), 0, 63);
    b.integer("BPFrecordSyncin1", [](S& s) { return ref(s.BPFrecordSyncin1); }, 1);
    b.integer("BPFunitrecord", [](S& s) { return ref(s.BPFunitrecord); }, 0);
    b.integer("BPFinsightmode", [](S& s) { return ref(s.BPFinsightmode); }, 0);
    b.fixed("BPFcaladjust", [](S& s) { return ref(s.BPFcaladjust); }, 1.0, 8);
    b.integer("BPFcaladjustmode", [](S& s) { return ref(s.BPFcaladjustmode); }, 0);
    {
        // Special keys get no probe, so the field and type are set by hand here. The explicit U16
        // must match the tag that ref gives for s.rawRate, or getInt and setInt would read the
        // wrong width.
        KeyDesc& k = b.special("rawRate", Special::RawRate);
        k.field = [](S& s) { return ref(s.rawRate); };
        k.type = FieldType::U16;
    }
    b.integer("RawRename", [](S& s) { return ref(s.RawRename); }, 1);
    b.integer("RawScope", [](S& s) { return ref(s.RawScope); }, 1);
    b.integer("RawScopeMode", [](S& s) { return ref(s.RawScopeMode); }, 0);

    b.section = Section::Program;
    {
        KeyDesc& k = b.text("lastfileext", [](S& s) { return ref(s.lastfileext); }, "set");
        k.missing = Missing::Default;
        k.emptyIsMissing = true;
    }
    // Both keys use the Date parser and fall back to their default 0 when missing. The captured
    // bool chooses the field.
    for (const char* name : {"lasttrialdatetime", "lastupdatecheck"}) {
        const bool trial = std::string(name) == "lasttrialdatetime";
        KeyDesc& k = b.integer(name, [trial](S& s) { return ref(trial ? s.lasttrialdatetime : s.lastupdatecheck); }, 0);
        k.parser = Parser::Date;
        k.missing = Missing::Default;
    }
    b.integer("useupdateproxy", [](S& s) { return ref(s.useupdateproxy); }, 0);
    b.text("updateproxy", [](S& s) { return ref(s.updateproxy); }).missing = Missing::Empty;
    b.text("updateproxyid", [](S& s) { return ref(s.updateproxyid); }).missing = Missing::Empty;
    b.text("updateproxypw", [](S& s) { return ref(s.updateproxypw); }).missing = Missing::Empty;
    range(b.integer("contaudio", [](S& s) { return ref(s.contaudio); }, 0), 0, 1);
    range(b.integer("mode128channels", [](S& s) { return ref(s.mode128channels); }, 0), 0, 1);
    {
        // No field and no default beyond 0, and not loaded.
        KeyDesc& k = b.special("modeanalog32", Special::ModeAnalog32);
        k.loaded = false;
    }
    {
        // Kept within 1..100 and written only under WriteWhen::Not100. A missing value falls back
        // to 100.
        KeyDesc& k = range(b.integer("USBpackets", [](S& s) { return ref(s.USBpackets); }, 100), 1, 100);
        k.when = WriteWhen::Not100;
        k.missing = Missing::Default;
    }
    // Moves the finished vector out; no reference into it is used after this point.
    return std::move(b.keys);
}

}  // namespace

// The function-local static is built on the first call, with initialisation the language makes
// thread-safe. Every later call returns the same const table without running build again.
const std::vector<KeyDesc>& SetupKeyTable() {
    static const std::vector<KeyDesc> table = build();
    return table;
}

}  // namespace zorv
