// Dataset to ".plx": the stored spike waveforms as spike channels, the ".inp" events, and
// the EEG, EGF and position files as continuous channels.
#include "export/plexon.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "export/plexon_parts.h"
#include "packets/byte_order.h"
#include "settings/configuration.h"
#include "settings/setup_file.h"
#include "units/dataset_reader.h"

namespace zorv {

namespace {

constexpr int kChannels = 64;
constexpr std::size_t kSpkRecordBytes = 56;  // combined spike file: 0, channel, time, 50 samples
constexpr std::size_t kReadRecords = 500;

struct DatasetKeys {
    SystemSetup values;  // the gains and references of the spike channels
    CivilTime start;     // the trial start, else the time of the export
    std::string comment;
    bool recordExtin = false, recordTracker = false, saveEgf = false;
    std::array<bool, 17> collect{}, stereo{};  // [1..16]
    std::vector<int> eegSlots;                  // saved slots, ascending
    std::array<int, 65> eegChannel{};           // [slot] one-based source channel
};

// The dataset's own settings, loaded over the setup defaults as any setup file is: a key
// that is missing or unreadable takes its default instead of ending the export.
DatasetKeys readKeys(std::string_view text) {
    SettingsSession scratch(Locations::At("/", "/"), SettingsStore::Detached());
    scratch.ctx.designer = nullptr;
    ResetSystemSetup(scratch.ctx);
    LoadSystemSetupText(scratch.ctx, text, false);
    const SystemSetup& v = scratch.setup;
    DatasetKeys d;
    d.values = v;
    SetupLineList lines(text);
    const auto date = lines.Take("trial_date"), time = lines.Take("trial_time");
    std::optional<CivilTime> start;
    if (date && time) start = ParseTrialStart(*date, *time);
    // A date that is no real date (day 0) would break readers that build one from it.
    d.start = start.value_or(CivilFromSeconds(LocalNowSeconds()));
    d.comment = lines.Take("comments").value_or("");
    d.recordExtin = v.recordExtin == 1;
    d.recordTracker = v.recordTracker == 1;
    d.saveEgf = v.saveEGF == 1;
    for (std::size_t t = 1; t <= 16; ++t) {
        d.collect[t] = v.collectMask[t] == 1;
        d.stereo[t] = v.stereoMask[t] == 1;
    }
    for (std::size_t s = 1; s <= 64; ++s)
        if (v.saveEEG_ch[s] == 1 && v.EEG_ch[s] != 0) {
            d.eegSlots.push_back(static_cast<int>(s));
            d.eegChannel[s] = v.EEG_ch[s];
        }
    return d;
}

// The files beside the ".set" win over what it says: a channel whose data file is there is
// exported, even when the ".set" was written from other settings than the files.
void widenToFilesPresent(DatasetKeys& d, const std::string& B) {
    auto there = [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    };
    for (int t = 1; t <= 16; ++t)
        if (there(B + tetrodeExtension(t))) d.collect[static_cast<std::size_t>(t)] = true;
    for (int slot = 1; slot <= 64; ++slot) {
        const bool eeg = there(B + eegExtension(slot)), egf = there(B + egfExtension(slot));
        if (egf) d.saveEgf = true;
        if ((eeg || egf) && std::find(d.eegSlots.begin(), d.eegSlots.end(), slot) == d.eegSlots.end())
            d.eegSlots.push_back(slot);
    }
    std::sort(d.eegSlots.begin(), d.eegSlots.end());
    if (there(B + ".inp")) d.recordExtin = true;
    if (there(B + ".pos")) d.recordTracker = true;
}

// The combined spike file: the dataset header, then 56-byte records.
class SpkReader {
public:
    bool open(const std::string& path) {
        // Only a regular file: a FIFO under a dataset's name would block the export.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        in_.open(path, std::ios::binary);
        if (!in_) return false;
        in_.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(in_.tellg());
        std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxDatasetHeaderBytes)), '\0');
        std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kDatasetTrailer.size())), '\0');
        in_.seekg(0);
        in_.read(head.data(), static_cast<std::streamsize>(head.size()));
        in_.seekg(static_cast<std::streamoff>(size - tail.size()));
        in_.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        DatasetFileInfo info;
        std::string error;
        if (!in_ || !parseDatasetFile(head, tail, size, info, error)) return false;
        const std::uint64_t payload = size - info.dataOffset - (info.hasTrailer ? kDatasetTrailer.size() : 0);
        records_ = std::min<std::uint64_t>(info.declaredCount.value_or(0xFFFFFFFFu), payload / kSpkRecordBytes);
        dataOffset_ = info.dataOffset;
        return true;
    }
    // Calls f(channel, time in 48 kHz ticks, 50 samples) for every record of a channel
    // that exists.
    template <typename F>
    void forEach(F&& f) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(dataOffset_));
        std::uint8_t r[kSpkRecordBytes];
        for (std::uint64_t i = 0; i < records_ && in_.read(reinterpret_cast<char*>(r), sizeof r); ++i)
            if (r[1] < kChannels) f(int{r[1]}, loadBe32(r + 2) >> 1, r + 6);
    }

