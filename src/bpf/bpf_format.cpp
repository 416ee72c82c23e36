/*
 * Builds the text header of a BPF file from the acquisition setup and encodes its binary records.
 * BpfLayoutFrom reads the setup's 1-based per-slot arrays once into a BpfLayout. The layout
 * records the saved EEG slots and digital inputs, the collected tetrodes and the spike window.
 * BuildBpfHeader writes CRLF-ended sections from that layout and the setup, with the gain and
 * calibration lists made by their own functions. Each encoder fills a caller's buffer with an
 * identifier byte, a little-endian 32-bit stamp in 100 µs units and a little-endian payload. The
 * two stamp functions turn packet and frame counts into those units.
 */
#include "bpf/bpf_format.h"

#include "packets/byte_order.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zorv {

namespace {

// Six decimals with "." whatever locale the program runs under; what cannot be a
// calibration (a division by a zero gain, a value that is not finite) is written as 0.
std::string sixDecimals(double v) {
    // Comparing with zero and assigning zero also turns -0.0 into 0.0, so "-0.000000" is never
    // written.
    if (!std::isfinite(v) || v == 0.0) v = 0.0;
    char buf[64];
    // A huge value such as 1e300 needs more than 64 characters in fixed form; to_chars then fails
    // and the value is written as zero.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}

std::string num(long long v) { return std::to_string(v); }

// A saved slot's gain: that of the acquisition channel it records; nothing for a slot
// that names no channel.
bool slotGain(const SystemSetup& s, const BpfEegSource& e, double& g) {
    if (e.channel < 0) return false;
    // The slot's channel is already 0-based here, so it indexes gain_ch directly.
    g = static_cast<double>(s.gain_ch[static_cast<std::size_t>(e.channel)]);
    return true;
}

// A channel name between double quotation marks: a quotation mark or a line end in it
// would end the label early, so they become an apostrophe and a blank.
std::string quotedName(const std::string& name) {
    std::string out = oneLine(name);
    std::replace(out.begin(), out.end(), '"', '\'');
    return "\"" + out + "\"";
}

}  // namespace

BpfLayout BpfLayoutFrom(const SystemSetup& s, std::int32_t threshold, int slope) {
    BpfLayout l;
    // Channel counts outside 1..64 are clamped, so a setup with 0 channels still yields one.
    l.channelCount = static_cast<int>(std::clamp<std::uint32_t>(s.ChannelCount, 1, 64));
    // The per-slot arrays are 1-based: slots 1 to 64 are read, and element 0 is never used.
    for (int slot = 1; slot <= 64; ++slot) {
        const auto k = static_cast<std::size_t>(slot);
        if (s.saveEEG_ch[k] != 1) continue;
        BpfEegSource e;
        e.bpfChannel = s.BPFEEG_ch[k];
        e.slot = slot;
        const int ch = s.EEG_ch[k];
        // The setup names a 1-based channel; one outside 1..channelCount becomes -1, and such a
        // slot then has no gain.
        e.channel = ch >= 1 && ch <= l.channelCount ? ch - 1 : -1;
        // EEGdisplay is 0-based, so slot EEGdisplay+1 is the displayed one, and its position in
        // the saved list is stored.
        if (slot == s.EEGdisplay + 1) l.displaySlotIndex = static_cast<int>(l.eeg.size());
        l.eeg.push_back(e);
    }
    // The three digital inputs are added after the EEG slots, so list order is slots first and
    // then inputs; the calibration list relies on that order.
    for (std::size_t i = 1; i <= 3; ++i) {
        if (s.BPFrecord[i] != 1) continue;
        BpfEegSource e;
        e.bpfChannel = s.BPFEEGin[i];
        // A bit number above 31 cannot name a bit of a 32-bit input and is marked as none.
        e.inputBit = s.BPFbit[i] <= 31 ? s.BPFbit[i] : -1;
        l.eeg.push_back(e);
    }
    l.recordSync = s.BPFrecordSyncin1 == 1;
    l.syncChannel = s.BPFsyncin1;
    // The sync channel uses the bit of input 1.
    l.syncBit = s.BPFbit[1] <= 31 ? s.BPFbit[1] : -1;
    for (int t = 0; t < kBpfTetrodes; ++t)
        if (s.collectMask[static_cast<std::size_t>(t + 1)] == 1) l.tetrodes.push_back(t);
    // The spike length is set in milliseconds and clamped before it is turned into samples.
    l.spikeLength = std::clamp<int>(s.BPFspikelen, 1, kBpfMaxSpikeMs) * kBpfSamplesPerMs;
    // Leaves at least one sample before and one after the trigger: with 64 samples, 0 becomes 1
    // and 100 becomes 63.
    l.pretrigger = std::clamp<int>(s.pretrigSamps, 1, l.spikeLength - 1);
    l.lockout = s.BPFspikeLockout;
    // Single capture holds when the lockout spans exactly the samples after the pretrigger.
    l.singleCapture = l.lockout == l.spikeLength - l.pretrigger;
    l.insight = s.BPFinsightmode == 1;
    l.events = s.recordExtin == 1 && !l.insight;
    l.threshold = threshold;
    // Any non-negative slope, 0 included, becomes rising (+1).
    l.slope = slope < 0 ? -1 : 1;
    return l;
}

std::string BpfGainList(const SystemSetup& s, const BpfLayout& l) {
    std::string out = "%ListOfGains.0 (";
    for (int c = 0; c < l.channelCount; ++c) {
        // Casting the gain to long long below drops any fraction: 999.7 is written as 999.
        double g = static_cast<double>(s.gain_ch[static_cast<std::size_t>(c)]);
        // A channel that carries a saved EEG slot shows the gain of the channel the slot records.
        for (const auto& e : l.eeg)
            if (!e.isInput() && e.bpfChannel == c + 1 && slotGain(s, e, g)) break;
        // Each gain is followed by a blank, so two channels give "%ListOfGains.0 (1000 2000 )".
        out += num(static_cast<long long>(g)) + " ";
    }
    return out + ")";
}

std::string BpfCalibrationList(const SystemSetup& s, const BpfLayout& l) {
    std::string out = "%ListOfCalibrations.0 (";
    for (const auto& e : l.eeg) {
        if (e.isInput()) continue;
        double g = 0;
        // A slot with no channel keeps g at 0, and its calibration is then 0 in either mode.
        slotGain(s, e, g);
        double cal = 0;
        // A non-zero mode divides the adjustment by the gain, so 2 over 500 gives 0.004000; mode
        // zero multiplies the two instead.
        if (s.BPFcaladjustmode != 0) cal = g != 0 ? s.BPFcaladjust / g : 0.0;
        else cal = s.BPFcaladjust * g;
        out += " " + sixDecimals(cal);
    }
    for (const auto& e : l.eeg)
        if (e.isInput()) out += " 1.0";
    return out + ")";
}

std::string BuildBpfHeader(const SystemSetup& s, const BpfLayout& l, const CivilTime& t) {
    std::string h;
    // Every header line ends in CRLF; c1 and c2 make comment lines indented by one or two tabs.
    auto line = [&h](const std::string& text) { h += text + "\r\n"; };
    auto c1 = [&line](const std::string& text) { line("//\t" + text); };
    auto c2 = [&line](const std::string& text) { line("//\t\t" + text); };
    // Pads to two digits: 7 becomes "07".
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };

