#pragma once
// The simulated acquisition unit, behind the same library interface a real unit uses.
// It enumerates as the loader, takes firmware through 0xA0/0xA3 writes, re-enumerates
// with the acquisition firmware, accepts the two DSP programs, answers every request,
// register, command word and bus operation of the unit, streams packets at the
// programmed rate and, between recordings, hands out its oscilloscope's frames. It logs
// every request it receives and can inject faults.

#include "hardware/usb_library.h"
#include "hardware/stream_publisher.h"
#include "sim/sim_crosspoint.h"
#include "sim/sim_download.h"
#include "sim/sim_images.h"
#include "sim/sim_scope.h"
#include "sim/sim_stimulator.h"
#include "sim/sim_stream.h"
#include "sim/sim_tracker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv::sim {

enum class Variant { Full, Reduced, Reduced48 };
enum class Referencing { Free, Limited };
enum class ClockMode { RealTime, Fast, Stepped };

struct SimConfig {
    Variant variant = Variant::Full;
    Referencing referencing = Referencing::Free;
    bool preampConnected = true;       // without it the sample clock counts nothing
    std::uint8_t boardByte = 0x40;     // revision 2
    bool loaderLd2 = false;            // the loader reports "ZorvUSBLd2"
    TrackerKind tracker = TrackerKind::TwoSpot31;
    bool arrivalAlone = false;         // an arrival notice with no "nodes changed" after it
    bool camera625 = true;
    bool twoCameras = false;  // a second camera on the tracker board (boards that take one)
    TrackerFaults trackerFaults;
    bool stimulator = true;  // fitted; without it every stimulator register reads 0
    StimulatorFaults stimulatorFaults;
    bool pluggedIn = true;
    ClockMode clock = ClockMode::RealTime;
    // The sample-period count over 100 ms (the clock runs at ten times it), instead of the
    // variant's own clock.
    std::optional<std::uint32_t> clockCount;
    std::optional<std::uint32_t> probeReply;  // what the preamplifier answers a probe made right
    std::int32_t gainAtStart = 5000;          // every channel's gain before it is programmed
    std::uint32_t vendorId = UnitVendorId;
    std::uint32_t productId = UnitProductId;
    SignalConfig signal;
};

inline constexpr const char* kAcquisitionName = "ZorvUSB";

// One channel as the unit holds it, from the words the host sent (or as it starts).
struct ChannelState {
    std::int32_t gain = 0;
    ChannelFilter filter;
    int displayMode = 1;    // 0 average, 1 peak detect
    bool inverted = false;  // reduced variants: "-Signal" by the input mode word
};

struct LoggedRequest {
    std::uint64_t seq = 0;
    std::thread::id thread;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    bool in = false;
    int selected = -1;               // the target selected when the request arrived
    std::vector<std::uint8_t> data;  // OUT: the data stage; IN: the reply
};

