/*
 * Builds the dataset headers and converts records to and from their bytes. BuildDatasetHeaders
 * writes the common lines once, then one type header per file kind. Through HeaderBuilder it
 * records where each blank count field sits from the start of the file, so the fields can be
 * overwritten when the trial ends. Record fields are big-endian except the EGF sample.
 */
#include "units/dataset_format.h"

#include <cstdio>

#include "packets/byte_order.h"
#include "platform/text.h"

namespace zorv {
namespace {

class HeaderBuilder {
public:
    explicit HeaderBuilder(std::size_t fileOffset) : fileOffset_(fileOffset) {}
    void line(std::string_view key, std::string_view value) {
        text_.append(key);
        text_ += ' ';
        text_.append(value);
        text_ += "\r\n";
    }
    void line(std::string_view key, long value) { line(key, std::to_string(value)); }
    void bare(std::string_view text) {
        text_.append(text);
        text_ += "\r\n";
    }
    // Key, a blank, ten blanks and CR LF; returns the field's offset in the file.
    std::size_t countLine(std::string_view key) {
        line(key, std::string(kCountFieldWidth, ' '));
        // The field is the ten blanks, which end 12 bytes before the text's end because CR LF
        // follows them. For "duration" at offset 0 the text grows to 21 bytes and the field starts
        // at 9.
        return fileOffset_ + text_.size() - 12;
    }
    std::string take() { return std::move(text_); }

private:
    std::size_t fileOffset_;
    std::string text_;
};

}  // namespace

DatasetHeaders BuildDatasetHeaders(const DatasetHeaderValues& v) {
    DatasetHeaders h;
    // Every file opens with the common lines, so counting from 0 puts the duration field at the
    // same offset in each file.
    HeaderBuilder common(0);
    common.line("trial_date", TrialDateText(v.start));
    common.line("trial_time", TrialTimeText(v.start));
    common.line("experimenter", oneLine(v.experimenter));
    common.line("comments", oneLine(v.comment));
    h.durationOffset = common.countLine("duration");
    common.line("sw_version", oneLine(v.swVersion));
    h.common = common.take();
    // Type headers follow the common lines directly, so their builders start at its length and
    // their count offsets are absolute.
    const std::size_t base = h.common.size();
    auto set = [&](DatasetFileKind k, HeaderBuilder& b, std::string_view countKey) {
        h.countOffset[static_cast<std::size_t>(k)] = b.countLine(countKey);
        h.type[static_cast<std::size_t>(k)] = b.take();
    };
    // Setup has no type header; its count offset is the duration field's.
    h.countOffset[static_cast<std::size_t>(DatasetFileKind::Setup)] = h.durationOffset;

    HeaderBuilder tet(base);
    tet.line("num_chans", 4);
    tet.line("timebase", "96000 hz");
    tet.line("bytes_per_timestamp", 4);
    tet.line("samples_per_spike", 50);
    tet.line("sample_rate", "48000 hz");
    tet.line("bytes_per_sample", 1);
    tet.line("spike_format", "t,ch1,t,ch2,t,ch3,t,ch4");
    set(DatasetFileKind::Tetrode, tet, "num_spikes");

    HeaderBuilder eeg(base);
    eeg.line("num_chans", 1);
    eeg.line("sample_rate", "250.0 hz");
    eeg.line("EEG_samples_per_position", 5);
    eeg.line("bytes_per_sample", 1);
    set(DatasetFileKind::Eeg, eeg, "num_EEG_samples");

    HeaderBuilder egf(base);
    egf.line("num_chans", 1);
    egf.line("sample_rate", "4800 Hz");
    egf.line("bytes_per_sample", 2);
    set(DatasetFileKind::Egf, egf, "num_EGF_samples");

    const auto& p = v.position;
    // Board kind 4 widens the window: max_x gains 2 and max_y gains 3 instead of 1, so ymax 574
    // shows as 577, or 575 for other kinds.
    const bool kind4 = p.trackerKind == 4;
    HeaderBuilder pos(base);
    pos.line("num_colours", 4);
    pos.line("min_x", 0);
    pos.line("max_x", p.frameWidth);
    pos.line("min_y", 0);
    pos.line("max_y", p.frameHeight);
    pos.line("window_min_x", p.xmin);
    pos.line("window_max_x", p.xmax + (kind4 ? 2 : 0));
    pos.line("window_min_y", p.ymin);
    pos.line("window_max_y", p.ymax + (kind4 ? 3 : 1));
    pos.line("timebase", "50 hz");
    pos.line("bytes_per_timestamp", 4);
    pos.line("sample_rate", "50.0 hz");
    pos.line("EEG_samples_per_position", 5);
    for (int k = 0; k < 4; ++k) pos.line("bearing_colour_" + std::to_string(k + 1), p.bearings[static_cast<std::size_t>(k)]);
    // The pixel-count format applies to kind 2, and to kinds 3 and 4 unless exactly four spots are
    // tracked.
    const bool numpix = p.trackerKind == 2 || ((p.trackerKind == 3 || kind4) && p.trackedSpots != 4);
    pos.line("pos_format", numpix ? "t,x1,y1,x2,y2,numpix1,numpix2" : "t,x1,y1,x2,y2,x3,y3,x4,y4");
    pos.line("bytes_per_coord", 2);
    pos.line("pixels_per_metre", p.pixelsPerMetre);
    set(DatasetFileKind::Position, pos, "num_pos_samples");

    const char* timebase = v.dioTimeBase16k ? "16000 hz" : "1000 hz";
    HeaderBuilder inp(base);
    inp.line("num_chans", 1);
    inp.bare("event_logging");
    inp.line("bytes_per_sample", 7);
    inp.line("timebase", timebase);
    inp.line("bytes_per_timestamp", 4);
    inp.line("bytes_per_type", 1);
    inp.line("bytes_per_value", 2);
    inp.line("data_format", "t,type,value");
    set(DatasetFileKind::Input, inp, "num_inp_samples");

    HeaderBuilder stm(base);
    stm.line("num_chans", 1);
    stm.line("timebase", timebase);
    stm.line("bytes_per_timestamp", 4);
    stm.line("data_format", "t");
    set(DatasetFileKind::Stimulus, stm, "num_stm_samples");
    return h;
}

std::string countFieldText(std::uint32_t value) { return std::to_string(value); }

void encodeSpikeRecord(const SpikeRecord& r, std::uint8_t* out) {
    // Each 54-byte block repeats the big-endian time before its 50 samples. A block whose bit is
    // clear keeps the time but gets zero samples, so the record is always 216 bytes.
    for (std::size_t b = 0; b < 4; ++b) {
        std::uint8_t* block = out + b * kSpikeBlockBytes;
        storeBe32(block, r.time);
        const bool present = ((r.blocks >> b) & 1u) != 0;
        for (std::size_t i = 0; i < kSamplesPerSpike; ++i)
            block[4 + i] = present ? static_cast<std::uint8_t>(r.samples[b][i]) : 0;
    }
}

SpikeRecord decodeSpikeRecord(const std::uint8_t* in) {
    SpikeRecord r;
    // Only the first block's time is read, and blocks keeps its default, with all four marked
    // present.
    r.time = loadBe32(in);
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 0; i < kSamplesPerSpike; ++i)
            r.samples[b][i] = static_cast<std::int8_t>(in[b * kSpikeBlockBytes + 4 + i]);
    return r;
}