private:
    std::ifstream in_;
    std::uint64_t records_ = 0, dataOffset_ = 0;
};

// Reads a data file block by block: f(first record, records, count). A file that cannot be
// opened or read gives no blocks.
template <typename F>
void forEachBlock(const std::string& path, std::size_t recordBytes, F&& f) {
    DatasetFileReader reader;
    if (!reader.open(path) || reader.info().recordBytes != recordBytes) return;
    std::vector<std::uint8_t> buffer(kReadRecords * recordBytes);
    for (std::uint64_t first = 0;;) {
        const std::size_t n = reader.readRecords(first, kReadRecords, buffer.data());
        if (n == 0) return;
        f(first, buffer.data(), n);
        first += n;
    }
}

// The blocks of one tetrode file that carry a channel, as f(channel, time, samples). The
// blocks a stereotrode record leaves empty (the other pair) are no spikes.
template <typename F>
void forEachTetrodeSpike(const std::string& path, int tetrode, bool split, F&& f) {
    forEachBlock(path, kSpikeRecordBytes, [&](std::uint64_t, const std::uint8_t* records, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* rec = records + i * kSpikeRecordBytes;
            const std::uint32_t time = loadBe32(rec) >> 1;
            for (int b = 0; b < 4; ++b) {
                const std::uint8_t* s = rec + static_cast<std::size_t>(b) * kSpikeBlockBytes + 4;
                if (split && std::all_of(s, s + kSamplesPerSpike, [](std::uint8_t x) { return x == 0; })) continue;
                f(4 * (tetrode - 1) + b, time, s);
            }
        }
    });
}

}  // namespace