    line("%%BEGIN_HEADER BRAIN_POTENTIAL_FILE Version.2.0");
    line("%%BEGIN GENERAL_INFORMATION");
    c1("This format was designed to be flexible and transparent to developers and users alike.");
    c1("To achieve this respect the following conventions in creating and analysing these files.");
    c1("Conventions.");
    c1("'//' lines indicate a comment.");
    c1("White space separates fields.");
    c1("%%BEGIN_HEADER PROGRAM_NAME Version.#.# must be on first line.");
    c1("Information is organized according to any number of \"sections\".");
    c1("'%%BEGIN SECTION_NAME' marks the start of a section.");
    c1("'%%END' (SECTION_NAME is optional) marks the end of a section.");
    c1("The order of sections and the information within a section is not important.");
    c1("The file format mixes ASCII and Binary. These encodings are distinguished using the convention below.");
    c1("%Label.Number indicates a type of information (Label) and the number of Bytes used to represent it.");
    c2("%Label.0  indicates the representation is ASCII.");
    c2("%Label.NumberGreaterThanZero indicates the representation is Binary and occupies NumberGreaterThanZero bytes.");
    c2("Information following %Label.Number is given between ()i and/or [].");
    c2("() encloses ASCII information");
    c2("[] indicates the binary array structure that is used.");
    c2("e.g. %TetrodeRecordFormat.519 Identifier.1 100usTimeStamp.4 TetrodeChannel.1 DiscriminatedUnit.1 "
       "Voltage.2[4][64]");
    c2("means the TetrodeRecordFormat s binary and occupies 519 bytes that are organized as:");
    c2("1 byte Identifier");
    c2("4 byte 100usTimeStamp");
    c2("1 byte TetrodeChannel");
    c2("1 byte DiscriminatedUnit");
    c2("2 byte Voltages in a 4X64 2-D array [4 Channels][32 Voltages per Channel]");
    c1("A particular %Label is not necessary but if it is present the appropriate type of value also be given.");
    c1("For example");
    c1("%NumberOfSingleChannels.0 (0)");
    c1("%ListOfSingleChannels.0 (-1)");
    c1("could both be omitted since there are none.");
    c1("but since they appear %NumberOfSingleChannels.0 must have (0) to indicate there are no channels");
    c1("and since it is also given");
    c1("%ListOfSingleChannels.0 must have (-1) or some other non-sensical integer number to indicate it doesn't "
       "apply.");
    line("%%END GENERAL_INFORMATION");
    line("");
    line("%%BEGIN DATABASE_INFORMATION");
    // Day and month are written without padding.
    line("%Date.0 (" + num(t.day) + "/" + num(t.month) + "/" + num(t.year) + ")");
    line("\t//(dd/mm/yy)");
    line("%Time.0 (" + two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + ")");
    line("\t//(hh:mm:ss)");
    line("%AcquisitionSystem.0 (QuarnZorvUSB-v1.0)");
    line("%%END DATABASE_INFORMATION");
    line("");
    line("%%BEGIN SETUP_INFORMATION");
    line("%NumberOfSamplingTypes.0 (2)");
    line("%SpikeSamplingFrequency.0 (48000)");
    line("%EegSamplingFrequency.0 (2000)");
    line("%NumberOfChannelTypes.0 (5)");
    const std::size_t E = l.eeg.size();
    line("%NumberOfEegChannels.0 (" + num(static_cast<long long>(E)) + ")");
    if (E == 0) {
        line("%ListOfEegChannels.0 (-1)");
    } else {
        std::string list = "%ListOfEegChannels.0 (";
        // The BPF channel numbers are listed in layout order, EEG slots first and then inputs.
        for (const auto& e : l.eeg) list += " " + num(e.bpfChannel);
        line(list + ")");
    }
    if (l.recordSync) {
        line("%NumberOfSyncChannels.0 (1)");
        line("%ListOfSyncChannels.0 (" + num(l.syncChannel) + ")");
    } else {
        line("%NumberOfSyncChannels.0 (0)");
        line("%ListOfSyncChannels.0 (-1)");
    }
    line("%NumberOfSingleChannels.0 (0)");
    line("%ListOfSingleChannels.0 (-1)");
    line("%NumberOfStereoChannels.0 (0)");
    line("%ListOfStereoChannels.0 (-1)");
    line("%NumberOfTetrodeChannels.0 (" + num(static_cast<long long>(l.tetrodes.size())) + ")");
    if (l.tetrodes.empty()) {
        line("%ListOfTetrodeChannels.0 (-1)");
    } else {
        std::string list = "%ListOfTetrodeChannels.0 (";
        for (std::size_t i = 0; i < l.tetrodes.size(); ++i) {
            const int b = 4 * l.tetrodes[i];
            if (i > 0) list += " ";
            list += num(b) + "." + num(b + 1) + "." + num(b + 2) + "." + num(b + 3);
        }
        line(list + ")");
    }
    line(BpfGainList(s, l));
    line(BpfCalibrationList(s, l));
    for (int c = 0; c < l.channelCount; ++c) {
        const std::string& name = s.channame_ch[static_cast<std::size_t>(c)];
        // Only named channels get a label, numbered from 1.
        if (!name.empty()) line("%ChannelLabel.0 ( " + num(c + 1) + " " + quotedName(name) + " )");
    }
    // In insight mode the file declares that it holds only 'E' records.
    if (l.insight) line("%IncludedRecordTypes.0 ( \"E\" )");
    line("%%END SETUP_INFORMATION");
    line("");
    line("%%BEGIN RECORD_FORMAT_INFORMATION");
    line("%EegIdentifier.1 ('E')");
    // The EEG record size and its [channels][block] shape follow the layout, so the header matches
    // what EncodeEegRecord writes.
    if (E > 0)
        line("%EegRecordFormat." + num(static_cast<long long>(l.eegRecordBytes())) +
             " Identifier.1 100usTimeStamp.4 Voltage.2[" + num(static_cast<long long>(E)) + "][" +
             num(kBpfEegBlock) + "]");
    line("%SyncIdentifier.1 ('Y')");
    line("%SyncRecordFormat." + num(static_cast<long long>(kBpfSyncRecordBytes)) +
         " Identifier.1 100usTimeStamp.4 Voltage.2[" + num(kBpfEegBlock) + "]");
    line("%SingleIdentifier.1 ('U')");
    line("%SingleRecordFormat.71 Identifier.1 100usTimeStamp.4 Channel.1 DiscriminatedUnit.1 Voltage.2[1][32]");
    line("%StereoIdentifier.1 ('S')");
    line("%StereoRecordFormat.135 Identifier.1 100usTimeStamp.4 StereoChannel.1 DiscriminatedUnit.1 "
         "Voltage.2[2][32]");
    line("%TetrodeIdentifier.1 ('T')");
    // The tetrode record holds spikeLength samples for each of four channels, taken from the same
    // layout the processor uses.
    line("%TetrodeRecordFormat." + num(static_cast<long long>(l.tetrodeRecordBytes())) +
         " Identifier.1 100usTimeStamp.4 TetrodeChannel.1 DiscriminatedUnit.1 Voltage.2[4][" + num(l.spikeLength) +
         "]");
    line("%KeyEventIdentifier.1 ('K')");
    line("%KeyEventRecordFormat.6 Identifier.1 100usTimestamp.4 ASCII.1");
    line("%InputEventIdentifier.1 ('I')");
    line("%InputEventRecordFormat.7 Identifier.1 100usTimeStamp.4 Value.2");
    line("%OutputEventIdentifier.1 ('O')");
    line("%OutputEventRecordFormat.7 Identifier.1 100usTimeStamp.4 Value.2");
    line("%%END RECORD_FORMAT_INFORMATION");
    line("");
    line("%%END_HEADER");
    return h;
}