class SimUnit final : public UsbLibrary {
public:
    explicit SimUnit(const SimConfig& config = {});
    ~SimUnit() override;
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    // ---- UsbLibrary (any thread; control requests are expected one at a time) -----
    void registerNotify(std::function<void(const DeviceChange&)> post) override;
    void setIds(std::uint32_t vid, std::uint32_t pid) override;
    void closeDevice() override;
    std::uintptr_t notifyHandle() override;
    bool open() override;
    void setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) override;
    bool writeData(const std::uint8_t* buf, std::uint32_t& len) override;
    void prepareStream(int arg) override;
    void resetStream() override;
    bool startStream(const StreamStart& start) override;
    void stopStream() override;
    int streamState(StreamCounters& counters) override;
    void release() override;
    std::u16string getName() override;
    bool readData(std::uint8_t* buf, std::uint32_t& len) override;
    bool bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t timeoutMs) override;
    DriverGuid driverGuid() override;

    // ---- for tests and tools (any thread) ---------------------------------------
    std::vector<LoggedRequest> requestLog() const;
    void clearLog();
    // Requests the unit could not make sense of: wrong state, no selection, a request
    // whose set-up and data came from different threads, a damaged DSP program.
    std::vector<std::string> protocolErrors() const;

    ClockMode clockMode() const { return cfg_.clock; }
    bool firmwareRunning() const;  // enumerated with the acquisition firmware
    bool dspsStarted() const;
    bool mode128() const;          // the channel mode of the loaded DSP programs
    // The last value of a register of a target (0..17), 0 when never set.
    std::uint16_t registerValue(int target, unsigned reg) const;
    // The slot routing words received, by slot 1..16: registers 4, 5, 6, 0x21, 0x22.
    std::array<std::uint16_t, 5> slotRouting(int slot) const;
    std::int32_t channelGain(int channel) const;
    ChannelState channelState(int channel) const;
    int notchHz() const;
    // The crosspoint switches behind byte port 48 or 50.
    Crosspoint crosspoint(std::uint16_t port) const;
    // What reaches each channel's amplifier now.
    InputRouting inputRouting() const;
    std::uint16_t digitalOutputs() const;
    // Input lines held at a level from outside, as a switch box wired to them would: the
    // lines in mask read as levels on the bus, whatever their schedule. The packet stream
    // keeps the schedule (its edges are the recorded truth); this is for the idle unit.
    void holdInputLines(std::uint16_t mask, std::uint16_t levels);
    // The input lines 1..16 as a bus read of register 2 gives them now.
    std::uint16_t inputLines() const;
    // A peripheral bus register as last written (register 6: the tracker's marker line).
    std::uint16_t busRegister(unsigned reg) const;
    std::vector<std::uint8_t> trackerBytesReceived() const;
    // The tracker board as it stands now (a copy: its registers, log, window and spot mode).
    SimTrackerBoard trackerBoard() const;
    std::vector<std::uint8_t> unitPortWrites(std::uint16_t port) const;
    // What the unit generated, with every pulse the stimulator has delivered up to the
    // unit's time now.
    Truth truth();
    // The evoked response to stimulus pulses, from now on (set it before the stream starts).
    void setEvokedResponse(const EvokedResponseConfig& evoked);
    // Times the real-time stream fell so far behind the clock (an overloaded machine) that
    // it skipped ahead; the packets of the time skipped were never made. Any thread.
    std::uint32_t realTimeSkips() const { return realTimeSkips_.load(std::memory_order_relaxed); }
    // Every command written to the stimulator's register 0 and every write of the
    // stimulation gate (register 0x1D of the master), in order.
    std::vector<StimulatorEvent> stimulatorLog() const;

    // Stepped clock: produces up to blocks blocks now on the calling thread; returns how
    // many were produced (none while the unit is not streaming). While the unit runs its
    // oscilloscope instead, the scope's time moves on by as many block periods.
    int step(int blocks);
    // Oscilloscope frames the unit has put in its bulk endpoint since its firmware started.
    std::uint64_t scopeFrames() const;
    // Fast clock: keep at most maxLag blocks ahead of the consumer's count (0 = never wait).
    void paceFastClock(const std::atomic<std::uint64_t>* consumed, std::uint32_t maxLag);
    // The host waited this long. The stepped and fast clocks keep the unit's own time, which
    // only these waits and the packets it streams move on; a sleeper that stands in for a
    // real wait tells the unit. (The real-time clock also runs by itself.)
    void elapse(std::chrono::milliseconds waited);

    // ---- fault injection ----------------------------------------------------------
    void unplug();
    void plug();
    // Before packet `packetInBlock` of stream block `block`, skip `count` counter values.
    void injectPacketLoss(std::uint64_t block, int packetInBlock, std::uint32_t count);
    // Blocks block..block+count-1 are lost inside the unit (the counter jumps over them).
    void injectBlockLoss(std::uint64_t block, std::uint32_t count);
    // Before block `block` the stream stalls for `blocks` block periods.
    void injectStall(std::uint64_t block, std::uint32_t blocks);
    // Every control request takes this long.
    void setReplyDelay(std::chrono::milliseconds delay);
    // The next n query replies come back corrupted.
    void corruptReplies(int n);

