#pragma once
// The BPF trial file: a text header that describes itself (CR LF lines, numbers always
// with ".") followed by fixed-size little-endian records back to back to the end of the
// file. This file holds what a trial's settings make of the layout (BpfLayout), the
// header text and the record encoders. Everything here is pure and may be called from
// any thread.

#include "packets/raw_packet.h"
#include "platform/calendar.h"
#include "settings/system_setup.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorv {

inline constexpr int kBpfEegBlock = 1000;       // samples per channel in one 'E' or 'Y' record
inline constexpr int kBpfTetrodes = 16;         // tetrodes of the 64-channel stream
inline constexpr int kBpfMaxSlots = 20;         // overlapping captures per tetrode
inline constexpr int kBpfSamplesPerMs = 48;     // spike samples of one channel per millisecond
inline constexpr int kBpfMaxSpikeMs = 10;
inline constexpr int kBpfMaxSpikeLength = kBpfMaxSpikeMs * kBpfSamplesPerMs;
inline constexpr std::size_t kBpfSyncRecordBytes = 5 + 2 * kBpfEegBlock;
inline constexpr std::size_t kBpfEventRecordBytes = 7;  // 'I' and 'O'
inline constexpr std::size_t kBpfKeyRecordBytes = 6;

// One channel of the 2 kHz block: a saved EEG slot (its acquisition channel, or -1 when
// the slot names no channel of the stream, which then records zeros) or a digital input
// bit recorded as +8191 / -8192 (bits above 31 are never set).
struct BpfEegSource {
    int bpfChannel = 0;   // the number the header lists
    int channel = -1;     // zero-based acquisition channel of a slot; -1 for none
    int slot = 0;         // the EEG slot 1..64; 0 for an input bit
    int inputBit = -1;    // for an input: the bit of the digital input word
    bool isInput() const { return slot == 0; }
};

// What a trial's settings make of the file and of detection. Out-of-range settings are
// brought into range here so nothing downstream can index past a buffer.
struct BpfLayout {
    int channelCount = 64;
    std::vector<BpfEegSource> eeg;      // header order
    bool recordSync = false;
    int syncChannel = 0;                // the number the header lists
    int syncBit = -1;                   // the input bit that fills it
    std::vector<int> tetrodes;          // zero-based recorded tetrodes, ascending
    int spikeLength = 96;               // L: samples per channel of a 'T' record
    int pretrigger = 10;                // P: 1..L-1
    int lockout = 86;
    bool singleCapture = false;         // lockout == L - P
    bool insight = false;
    bool events = false;                // 'I' and 'O' records
    int displaySlotIndex = -1;          // index into eeg of the displayed EEG slot, -1 shows zeros
    std::int32_t threshold = 0;
    int slope = 1;                      // +1 rising, -1 falling

    std::size_t eegRecordBytes() const { return 5 + 2 * kBpfEegBlock * eeg.size(); }
    std::size_t tetrodeRecordBytes() const { return 7 + 8 * static_cast<std::size_t>(spikeLength); }
    // The 2 kHz step runs when it has something to fill: EEG channels or the sync channel.
    bool runsEegStep() const { return !eeg.empty() || recordSync; }
};

// The layout of a trial recorded with `setup`; threshold and slope are the detector's.
BpfLayout BpfLayoutFrom(const SystemSetup& setup, std::int32_t threshold, int slope);

// The whole header, "%%BEGIN_HEADER ..." to "%%END_HEADER" with its CR LF.
std::string BuildBpfHeader(const SystemSetup& setup, const BpfLayout& layout, const CivilTime& start);

// The texts of the header's number lists, exposed for the tests of their rules.
std::string BpfGainList(const SystemSetup& setup, const BpfLayout& layout);
std::string BpfCalibrationList(const SystemSetup& setup, const BpfLayout& layout);

// ---- records -----------------------------------------------------------------------------

// 'E': samples channel-major, kBpfEegBlock per channel. `out` gets eegRecordBytes().
void EncodeEegRecord(std::uint32_t stamp, const std::int16_t* samples, std::size_t channels, std::uint8_t* out);
void EncodeSyncRecord(std::uint32_t stamp, const std::int16_t* samples, std::uint8_t* out);
// 'T': the four channels' `length` samples each, channel-major.
void EncodeTetrodeRecord(std::uint32_t stamp, int tetrode, const std::int16_t* samples, int length, std::uint8_t* out);
void EncodeEventRecord(char id, std::uint32_t stamp, std::uint16_t value, std::uint8_t* out);  // 'I' or 'O'
void EncodeKeyRecord(std::uint32_t stamp, std::uint8_t code, std::uint8_t* out);

// Time stamps in 100 us: packet n, and frame j of packet n, rounded half to even.
std::uint32_t BpfPacketStamp(std::uint64_t packet);
std::uint32_t BpfFrameStamp(std::uint64_t packet, int frame);

}  // namespace zorv
