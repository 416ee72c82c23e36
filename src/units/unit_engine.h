#pragma once
// The per-packet engine of single-unit recording: spikes on the recorded tetrodes (or
// stereotrode pairs) with a pre-trigger history, standard or lockout capture, artefact
// rejection; EEG at 4800 Hz and 250 Hz; positions at 50 Hz; input, key and stimulus
// events; and the finish of the trial (padding to whole seconds and the counts). It owns
// no thread and no file: whoever drives it feeds whole packets in stream order and
// receives the records through a DatasetSink. The live recorder and the offline
// conversion run the same engine.
// An engine and its sink are owned by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packets/packet_decoding.h"
#include "packets/raw_file.h"
#include "packets/raw_packet.h"
#include "units/dataset_format.h"

namespace zorv {

struct SystemSetup;

inline constexpr int kTetrodes = 16;
inline constexpr int kEegSlots = 64;
inline constexpr int kEngineChannels = 64;
inline constexpr int kMaxCaptureSlots = 20;
// Trial times are 96 kHz ticks in 32 bits: 6 ticks per packet, 2 per frame. A trial
// never runs past the packet whose last frame still fits (44,739 s).
inline constexpr std::uint64_t kMaxUnitTrialPackets = (0xFFFFFFFFull - 4) / 6 + 1;

// What the engine needs from the settings, taken once when the trial starts.
struct UnitEngineSettings {
    std::int16_t threshold = 0;
    int triggerSlope = 1;  // 1 rising, -1 falling, anything else: nothing triggers
    std::array<bool, kTetrodes> collect{};
    std::array<bool, kTetrodes> stereo{};
    // EEG slots 1..64 (index 0 unused): recorded or not, and the zero-based source
    // channel (-1: a slot recorded without a usable channel, which stays silent).
    std::array<bool, kEegSlots + 1> eegRecorded{};
    std::array<int, kEegSlots + 1> eegChannel{};
    bool saveEgf = false;
    int eegDisplaySlot = 1;
    bool artefactReject = false, artefactRejectSave = false;
    int rejStart = 30, rejTail = 43, rejUpper = 100, rejLower = -100;
    bool recordExtin = false, recordTracker = false, stimLogging = false;
    bool spike2ms = false;
    bool dioTimeBase16k = false;
    int pretrigSamps = 10;
    int spikeLockout = 40;
    TrackingWindow window;
    bool aspectCorrection = true;
    int trackedSpots = 1;
    bool twoCameras = false;
    int xSource = 0, ySource = 1, zSource = 3;
    // Offline conversion: position records carry the frame stamp of the latest fresh
    // packet as their time, and key codes stored in the packets become 'K' records.
    bool converting = false;

    int samplesPerSpike() const { return spike2ms ? 100 : 50; }
    bool lockoutMode() const { return spikeLockout != samplesPerSpike() - pretrigSamps; }
    int eegFileCount() const;
};

// The settings of a unit-recording trial. Out-of-range values that would break the
// capture buffers (pre-trigger, rejection start, lockout) are brought into their ranges.
UnitEngineSettings UnitEngineSettingsFrom(const SystemSetup& s);

// Where the records go. `index` is the tetrode file (1..16, 0 = rejected spikes) for
// Tetrode and the slot (1..64) for Eeg and Egf; 0 otherwise. Calls come in file order.
class DatasetSink {
public:
    virtual ~DatasetSink();
    virtual void write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) = 0;
};

// The counts a finished trial writes into its headers.
struct DatasetCounts {
    std::uint32_t duration = 0;                   // seconds
    std::array<std::uint32_t, kTetrodes + 1> spikes{};  // [0] rejected, [1..16] per tetrode
    std::uint32_t totalSpikes = 0;
    std::uint32_t eegSamples = 0, egfSamples = 0, positions = 0, inputs = 0, stimuli = 0;
};

class UnitEngine {
public:
    UnitEngine(const UnitEngineSettings& settings, const ChannelPositionTable& table, DatasetSink& sink);
    UnitEngine(const UnitEngine&) = delete;
    UnitEngine& operator=(const UnitEngine&) = delete;

    // Processes `count` whole packets in stream order. Returns how many were taken: fewer
    // only when the trial reached kMaxUnitTrialPackets or has been finished.
    std::size_t process(const std::uint8_t* packets, std::size_t count);

    // Ends the trial once: appends the key presses (live recording; a conversion has them
    // in its packets), pads EEG, EGF and positions to whole seconds of the duration and
    // returns the counts. Later calls return the same counts and write nothing.
    const DatasetCounts& finish(const std::vector<KeyPress>& keys = {});