private:
    enum class State { Absent, Loader, Acquisition };

    // Device side (sim_device.cpp), called with mutex_ held.
    bool handleOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* buf, std::uint32_t len);
    bool handleIn(std::uint8_t request, std::uint16_t value, std::uint8_t* buf, std::uint32_t& len);
    bool handleLoaderOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* buf, std::uint32_t len);
    void selectTarget(int target);
    void finishDspStream();
    void command(int target, std::uint32_t word);
    void busWrite(unsigned reg, std::uint16_t value);
    std::uint16_t busInputLines() const;
    std::uint16_t busRead(unsigned reg);
    void trackerByte(std::uint8_t b);
    void resetDevice();
    void enumerate(State state);
    std::uint32_t clockCountReply();
    void buildChannelMaps();
    int channelOf(int slot, int local) const;
    int boardRevision() const { return cfg_.boardByte >> 5; }
    void channelWord(int slot, unsigned reg, std::uint16_t value);
    void coefficientWord(int target, unsigned cls, unsigned index, std::uint16_t low);
    InputRouting routing() const;

    // The bring-up's order and timing (sim_bringup.cpp), called with mutex_ held: the
    // firmware-ready words, the arrival's closing word, the board's initialisation word,
    // bus words, the clock count, the preamplifier probe, the downloads' cut into requests
    // and the tracker board's answer time.
    struct BringUp {
        int readyWords = 0;  // of 0xB0 value 0, then 0xC2
        bool arrivalClosed = false;
        bool boardInitialised = false;
        std::array<bool, 3> reported{};  // slips reported once: before ready, before closing, no 0x14
        std::optional<std::chrono::nanoseconds> clockStart, probeStart;
        std::chrono::nanoseconds settledFrom{};  // the last change the probe's reading depends on
        std::chrono::nanoseconds trackerAnswers{};
        bool trackerReadEarly = false;  // reported once per answer
        std::array<ChunkRule, 2> chunks;  // internal, external memory
        std::array<std::vector<std::size_t>, 2> dspRequests;  // 0 slave, 1 master
    };
    std::chrono::nanoseconds now() const;
    void checkArrivalOrder(std::uint8_t request, std::uint16_t value, std::uint32_t len);
    void checkWordOrder(int target, unsigned cls, unsigned reg, std::uint16_t value);
    void checkLoaderWrite(std::uint8_t request, std::uint16_t value, std::uint32_t len);
    void checkDspCut(int dsp, std::string_view stream);
    std::uint32_t probeReply();
    void settling() { bringUp_.settledFrom = now(); }
    void trackerAnswersIn(std::chrono::milliseconds delay);
    bool trackerAnswered();
    BringUp bringUp_;
    std::chrono::nanoseconds virtualTime_{0};
    std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();

    // Streaming (sim_unit.cpp).
    void worker();
    bool produceBlock(bool wait);
    StreamSettings streamSettings();  // the channels as the host programmed them, mutex_ held
    bool packetStreamRuns() const { return running_.load() && !stopRequested_.load(); }

    // The stimulator (sim_stimulator.h) on the bus, mutex_ held. Its time is the unit's,
    // except while the real-time clock streams: then the stream's, so that no pulse slips
    // between the packets the stream has yet to make.
    bool stimulatorRegister(unsigned reg) const { return reg >= 16 && reg < 32 && reg % 2 == 0; }
    std::int64_t stimulatorNow() const;
    StreamPosition streamPosition() const { return {streamPackets_, streamNs_}; }
    // Claims the unit's time of a block of n packets, runs the stimulator through it and
    // leaves the offsets of the packets that carry a marker in stimMarks_.
    void streamTime(int n, std::int64_t packetNs, bool made);

    // The oscilloscope (sim_unit.cpp), mutex_ held.
    bool scopeWanted() const;
    void updateScope();
    ScopeSettings scopeSettings(std::array<bool, kScopeSlots>& peak) const;
    void runScope(std::uint64_t packets);
    void catchUpScope();
    std::uint32_t pollScope();
    void postNotices();
    void stopWorker();

    SimConfig cfg_;
    PacketGenerator generator_;

    mutable std::mutex mutex_;
    State state_ = State::Absent;
    bool opened_ = false;
    std::uintptr_t handle_ = 0;        // of the device as enumerated now
    std::uintptr_t openedHandle_ = 0;  // of the device last opened
    std::uint32_t vid_ = 0, pid_ = 0;
    std::function<void(const DeviceChange&)> post_;
    std::vector<DeviceChange> noticesToPost_;
    std::mutex postMutex_;

    struct Pending {
        std::uint8_t request = 0;
        std::uint16_t value = 0, index = 0;
        std::thread::id thread;
        bool valid = false;
    } pending_;
    // The prepared request a data stage belongs to (mutex_ held); nothing when none was.
    std::optional<Pending> takePending();
    std::vector<LoggedRequest> log_;
    std::uint64_t seq_ = 0;
    std::vector<std::string> errors_;
    // The request being handled, for the protocol errors it causes ("request 0xB5 value 0 (#12)").
    std::string current_;
    // Records a slip of the host's protocol, with the request that caused it.
    void fault(const std::string& what) { errors_.push_back(current_.empty() ? what : what + " (" + current_ + ")"); }
    std::chrono::milliseconds replyDelay_{0};
    int corruptReplies_ = 0;

    // Controller.
    std::vector<std::uint8_t> internal_, external_;
    bool cpuHeld_ = false;
    bool servesExternal_ = false;

    // DSPs, slots and bus.
    int selected_ = -1;
    std::thread::id selectedBy_;
    std::array<std::string, 2> dspStream_;  // 0 slave, 1 master
    std::array<std::optional<DspProgram>, 2> dspProgram_;
    bool dspsStarted_ = false;
    std::array<std::array<std::uint16_t, 128>, 18> regs_{};
    std::array<std::uint32_t, 18> reply_{};
    std::array<ChannelState, kMaxChannels> channels_{};
    int notchHz_ = 50;
    std::array<Crosspoint, 2> crosspoints_;  // ports 48 and 50
    bool routingChanged_ = true;
    InputRouting routing_;
    bool div10_ = false;
    int port96Sixteens_ = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> portWrites_;
    std::array<std::uint16_t, 256> bus_{};
    std::uint16_t heldInputMask_ = 0, heldInputLevels_ = 0;
    std::vector<std::uint8_t> trackerIn_;
    SimTrackerBoard tracker_{TrackerBoardConfig{cfg_.tracker, cfg_.camera625, cfg_.twoCameras, cfg_.signal.seed, cfg_.trackerFaults}};
    std::array<std::array<std::array<std::int16_t, 8>, 17>, 2> channelOf_{};  // [mode128][slot][local]

    // Stream.
    StreamStart stream_{};
    bool streamConfigured_ = false;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::thread worker_;
    std::uint64_t block_ = 0;
    StreamPublisher publisher_;  // the ring's writing side, shared with the real unit's backend
    const std::atomic<std::uint64_t>* paceConsumed_ = nullptr;
    std::uint32_t paceLag_ = 0;
    struct Fault {
        enum Kind { PacketLoss, BlockLoss, Stall } kind;
        std::uint64_t block;
        int packet;
        std::uint32_t count;
    };
    std::vector<Fault> faults_;
    int blockPackets_ = 100;  // packets of a stream block as last started: the stepped clock's unit
    std::uint64_t streamPackets_ = 0;  // packets the stream has made, over every run
    std::int64_t streamNs_ = 0;        // the stream's time at their end
    bool realTimeAnchored_ = false;    // a real-time run has placed its blocks on the unit's time
    std::atomic<std::uint32_t> realTimeSkips_{0};
    std::int64_t realTimeStreamEnd_ = 0;
    std::vector<int> stimMarks_;       // the producer's, between its locked part and the packets
    std::vector<StimOnset> stimOnsets_;  // the pulses of the block being made

    SimStimulator stim_{cfg_.stimulatorFaults, cfg_.signal.recordTruth};

    // Oscilloscope: its own run of the signal model (the same units and chains, on the
    // scope's clock, so the packet stream and its truth start where they would have).
    PacketGenerator scopeSignal_;
    ScopeEngine scope_;
    std::array<std::uint8_t, kScopeSlots> scopeSlots_{};  // word positions from the 800A words
    bool scopeOn_ = false;
    std::chrono::steady_clock::time_point scopeSince_;
    std::uint64_t scopePackets_ = 0;  // packet periods the scope has run since it came on
    std::vector<std::uint8_t> scopeScratch_;
};

}  // namespace zorv::sim