ConversionOutcome ConvertDatasetToPlx(const ConversionRequest& rq, const ConversionProgress& progress) {
    const std::string& B = rq.sourceBase;
    const std::string setPath = B + ".set";
    const auto text = ReadSetupText(setPath);
    if (!text) return plx::failedOutcome("Couldn't open file: " + setPath);
    DatasetKeys keys = readKeys(*text);
    widenToFilesPresent(keys, B);
    const SystemSetup& v = keys.values;
    if (progress) progress(0);

    // Spikes per channel, so the spike channels and their headers are known up front.
    std::array<std::int32_t, kChannels> spikes{};
    SpkReader spk;
    const bool combined = spk.open(B + ".spk");
    auto forEachSpike = [&](auto&& f) {
        if (combined) {
            spk.forEach(f);
            return;
        }
        for (int t = 1; t <= 16; ++t)
            if (keys.collect[static_cast<std::size_t>(t)])
                forEachTetrodeSpike(B + tetrodeExtension(t), t, keys.stereo[static_cast<std::size_t>(t)], f);
    };
    forEachSpike([&](int c, std::uint32_t, const std::uint8_t*) { ++spikes[static_cast<std::size_t>(c)]; });
    std::array<int, kChannels> spikeChannel{};  // one-based among the spike channels, 0 = none
    int dsp = 0;
    for (std::size_t c = 0; c < kChannels; ++c)
        if (spikes[c] > 0) spikeChannel[c] = ++dsp;

    // Key channels in the order their codes first occur; the time base of the records.
    DatasetFileReader inp;
    const bool haveInputs = keys.recordExtin && inp.open(B + ".inp");
    std::map<int, int> keyChannel;  // code -> channel
    std::uint64_t timebase = 1000;
    if (haveInputs) {
        if (const auto tb = inp.info().number("timebase"); tb && *tb > 0) timebase = *tb;
        forEachBlock(B + ".inp", kInputRecordBytes, [&](std::uint64_t, const std::uint8_t* recs, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const InputRecord r = decodeInputRecord(recs + i * kInputRecordBytes);
                if (r.type == 'K' && r.value >= 32 && r.value <= 127 && !keyChannel.count(r.value))
                    keyChannel.emplace(r.value, 33 + static_cast<int>(keyChannel.size()));
            }
        });
    }

    const auto E = keys.eegSlots.size();
    plx::FileHeader h;
    h.adFrequency = 48000;
    h.numDspChannels = dsp;
    h.numEventChannels = haveInputs ? 32 + static_cast<int>(keyChannel.size()) : 0;
    h.numSlowChannels = static_cast<int>(keys.saveEgf ? 2 * E : E) + (keys.recordTracker ? 8 : 0);
    h.spikePreAmpGain = 100;
    h.comment = keys.comment;
    h.date = keys.start;

    plx::Writer w;
    if (auto r = w.open(rq.destination, h); !r) return plx::failedOutcome(r.error);
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (!spikeChannel[c]) continue;
        char name[16];
        std::snprintf(name, sizeof name, "ZORV CH%03d", static_cast<int>(c + 1));
        const std::uint32_t gain = v.gain_ch[c];
        // Threshold in volts at the input: 1.5 V full scale over the gain.
        const double threshold = gain == 0 ? 0.0 : 1.5 / gain * rq.current.threshold / 32768.0;
        w.spikeHeader({name, name, spikeChannel[c], 10, static_cast<int>(c + 1), v.b_in_ch[c] + 1,
                       plx::headerGain(gain), static_cast<int>(threshold)});
    }
    if (haveInputs) {
        plx::writeLineEventHeaders(w);
        for (const auto& [code, channel] : keyChannel) w.eventHeader({plx::keyChannelName(code), channel});
    }
    auto gainOfSlot = [&](int slot) {
        const int c = keys.eegChannel[static_cast<std::size_t>(slot)] - 1;
        return c >= 0 && c < 128 ? plx::headerGain(v.gain_ch[static_cast<std::size_t>(c)]) : 1;
    };
    for (std::size_t k = 0; k < E; ++k)
        w.slowHeader({"EEG" + std::to_string(keys.eegSlots[k]), static_cast<int>(k), 250, gainOfSlot(keys.eegSlots[k]), 100});
    if (keys.saveEgf)
        for (std::size_t k = 0; k < E; ++k)
            w.slowHeader({"EGF" + std::to_string(keys.eegSlots[k]), static_cast<int>(E + k), 4800,
                          gainOfSlot(keys.eegSlots[k]), 100});
    const std::size_t P = keys.saveEgf ? 2 * E : E;
    if (keys.recordTracker)
        for (std::size_t k = 0; k < 8; ++k) w.slowHeader({plx::kPositionNames[k], static_cast<int>(P + k), 50, 100, 1});
    if (progress) progress(10);

    std::array<std::int16_t, plx::kPointsPerWave> wave{};
    forEachSpike([&](int c, std::uint32_t time, const std::uint8_t* s) {
        for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(s[i]) * 256);
        w.spike(spikeChannel[static_cast<std::size_t>(c)], time, wave.data());
        w.raiseLastTimestamp(time);
    });
    if (progress) progress(40);

    if (haveInputs) {
        std::uint16_t inputs = 0, outputs = 0;
        forEachBlock(B + ".inp", kInputRecordBytes, [&](std::uint64_t first, const std::uint8_t* recs, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const InputRecord r = decodeInputRecord(recs + i * kInputRecordBytes);
                const std::uint64_t index = first + i;
                if (index == 0) {
                    inputs = r.value;
                    continue;
                }
                if (index == 1) {
                    outputs = r.value;
                    continue;
                }
                // Record times count ticks of the file's own time base (1 or 16 kHz).
                const std::uint64_t T = std::uint64_t{r.time} * 48000 / timebase;
                w.raiseLastTimestamp(T);
                if (r.type == 'K') {
                    if (const auto it = keyChannel.find(r.value); it != keyChannel.end()) w.event(it->second, T);
                } else if (r.type == 'I' || r.type == 'O') {
                    std::uint16_t& last = r.type == 'I' ? inputs : outputs;
                    const int base = r.type == 'I' ? 1 : 17;
                    const unsigned rising = r.value & ~last & 0xFFFFu;
                    for (int line = 0; line < 16; ++line)
                        if ((rising >> line) & 1u) w.event(base + line, T);
                    last = r.value;
                }
            }
        });
    }
    if (progress) progress(50);

    std::array<std::int16_t, kReadRecords> samples{};
    for (std::size_t k = 0; k < E; ++k) {
        forEachBlock(B + eegExtension(keys.eegSlots[k]), 1, [&](std::uint64_t first, const std::uint8_t* recs, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(recs[i]) * 256);
            w.slow(static_cast<int>(k), first * 192, samples.data(), n);
            w.raiseLastTimestamp(first * 192);
        });
    }
    if (progress) progress(60);
    if (keys.saveEgf) {
        for (std::size_t k = 0; k < E; ++k) {
            // Blocks of 480 samples, 4.8 kHz: ten ticks a sample.
            DatasetFileReader egf;
            if (!egf.open(B + egfExtension(keys.eegSlots[k])) || egf.info().recordBytes != kEgfSampleBytes) continue;
            std::array<std::uint8_t, 480 * kEgfSampleBytes> bytes{};
            for (std::uint64_t first = 0;;) {
                const std::size_t n = egf.readRecords(first, 480, bytes.data());
                if (n == 0) break;
                for (std::size_t i = 0; i < n; ++i) samples[i] = decodeEgfSample(bytes.data() + i * kEgfSampleBytes);
                w.slow(static_cast<int>(E + k), first * 10, samples.data(), n);
                w.raiseLastTimestamp(first * 10);
                first += n;
            }
        }
    }
    if (progress) progress(80);
    if (keys.recordTracker) {
        forEachBlock(B + ".pos", kPositionRecordBytes, [&](std::uint64_t first, const std::uint8_t* recs, std::size_t n) {
            for (std::size_t k = 0; k < 8; ++k) {
                for (std::size_t i = 0; i < n; ++i)
                    samples[i] = plx::positionValue(loadBe16(recs + i * kPositionRecordBytes + 4 + 2 * k));
                w.slow(static_cast<int>(P + k), first * 960, samples.data(), n);
            }
            w.raiseLastTimestamp(first * 960);
        });
    }
    if (auto r = w.finish(); !r) return plx::failedOutcome(r.error);
    if (progress) progress(100);
    return {};
}

}  // namespace zorv
