#pragma once
// The dataset files shared with the analysis program: text headers with count fields
// that are filled in when the trial ends, "data_start", big-endian records (16-bit
// samples of ".egf" files excepted) and the trailer. Every byte here is a contract.
// Pure functions; any thread.

#include "platform/calendar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv {

enum class DatasetFileKind { Setup, Tetrode, Eeg, Egf, Position, Input, Stimulus };
inline constexpr std::size_t kDatasetFileKinds = 7;

// The trial's start time as the common header shows it.
using TrialStart = CivilTime;

// The setup values the ".pos" header shows.
struct PositionHeaderValues {
    int frameWidth = 768, frameHeight = 574;
    int xmin = 0, xmax = 768, ymin = 0, ymax = 574;
    int trackerKind = 0;  // identified board kind (a conversion always uses 4)
    int trackedSpots = 4;
    std::array<int, 4> bearings{};
    int pixelsPerMetre = 300;
};

struct DatasetHeaderValues {
    TrialStart start;
    std::string experimenter;  // 8-bit text; CR and LF become blanks
    std::string comment;
    std::string swVersion;
    PositionHeaderValues position;
    bool dioTimeBase16k = false;  // "DIOTimeBase" = 1: events in 16 kHz ticks, else 1 kHz
};

inline constexpr std::string_view kDataStart = "data_start";
inline constexpr std::string_view kDatasetTrailer = "\r\ndata_end\r\n";
inline constexpr std::size_t kCountFieldWidth = 10;

// The headers of one trial, built once, and where each count field sits in its file.
struct DatasetHeaders {
    std::string common;                  // the six common lines
    std::size_t durationOffset = 0;      // in every file, the ".set" included
    // Per kind: the type header (its count line last; empty for Setup) and the offset of
    // its count field from the start of the file.
    std::array<std::string, kDatasetFileKinds> type;
    std::array<std::size_t, kDatasetFileKinds> countOffset{};

    const std::string& typeHeader(DatasetFileKind k) const { return type[static_cast<std::size_t>(k)]; }
    std::size_t countFieldOffset(DatasetFileKind k) const { return countOffset[static_cast<std::size_t>(k)]; }
};

DatasetHeaders BuildDatasetHeaders(const DatasetHeaderValues& values);

// The digits a count field receives: decimal, no leading zeros, "0" for zero. Every
// 32-bit count fits the ten places.
std::string countFieldText(std::uint32_t value);

// Record sizes in bytes.
inline constexpr std::size_t kSamplesPerSpike = 50;
inline constexpr std::size_t kSpikeBlockBytes = 4 + kSamplesPerSpike;
inline constexpr std::size_t kSpikeRecordBytes = 4 * kSpikeBlockBytes;  // 216
inline constexpr std::size_t kPositionRecordBytes = 20;
inline constexpr std::size_t kInputRecordBytes = 7;
inline constexpr std::size_t kStimRecordBytes = 4;
inline constexpr std::size_t kEgfSampleBytes = 2;

// One spike: the trigger time in 96 kHz ticks and 50 samples per channel. A stereotrode
// record fills only its pair's blocks (blocks 0-1 or 2-3); the others hold the time and
// zeros.
struct SpikeRecord {
    std::uint32_t time = 0;
    std::array<std::array<std::int8_t, kSamplesPerSpike>, 4> samples{};
    std::uint8_t blocks = 0x0F;  // bit b set: block b carries its channel
};
void encodeSpikeRecord(const SpikeRecord& r, std::uint8_t* out);
SpikeRecord decodeSpikeRecord(const std::uint8_t* in);  // every block marked present

struct PositionRecord {
    std::uint32_t time = 0;
    std::array<std::uint16_t, 8> words{};  // x1 y1 x2 y2 x3 y3 x4 y4 (or the numpix words)
    friend bool operator==(const PositionRecord&, const PositionRecord&) = default;
};
void encodePositionRecord(const PositionRecord& r, std::uint8_t* out);
PositionRecord decodePositionRecord(const std::uint8_t* in);

struct InputRecord {
    std::uint32_t time = 0;
    char type = 'I';  // 'I', 'O', 'V', 'K'
    std::uint16_t value = 0;
    friend bool operator==(const InputRecord&, const InputRecord&) = default;
};
void encodeInputRecord(const InputRecord& r, std::uint8_t* out);
InputRecord decodeInputRecord(const std::uint8_t* in);

void encodeStimRecord(std::uint32_t time, std::uint8_t* out);
std::uint32_t decodeStimRecord(const std::uint8_t* in);

void encodeEgfSample(std::int16_t v, std::uint8_t* out);  // little-endian
std::int16_t decodeEgfSample(const std::uint8_t* in);

// Extensions of the numbered files: ".1" .. ".16" for tetrodes, ".0" for rejected spikes,
// ".eeg" / ".eeg2" .. ".eeg64", ".egf" / ".egf2" .. ".egf64".
std::string tetrodeExtension(int tetrode);  // 0 = rejected spikes
std::string eegExtension(int slot);         // slot 1..64
std::string egfExtension(int slot);
// True for the extension (with its point) of a file a dataset is made of: ".set", the
// numbered tetrode, EEG and EGF files, ".pos", ".inp", ".stm". Exact, case and all.
bool IsDatasetExtension(std::string_view ext);

}  // namespace zorv
