#pragma once
// The unit's stimulator as its own program runs it: eight registers on the peripheral
// bus, the start-up image it boots from, commands with their acknowledgement, and the
// pulse timeline on its 5 us tick clock, which runs on the unit's own time. It tells the
// stream which packets carry a pulse marker and keeps every pulse it delivers and every
// command it was sent. Device code: written from the wire description, it shares nothing
// with the host's stimulator code. docs/sim-stimulator.md describes it.

#include "sim/sim_stream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorv::sim {

// Misbehaviour of the stimulator, for tests of the host's acknowledgement handling.
struct StimulatorFaults {
    // Reads of register 7 that still find a command running before the stimulator takes
    // it; 0: the next read finds it done.
    int ackReads = 0;
    bool neverAcks = false;     // no command is ever taken
    bool acksOnResend = false;  // a command is taken only after the host wrote the same code again
    // A command does not clear the done bit its predecessor left: for two more reads of
    // register 7 (one poll of a host that reads twice) bit 0 stays set while register 0
    // still holds the code.
    bool staleDone = false;
    // A read of register 7 that does not directly follow another read of it returns the
    // value from before the last command and does not count as a poll.
    bool staleFirstRead = false;
};

// One entry of the stimulator's trace: a command written to register 0, or a write of the
// front end's stimulation gate (register 0x1D).
struct StimulatorEvent {
    enum class Kind { Command, Gate };
    Kind kind = Kind::Command;
    std::uint16_t code = 0;    // the command code, or the value written to the gate
    std::uint16_t small = 0;   // register 1 as the command found it
    std::uint32_t value = 0;   // registers 2..5 (a byte each, 2 lowest) as the command found them
    std::uint64_t packet = 0;  // stream packets made before it arrived
    double unitTime = 0;       // seconds of the unit's own time
    bool taken = false;        // a command the stimulator took (acknowledged)
};

// Where the packet stream stands: packets made so far and the stream's time at their end.
struct StreamPosition {
    std::uint64_t packet = 0;
    std::int64_t ns = 0;
};

// A pulse delivered inside the streamed packets, for the response it evokes.
struct StimOnset {
    int packet = 0;  // offset from the first packet of the stretch
    int frame = 0;
    std::optional<double> amplitudeUa;
    double widthUs = 0;
    bool biphasic = false;
};

class SimStimulator {
public:
    SimStimulator(const StimulatorFaults& faults, bool recordPulses);

    // Power comes on: no image, registers 0, nothing running. The trace and the pulses stay.
    void powerUp();

    // Register reg (0..7) at the unit's time nowNs; `at` places what happens in the stream.
    void write(int reg, std::uint16_t value, std::int64_t nowNs, const StreamPosition& at);
    std::uint16_t read(int reg, std::int64_t nowNs, const StreamPosition& at);
    void gate(std::uint16_t value, std::int64_t nowNs, const StreamPosition& at);

    // Delivers every pulse before nowNs; no packet holds them (they fall between packets).
    void advance(std::int64_t nowNs, const StreamPosition& at);
    // The streamed packets [startNs, startNs + packets * packetNs), the first at `first`:
    // delivers the pulses in them and appends the offset of each packet that carries a
    // marker (gate on, pulse at the trigger level) to `marked`.
    // Every pulse's onset goes to `onsets`, marked or not.
    void stream(std::int64_t startNs, int packets, std::int64_t packetNs, const StreamPosition& first, bool gateOn,
                std::vector<int>& marked, std::vector<StimOnset>& onsets);

    // The oscilloscope's stretch [startNs, startNs + spanNs) while no packets are streamed:
    // delivers the pulses in it (unstreamed, as advance does) and appends the offset in ns
    // of each onset at the trigger level, which the stimulator signals to the scope's DSP.
    void scope(std::int64_t startNs, std::int64_t spanNs, const StreamPosition& at, std::vector<std::int64_t>& triggers);

    bool running() const { return run_.has_value(); }
    std::int64_t clockNs() const { return clockNs_; }
    const std::vector<StimPulseTruth>& pulses() const { return pulses_; }
    const std::vector<StimulatorEvent>& log() const { return log_; }

private:
    // What the commands have set, in ticks where a time.
    struct Program {
        std::int64_t phase = 0;  // 1: one phase of a pulse
        std::int64_t gap = 0;    // 2: after a pulse
        std::uint16_t trainPulses = 0;  // 3: pulses per train, 0 = no trains
        std::int64_t trainGap = 0;
        std::uint16_t burstTrains = 0;  // 4: trains per burst, 0 = no bursts
        std::int64_t burstGap = 0;
        std::uint16_t burstLimit = 0;  // 5: bursts, 0 = no limit
        int level = 0;                 // 6: 0 every pulse, 1 first of a train, 2 first of a burst
        bool biphasic = false;
        std::uint32_t total = 0;  // pulses, 0 = no limit
        bool dac = false;         // 8: the current is set by the code
        std::uint16_t amplitude = 0;
        std::int64_t delay = 0;  // 7
    };
    struct Run {
        Program p;
        bool single = false;
        std::int64_t next = 0;  // onset of the next pulse
        std::int64_t end = -1;  // once the last pulse is out: the tick it ends
        std::uint64_t delivered = 0;
        std::uint32_t pulse = 0, train = 0, bursts = 0;  // place of the next pulse
    };
    struct Pending {
        std::uint16_t code = 0, small = 0;
        std::uint32_t value = 0;
        std::size_t logIndex = 0;
        bool takeable = true;
        int reads = 0;  // counted reads of register 7 since it arrived
    };
    struct Load {
        bool active = false;
        bool counted = false;        // register 3 gave the block count
        std::uint32_t expected = 0;  // words
        std::uint32_t words = 0;
        int place = 0;               // next byte of a word: 0 register 0, 1 register 2, 2 register 1
        std::array<std::uint8_t, 3> word{};
    };

    bool loadWrite(int reg, std::uint16_t value);  // false: the write broke the load
    void endLoad(bool boots);
    void command(std::uint16_t code, const StreamPosition& at);
    void take(std::int64_t nowNs);
    std::uint16_t status() const { return done_ ? 1 : 0; }
    std::uint16_t runState() const;
    std::uint32_t value() const;
    bool atLevel(const Run& r) const;
    // The pulse shape of a program, for the evoked response and the truth.
    static StimOnset onset(const Program& p, int packet, int frame);
    void deliver(std::int64_t onsetTick, std::uint64_t packet, int frame, double streamSeconds, bool streamed, bool marker);
    void stepRun();
    void finish(std::int64_t nowNs);

    StimulatorFaults faults_;
    bool recordPulses_;

    std::array<std::uint16_t, 8> latch_{};  // what each register was last written
    Load load_;
    bool booted_ = false;
    bool done_ = false;            // register 7 bit 0
    std::uint16_t staleStatus_ = 0;  // register 7 before the last command
    bool lastWasStatusRead_ = false;
    std::optional<Pending> pending_;
    bool commandRun_ = false;  // register 5 reads the run state from the first command taken
    std::uint16_t state_ = 0;  // run state when nothing runs: 0 power-up, 6 done or stopped
    Program prog_;
    std::optional<Run> run_;
    std::int64_t clockNs_ = 0;  // the unit's time the stimulator has run to

    std::vector<StimPulseTruth> pulses_;
    std::vector<StimulatorEvent> log_;
};

}  // namespace zorv::sim