void encodePositionRecord(const PositionRecord& r, std::uint8_t* out) {
    storeBe32(out, r.time);
    for (std::size_t i = 0; i < 8; ++i) storeBe16(out + 4 + 2 * i, r.words[i]);
}

PositionRecord decodePositionRecord(const std::uint8_t* in) {
    PositionRecord r;
    r.time = loadBe32(in);
    for (std::size_t i = 0; i < 8; ++i) r.words[i] = loadBe16(in + 4 + 2 * i);
    return r;
}

void encodeInputRecord(const InputRecord& r, std::uint8_t* out) {
    storeBe32(out, r.time);
    // The type character takes one byte between time and value, for 7 bytes in all.
    out[4] = static_cast<std::uint8_t>(r.type);
    storeBe16(out + 5, r.value);
}

InputRecord decodeInputRecord(const std::uint8_t* in) {
    return {loadBe32(in), static_cast<char>(in[4]), loadBe16(in + 5)};
}

void encodeStimRecord(std::uint32_t time, std::uint8_t* out) { storeBe32(out, time); }
std::uint32_t decodeStimRecord(const std::uint8_t* in) { return loadBe32(in); }

// The only little-endian field; the cast keeps the value's bits.
void encodeEgfSample(std::int16_t v, std::uint8_t* out) { storeLe16(out, static_cast<std::uint16_t>(v)); }
std::int16_t decodeEgfSample(const std::uint8_t* in) { return static_cast<std::int16_t>(loadLe16(in)); }

std::string tetrodeExtension(int tetrode) {
    std::string s = ".";
    s += std::to_string(tetrode);
    return s;
}
// Slot 1 and any lower number give the bare extension, so ".eeg1" is never made.
std::string eegExtension(int slot) { return slot <= 1 ? ".eeg" : ".eeg" + std::to_string(slot); }
std::string egfExtension(int slot) { return slot <= 1 ? ".egf" : ".egf" + std::to_string(slot); }

bool IsDatasetExtension(std::string_view ext) {
    // Each candidate extension is built and compared, ".0" to ".16" and both forms for slots 1 to
    // 64, so ".eeg1" and ".SET" are rejected.
    for (std::string_view fixed : {".set", ".pos", ".inp", ".stm"})
        if (ext == fixed) return true;
    for (int t = 0; t <= 16; ++t)
        if (ext == tetrodeExtension(t)) return true;
    for (int slot = 1; slot <= 64; ++slot)
        if (ext == eegExtension(slot) || ext == egfExtension(slot)) return true;
    return false;
}

}  // namespace zorv
