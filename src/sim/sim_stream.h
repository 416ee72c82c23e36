#pragma once
// The packet stream of the simulated unit: 432-byte packets written from the wire
// layout, with a signal model that gives the host something true to find (units firing
// on tetrodes, theta LFP and noise, a tracked animal, digital inputs) and a record of
// everything it generated. The electrodes' signals go through each channel's routing and
// signal chain (sim_chain.h) as the host programmed them. Device code: it shares nothing
// with the host's decoding.

#include "sim/sim_chain.h"
#include "sim/sim_tracker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zorv::sim {

inline constexpr std::size_t kPacketBytes = 432;
inline constexpr std::uint16_t kLostCoordinate = 1023;

// The device state the stream depends on, copied at the start of every block.
struct StreamSettings {
    bool mode128 = false;
    bool reducedVariant = false;
    bool rate24k = false;  // 64-channel mode only: 8,000 packets per second
    bool div10 = false;
    int trackedPairs = 4;  // 2 after register 0x15, 4 after 0x16
    std::uint16_t digitalOut = 0;
    std::array<std::int32_t, 128> gain{};  // per logical channel
    std::array<ChannelFilter, kMaxChannels> filter = StartFilters();
    int notchHz = 50;
    InputRouting input;  // what reaches each channel's amplifier; unrouted: its own electrode
    // The tracker board: when one is fitted, a fresh packet carries what it found in the field.
    TrackerStreamView tracker;

    static std::array<ChannelFilter, kMaxChannels> StartFilters() {
        std::array<ChannelFilter, kMaxChannels> f;
        f.fill(StartFilter());
        return f;
    }
};

// Where the DSPs put each channel's word in a packet's sample (64 or 128 entries used).
const std::array<std::uint16_t, 128>& WordPositions(bool mode128, bool reducedVariant);

// Sees every sample as the DSPs have it on its way into the packets.
class SampleTap {
public:
    virtual ~SampleTap() = default;
    // words: every channel's converted sample by word position (64, or 128 in 128-channel
    // mode); inputs: the digital input word, lines 1..16 in bits 0..15 and the event
    // input in bit 16.
    virtual void sample(const std::int16_t* words, std::uint32_t inputs) = 0;
};

// The response of the tissue to a stimulus pulse on one channel, in microvolts at the
// amplifier input, for a pulse of `referenceUa` (a pulse of another current scales it; a
// pulse without a known current gives it as is). It reaches the converter after the
// channel's gain but not its filter, so the host sees the shape as given: the stimulus
// artefact over the pulse (inverted in a biphasic pulse's second phase); the field
// potential, rising from `riseStartMs` at `slopeUvPerMs` for `riseMs`, holding until
// `plateauEndMs`, then decaying with `decayMs`; and the population spike, a dip of
// `spikeDepthUv` below it centred at `latencyMs` (width `spikeSigmaMs`). Times from the
// pulse's onset.
struct EvokedResponseConfig {
    int channel = -1;  // 0..63; -1: no response
    double referenceUa = 100;
    double artefactUv = 120;
    double riseStartMs = 2.0, slopeUvPerMs = 40, riseMs = 2.0, plateauEndMs = 8.0, decayMs = 5.0;
    double latencyMs = 5.0, spikeDepthUv = 60, spikeSigmaMs = 0.25;
    // The channel's own signal (noise, LFP, units) under the response; off: the response alone.
    bool noise = true;
    // A rising edge of the pulsed input line (pulseLine) evokes the response as a pulse does.
    bool onInputPulse = false;
    // The response at `ms` after the onset for a pulse of `ua` (none: the reference) and
    // `widthMs`, biphasic or not.
    double At(double ms, double scale, double widthMs, bool biphasic) const;
};