// ---- records -----------------------------------------------------------------------------

namespace {
// Writes n samples as 2n little-endian bytes; a little-endian host copies them as they are, and
// any other host stores them one by one.
void putSamples(std::uint8_t* out, const std::int16_t* samples, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, 2 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) storeLe16(out + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
}
}  // namespace

// out must hold 5 + 2 × channels × kBpfEegBlock bytes; the samples follow the stamp in the
// caller's order.
void EncodeEegRecord(std::uint32_t stamp, const std::int16_t* samples, std::size_t channels, std::uint8_t* out) {
    out[0] = 'E';
    storeLe32(out + 1, stamp);
    putSamples(out + 5, samples, channels * kBpfEegBlock);
}

void EncodeSyncRecord(std::uint32_t stamp, const std::int16_t* samples, std::uint8_t* out) {
    out[0] = 'Y';
    storeLe32(out + 1, stamp);
    putSamples(out + 5, samples, kBpfEegBlock);
}

void EncodeTetrodeRecord(std::uint32_t stamp, int tetrode, const std::int16_t* samples, int length,
                         std::uint8_t* out) {
    // Byte 5 holds the tetrode number, byte 6 the unit, always 0 here, and the 4 × length samples
    // start at byte 7.
    out[0] = 'T';
    storeLe32(out + 1, stamp);
    out[5] = static_cast<std::uint8_t>(tetrode);
    out[6] = 0;
    putSamples(out + 7, samples, 4 * static_cast<std::size_t>(length));
}