    std::uint64_t packetsProcessed() const { return packet_; }
    // Trial time of the next packet in milliseconds (what key presses are stamped with).
    std::uint32_t milliseconds() const;
    // Spikes stored so far (live display).
    const DatasetCounts& counts() const { return counts_; }
    // The latest 50-sample waveforms of each tetrode handed to the display, and the last
    // EEG values of the displayed slot (divided by 1024), 25 at a time.
    const SpikeRecord& displaySpike(int tetrode) const { return display_[static_cast<std::size_t>(tetrode - 1)]; }
    std::uint64_t displaySpikeSerial(int tetrode) const { return displaySerial_[static_cast<std::size_t>(tetrode - 1)]; }

private:
    struct Capture {
        std::uint32_t time = 0;
        int count = 0;
        bool busy = false;
        std::array<std::array<std::int8_t, 100>, 4> samples{};
    };
    struct Unit {
        int tetrode = 1;     // 1..16
        std::array<std::size_t, 4> words{};  // the channels' word positions in a frame
        int channels = 4;    // 4, or 2 for a stereotrode pair
        int firstBlock = 0;  // 0, or 2 for the second pair
        int lockout = 0;
        int busy = 0;        // captures in progress
        std::vector<Capture> captures;
    };

    void processPacket(RawPacket packet);
    void frame(const std::uint8_t* words, std::uint32_t t96);
    void runUnit(Unit& u, std::uint32_t index, std::uint32_t t96);
    void startCapture(Unit& u, Capture& c, std::uint32_t t96);
    void appendCurrent(const Unit& u, Capture& c);
    void completeCapture(const Unit& u, Capture& c);
    void eegStep(RawPacket packet, int frameIndex);
    void eegOutput();
    void positionRecord();
    void takePositions(RawPacket packet);
    void events(RawPacket packet, std::uint32_t t96);
    std::uint32_t eventTime(std::uint64_t t96) const;
    void put(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) {
        sink_.write(kind, index, bytes, n);
    }

    UnitEngineSettings s_;
    DatasetSink& sink_;
    std::array<std::uint16_t, kEngineChannels> offset_{};  // byte offset of each channel in a frame
    // Per word of a frame (the history and the crossing test run in word order, so a
    // frame is taken as it lies): -1 for recorded channels, 0 for EEG sources and unused
    // words; 1 where a crossing counts; 1 where one happened in this frame.
    std::array<std::int16_t, kEngineChannels> keep_{};
    std::array<std::int16_t, kEngineChannels> candidate_{};
    std::array<std::int16_t, kEngineChannels> trig_{};
    std::uint64_t packet_ = 0;
    bool finished_ = false;
    DatasetCounts counts_;
    std::uint32_t lastCapture_ = 0;
    bool anyCapture_ = false;

    // Pre-trigger history: the last kHistory frames, newest at head_.
    static constexpr int kHistory = 64;
    std::array<std::array<std::int16_t, kEngineChannels>, kHistory> history_{};
    int head_ = 0;
    bool primed_ = false;
    std::vector<Unit> units_;
    std::uint32_t activeUnits_ = 0;  // bit i: unit i is capturing or locked out
    std::array<SpikeRecord, kTetrodes> display_{};
    std::array<std::uint64_t, kTetrodes> displaySerial_{};
    std::array<std::uint32_t, kTetrodes> lastDisplayTime_{};
    std::array<bool, kTetrodes> displayed_{};

    // EEG.
    int eegFiles_ = 0;
    std::vector<int> eegSlots_;  // recorded slots in order
    std::array<std::int16_t, kEegSlots + 1> eegValue_{};
    std::vector<std::array<double, 101>> eegHistory_;     // per recorded slot
    std::vector<std::array<std::uint8_t, 9600>> egfBuffer_;
    std::vector<std::array<std::uint8_t, 250>> eegBuffer_;
    int historyIndex_ = 0, egfIndex_ = 0, eegIndex_ = 0;
    int decimationCounter_ = 0, decimationPhase_ = 0, outputsSincePosition_ = 0;

    // Positions.
    std::array<std::uint16_t, 8> latest_{};
    std::array<std::array<std::uint16_t, 8>, 2> fieldSet_{};
    std::uint32_t lastStamp_ = 0;
    PositionRecord lastRecord_;

    // Events.
    EventExtractor extractor_;
};

}  // namespace zorv