struct SignalConfig {
    std::uint64_t seed = 1;
    int unitsPerTetrode = 3;
    int lights = 2;              // 1..4 tracked lights on the animal
    int fieldsPerSecond = 50;    // camera fields: one fresh position each
    std::uint32_t firstCounter = 0;
    // Amplitudes are microvolts at the amplifier input. Spikes (UnitTruth::peakUv) and the
    // noise are given as a channel with the default processing shows them: the electrode
    // carries negative-going spikes and broadband noise sized so that the default band
    // (with the DSP's -4) turns them into positive peaks of peakUv and noise of noiseUv RMS.
    double noiseUv = 8.0;        // RMS of the background noise after the default processing
    double thetaUv = 20.0;       // amplitude of the 8 Hz LFP at the electrode
    double fullScaleMv = 1500.0; // converter full scale at the electrode after gain
    // The headstage's own gain before the unit's amplifiers. The rig without a system
    // configuration file has the x10 headstage, which is why the program tells the unit
    // to divide its gains by ten then: together they give the gain the settings name.
    double headstageGain = 10.0;
    // What the DSP multiplies a filtered channel by after the design's own gain. -4 gives
    // the spikes' polarity and size the host's live detection and offline conversion
    // expect; 1 runs the loaded design as it stands.
    double filterScale = -4.0;
    // A test tone added to the electrodes: toneUv * cos(2 pi toneHz t), so 0 Hz is a
    // constant offset. toneUv 0: no tone. toneElectrodes empty: every electrode.
    double toneHz = 0;
    double toneUv = 0;
    std::vector<int> toneElectrodes;
    // A digital input line (1..16) driven by a regular pulse instead of its random toggling,
    // as a rig's TTL would drive it: pulseHz pulses a second, each pulseMs long, the first
    // rising with the first packet. 0: none.
    int pulseLine = 0;
    double pulseHz = 0;
    double pulseMs = 5;
    EvokedResponseConfig evoked;
    double lightLossPerField = 0.01;  // chance per field that a light starts a lost stretch
    bool recordTruth = true;          // off for long real-time runs that nobody checks
};

struct UnitTruth {
    int tetrode = 0;             // 0-based; channels 4t..4t+3
    int unit = 0;                // 0-based within the tetrode
    double rateHz = 0;
    // Height of the unit's spike on each of the four channels as the default processing
    // shows it (microvolts at the amplifier input; see SignalConfig).
    std::array<double, 4> peakUv{};
};

struct SpikeTruth {
    int tetrode = 0;
    int unit = 0;
    std::uint64_t packet = 0;  // index of the packet holding the spike's first sample
    int frame = 0;             // frame 0..2 of that packet (the first of the pair in 128-channel mode)
    double time = 0;           // seconds since the stream began
};

struct PositionTruth {
    std::uint64_t packet = 0;
    std::uint32_t frameStamp = 0;
    std::array<std::uint16_t, 4> x{}, y{};  // as written; 1023 for a lost light
};

struct InputEdgeTruth {
    std::uint64_t packet = 0;
    int line = 0;  // 1..16, or 17 for the event input (bit 16)
    bool rising = false;
};

// A pulse the stimulator delivered (sim_stimulator.h).
struct StimPulseTruth {
    // Streamed: the packet whose time span holds the onset and the frame 0..2 of it whose
    // span holds it. Otherwise (no packets were made at the time) the packet the stream
    // makes next, frame 0.
    std::uint64_t packet = 0;
    int frame = 0;
    double time = 0;      // seconds on the stream's clock, as spikes: the onset itself when streamed
    double unitTime = 0;  // seconds of the unit's own time at the onset (its tick clock)
    bool streamed = false;
    bool marker = false;  // its packet carries the stimulation marker
    std::optional<double> amplitudeUa;  // from the current code; none while the current DAC is off
    double widthUs = 0;                 // the whole pulse, both phases of a biphasic one
    bool biphasic = false;
};

struct Truth {
    std::vector<UnitTruth> units;
    std::vector<SpikeTruth> spikes;
    std::vector<PositionTruth> positions;
    std::vector<InputEdgeTruth> inputs;
    std::vector<StimPulseTruth> stimPulses;
    EvokedResponseConfig evoked;  // channel -1: none
    std::uint64_t packets = 0;
    std::uint64_t lostPackets = 0;  // counter values skipped by injected faults
};