// Seven bytes: identifier, stamp and a 16-bit value, used for both the 'I' and 'O' records.
void EncodeEventRecord(char id, std::uint32_t stamp, std::uint16_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(id);
    storeLe32(out + 1, stamp);
    storeLe16(out + 5, value);
}

// Six bytes: 'K', the stamp and one key code.
void EncodeKeyRecord(std::uint32_t stamp, std::uint8_t code, std::uint8_t* out) {
    out[0] = 'K';
    storeLe32(out + 1, stamp);
    out[5] = code;
}

std::uint32_t BpfPacketStamp(std::uint64_t packet) {
    // Each packet spans 0.625 of a 100 µs unit, so packet 8 gives 5; half-way cases round to even,
    // so packet 4 (2.5) gives 2.
    return static_cast<std::uint32_t>(roundHalfEvenToInt(static_cast<double>(packet) / 1.6));
}

std::uint32_t BpfFrameStamp(std::uint64_t packet, int frame) {
    // Three frames per packet, each 1/4.8 of a unit: packet 8, frame 0 gives 24 / 4.8 = 5, the
    // same as its packet stamp.
    return static_cast<std::uint32_t>(roundHalfEvenToInt(static_cast<double>(3 * packet + static_cast<std::uint64_t>(frame)) / 4.8));
}

}  // namespace zorv