// Makes packets. One producer thread; inputLines and truth may be read from any thread.
class PacketGenerator {
public:
    explicit PacketGenerator(const SignalConfig& config);
    PacketGenerator(const PacketGenerator&) = delete;
    PacketGenerator& operator=(const PacketGenerator&) = delete;

    // Writes packets whole packets to dst; tap, when given, sees each sample as it is made.
    void fillBlock(std::uint8_t* dst, int packets, const StreamSettings& settings, SampleTap* tap = nullptr);
    // A stimulus pulse whose onset falls in frame `frame` of the packet `packetOffset`
    // packets after the next one to be made: the evoked response starts there.
    void evokeAt(int packetOffset, int frame, std::optional<double> amplitudeUa, double widthUs, bool biphasic);
    void setEvokedResponse(const EvokedResponseConfig& evoked) {
        std::lock_guard lock(truthMutex_);
        cfg_.evoked = evoked;
    }
    // Skips counter values, as packets lost inside the unit would.
    void skipCounter(std::uint32_t packets);

    // Digital input lines 1..16 as they stand now (bus register 2 reads).
    std::uint16_t inputLines() const { return inputLines_.load(std::memory_order_relaxed); }
    Truth truth() const;
    std::uint64_t packetsMade() const;

private:
    struct Unit {
        std::array<float, 4> amp{};
        double rate = 0;
        std::uint64_t nextSample = 0;  // onset, in samples of the current rate
    };
    struct ActiveSpike {
        int unit = -1;
        int age = 0;
    };

    void writePacket(std::uint8_t* p, const StreamSettings& s);
    void makeSample(const StreamSettings& s, int channels, double sampleRate, int frame);
    void advanceField(const TrackerStreamView& tracker);
    void advanceInputs(double packetsPerSecond);
    double expInterval(double rate);
    double uniform();

    SignalConfig cfg_;
    std::uint64_t rng_;
    std::vector<float> noise_;
    std::uint32_t noiseIdx_ = 1;
    float noiseScale_ = 0;                          // of the unit-variance noise, at the electrode
    std::array<std::vector<float>, 2> templates_;  // electrode spikes at 48 kHz and 24 kHz, peak 1 after processing
    std::vector<Unit> units_;                       // 32 tetrodes x unitsPerTetrode
    std::array<std::array<ActiveSpike, 4>, 32> active_{};
    std::array<std::int16_t, 128> sampleWords_{};   // the current sample by word position

    // The unit's side: each channel's input routing and chain.
    SignalChain chain_;
    InputRouting input_;
    bool routed_ = false;
    std::array<float, kMaxChannels> electrode_{}, amplifier_{}, converted_{};
    std::array<float, kMaxChannels> tone_{};  // tone amplitude per electrode
    double tonePhase_ = 0;
    SampleTap* tap_ = nullptr;
    std::array<float, kMaxChannels> inputScale_{};  // converter units per microvolt

    struct Evoked {
        std::uint64_t sample = 0;  // onset
        double scale = 1, widthMs = 0;
        bool biphasic = false;
    };
    std::vector<Evoked> evoked_;
    double evokedNow(double sampleRate);

    std::uint64_t packetIndex_ = 0;
    std::uint64_t frameIndex_ = 0;
    std::uint64_t sampleIndex_ = 0;
    std::uint32_t counter_;
    double time_ = 0;
    double thetaPhase_ = 0;

    // Tracking.
    double fieldAcc_ = 0;
    std::uint32_t frameStamp_ = 0;
    double ax_ = 300, ay_ = 220, vx_ = 0, vy_ = 0, heading_ = 0;
    std::array<int, 4> lostFor_{};
    std::array<std::uint16_t, 4> px_{}, py_{};
    bool freshThisPacket_ = false;

    // Inputs: next toggle packet per line 1..16 and the event input.
    std::array<std::uint64_t, 17> nextToggle_{};
    std::uint32_t inputWord_ = 0;
    std::atomic<std::uint16_t> inputLines_{0};

    mutable std::mutex truthMutex_;
    Truth truth_;
};

}  // namespace zorv::sim
