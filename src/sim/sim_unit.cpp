// The simulated unit's transport: enumeration and notices, the request log, streaming
// and the oscilloscope's stream with their clocks, and fault injection. What the unit
// does with a request is in sim_device.cpp.

#include "sim/sim_unit.h"

#include <cstdio>

#include <algorithm>

namespace zorv::sim {

namespace {
Crosspoint::Wiring wiringOf(const SimConfig& config) {
    return config.referencing == Referencing::Free ? Crosspoint::Wiring::Selectors : Crosspoint::Wiring::Matrix;
}

// Nobody checks what the scope showed against a record.
SignalConfig scopeSignal(SignalConfig c) {
    c.recordTruth = false;
    return c;
}

constexpr double kPacketsPerSecond = 16000;
// The real-time scope never makes up more than this much lost time at once (a debugger, an
// overloaded machine, a host that stopped asking): it skips ahead instead.
constexpr std::uint64_t kScopeMaxLagPackets = 3200;
// The fast clock makes at most this much signal per request while no trigger comes.
constexpr std::uint64_t kScopeFastBudgetPackets = 16000;
constexpr std::uint64_t kScopeChunkPackets = 100;
constexpr std::int64_t kPacketNs = 62'500;      // 16,000 packets a second
constexpr std::int64_t kPacketNs24k = 125'000;  // 8,000 at the reduced raw rate
// As far as the real-time stream may fall behind the unit's time before it skips ahead
// (the worker's own limit).
constexpr std::int64_t kRealTimeSlackNs = 200'000'000;
constexpr std::size_t kStimMarkerOffset = 418;
}  // namespace

// Builds the channel maps before resetDevice runs, then sets the state afterwards: a unit
// configured as unplugged keeps the default Absent state until plug() enumerates it. The handle
// starts at 1 and each enumeration moves it on.
SimUnit::SimUnit(const SimConfig& config)
    : cfg_(config), generator_(config.signal), crosspoints_{Crosspoint(wiringOf(config)), Crosspoint(wiringOf(config))},
      scopeSignal_(scopeSignal(config.signal)) {
    buildChannelMaps();
    resetDevice();
    if (cfg_.pluggedIn) state_ = State::Loader;
    handle_ = 1;
}

SimUnit::~SimUnit() { stopWorker(); }

// Swapping the callback under postMutex_ keeps it from changing while postNotices is calling it.
void SimUnit::registerNotify(std::function<void(const DeviceChange&)> post) {
    std::lock_guard lock(postMutex_);
    post_ = std::move(post);
}

// Takes the queued notices under mutex_, then calls the callback with only postMutex_ held. A
// callback that calls back into the unit (open, notifyHandle) therefore does not block on mutex_.
// With no callback registered, the notices taken are dropped.
void SimUnit::postNotices() {
    std::vector<DeviceChange> notices;
    {
        std::lock_guard lock(mutex_);
        notices.swap(noticesToPost_);
    }
    std::lock_guard lock(postMutex_);
    for (const DeviceChange& n : notices)
        if (post_) post_(n);
}

// Called with mutex_ held; it only queues notices, and postNotices delivers them later. An unplug
// queues the open device's handle removal (if one is open), the interface removal and "nodes
// changed". It then queues the arrival unless the new state is Absent.
void SimUnit::enumerate(State state) {
    // Going away: the handle notice for the open device, the interface notice, then
    // "nodes changed"; arriving: the interface arrival, then "nodes changed".
    if (state_ != State::Absent) {
        if (opened_) noticesToPost_.push_back({DeviceChange::kRemoveComplete, DeviceChange::kTypeHandle, openedHandle_});
        noticesToPost_.push_back({DeviceChange::kRemoveComplete, DeviceChange::kTypeInterface, 0});
        noticesToPost_.push_back({DeviceChange::kNodesChanged, 0, 0});
    }
    opened_ = false;
    // The next open gets a new handle, while openedHandle_ keeps the one the removal notice named.
    ++handle_;
    // Only asks the worker to stop: joining it here would deadlock, since the worker takes mutex_.
    // produceBlock also stops by itself once the state is no longer Acquisition.
    stopRequested_.store(true);
    resetDevice();
    state_ = state;
    if (state != State::Absent) {
        noticesToPost_.push_back({DeviceChange::kArrival, DeviceChange::kTypeInterface, 0});
        if (!cfg_.arrivalAlone) noticesToPost_.push_back({DeviceChange::kNodesChanged, 0, 0});
    }
}

void SimUnit::setIds(std::uint32_t vid, std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    vid_ = vid;
    pid_ = pid;
}

void SimUnit::closeDevice() {
    std::lock_guard lock(mutex_);
    opened_ = false;
}

// The handle of the last successful open, still returned after closeDevice or an unplug.
std::uintptr_t SimUnit::notifyHandle() {
    std::lock_guard lock(mutex_);
    return openedHandle_;
}

bool SimUnit::open() {
    std::lock_guard lock(mutex_);
    // The device opens only while enumerated and only when the ids set by setIds match the
    // configured pair. A failed open leaves openedHandle_ as it was.
    opened_ = state_ != State::Absent && vid_ == cfg_.vendorId && pid_ == cfg_.productId;
    if (opened_) openedHandle_ = handle_;
    return opened_;
}

std::u16string SimUnit::getName() {
    std::lock_guard lock(mutex_);
    if (!opened_) return {};
    if (state_ == State::Loader) return cfg_.loaderLd2 ? u"ZorvUSBLd2" : u"ZorvUSBLdr";
    std::u16string name;
    // Widens the name one char at a time, which is exact for a plain ASCII name.
    for (const char* p = kAcquisitionName; *p; ++p) name += static_cast<char16_t>(*p);
    return name;
}

// The same 16 bytes on every call, whatever the state.
DriverGuid SimUnit::driverGuid() {
    return {0x5A, 0x4F, 0x52, 0x56, 0x53, 0x49, 0x4D, 0x55, 0x4E, 0x49, 0x54, 0x00, 0x00, 0x00, 0x00, 0x01};
}

namespace {
// The 64-byte buffer holds any request text; snprintf truncates rather than overflows. For example
// OUT, 0xB5, value 0, sequence 12 gives "OUT request 0xB5 value 0, #12".
std::string describeRequest(std::uint8_t request, std::uint16_t value, std::uint64_t seq, bool in) {
    char text[64];
    std::snprintf(text, sizeof text, "%s request 0x%02X value %u, #%llu", in ? "IN" : "OUT", request, value,
                  static_cast<unsigned long long>(seq));
    return text;
}
}  // namespace

// A second set-up before any data stage overwrites the first without a protocol error; only a data
// stage with nothing prepared is reported.
void SimUnit::setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    std::lock_guard lock(mutex_);
    pending_ = {request, value, index, std::this_thread::get_id(), true};
}

// Called with mutex_ held; each prepared request is consumed by exactly one data stage. A thread
// mismatch is recorded but the request is still handed over and executed.
std::optional<SimUnit::Pending> SimUnit::takePending() {
    if (!pending_.valid) {
        fault("data stage without a prepared request");
        return std::nullopt;
    }
    if (pending_.thread != std::this_thread::get_id())
        fault("request prepared by one thread and executed by another");
    const Pending p = pending_;
    pending_.valid = false;
    return p;
}

// current_ is set before handleOut, so protocol errors raised while handling name this request by
// the sequence number the log entry is about to take (seq_ + 1). The data stage is logged even
// when the device is not open. Notices queued under the lock are posted after it is released, and
// the reply delay is slept unlocked so other threads are not held up.
bool SimUnit::writeData(const std::uint8_t* buf, std::uint32_t& len) {
    std::chrono::milliseconds delay;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        delay = replyDelay_;
        const std::optional<Pending> taken = takePending();
        if (!taken) {
            len = 0;
            return false;
        }
        const Pending p = *taken;
        current_ = describeRequest(p.request, p.value, seq_ + 1, false);
        // selected_ is captured before handleOut runs, so an OUT entry shows the target selected
        // when the request arrived.
        LoggedRequest r{++seq_, std::this_thread::get_id(), p.request, p.value, p.index, false, selected_, {}};
        if (buf && len) r.data.assign(buf, buf + len);
        log_.push_back(std::move(r));
        // A null buffer is handled as an empty data stage whatever len says.
        ok = opened_ && handleOut(p.request, p.value, buf, buf ? len : 0);
        if (!ok) len = 0;
    }
    postNotices();
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return ok;
}

// Unlike writeData, the entry is logged after handleIn so that it records the reply actually
// returned. That reply is empty when the request failed, because len is zeroed first; selected_
// here reflects any change handleIn made.
bool SimUnit::readData(std::uint8_t* buf, std::uint32_t& len) {
    std::chrono::milliseconds delay;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        delay = replyDelay_;
        const std::optional<Pending> taken = takePending();
        if (!taken) {
            len = 0;
            return false;
        }
        const Pending p = *taken;
        current_ = describeRequest(p.request, p.value, seq_ + 1, true);
        ok = opened_ && handleIn(p.request, p.value, buf, len);
        if (!ok) len = 0;
        LoggedRequest r{++seq_, std::this_thread::get_id(), p.request, p.value, p.index, true, selected_, {}};
        r.data.assign(buf, buf + len);
        log_.push_back(std::move(r));
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return ok;
}

// The timeout is ignored: the read returns at once with whatever frames exist.
bool SimUnit::bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t) {
    // The scope's frames are the only bulk IN reads; the packet stream has its own path.
    std::lock_guard lock(mutex_);
    // The requested size is kept because len is zeroed so that every failure path reports 0 bytes.
    const std::uint32_t want = len;
    len = 0;
    if (state_ != State::Acquisition || !opened_) return false;
    current_ = "bulk IN read of " + std::to_string(want) + " bytes";
    if (packetStreamRuns()) {
        fault("oscilloscope read while the packet stream runs");
        return false;
    }
    // Only whole scope blocks can be read; a size of three blocks asks for at most three.
    if (!buf || want == 0 || want % kScopeBlockBytes != 0) {
        fault("oscilloscope read of " + std::to_string(want) + " bytes, not whole blocks of " +
              std::to_string(kScopeBlockBytes));
        return false;
    }
    // The scope is switched on or off from the registers first, then caught up to the clock, so
    // the read sees the frames due by now.
    updateScope();
    if (!scopeOn_) return false;
    catchUpScope();
    // Whatever is there now, at once: a slow sweep's next block may not be made yet.
    const int got = scope_.read(buf, static_cast<int>(want / kScopeBlockBytes));
    // The bytes of whole blocks actually delivered, possibly fewer than asked; no block at all
    // makes the read fail.
    len = static_cast<std::uint32_t>(got) * static_cast<std::uint32_t>(kScopeBlockBytes);
    return got > 0;
}

std::vector<LoggedRequest> SimUnit::requestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void SimUnit::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::vector<std::string> SimUnit::protocolErrors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

bool SimUnit::firmwareRunning() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Acquisition;
}

bool SimUnit::dspsStarted() const {
    std::lock_guard lock(mutex_);
    return dspsStarted_;
}

bool SimUnit::mode128() const {
    std::lock_guard lock(mutex_);
    return dspProgram_[1] && dspProgram_[1]->mode128;
}

// reg is masked to 0..127, so reg 0x80 reads register 0.
std::uint16_t SimUnit::registerValue(int target, unsigned reg) const {
    std::lock_guard lock(mutex_);
    if (target < 0 || target > 17) return 0;
    return regs_[static_cast<std::size_t>(target)][reg & 0x7F];
}

// Slots 1..16 index regs_ directly; targets 0 and 17 are not slots.
std::array<std::uint16_t, 5> SimUnit::slotRouting(int slot) const {
    std::lock_guard lock(mutex_);
    if (slot < 1 || slot > 16) return {};
    const auto& r = regs_[static_cast<std::size_t>(slot)];
    return {r[0x04], r[0x05], r[0x06], r[0x21], r[0x22]};
}

// An out-of-range channel gives the default ChannelState, so gain 0.
std::int32_t SimUnit::channelGain(int channel) const { return channelState(channel).gain; }

ChannelState SimUnit::channelState(int channel) const {
    std::lock_guard lock(mutex_);
    return channel >= 0 && channel < kMaxChannels ? channels_[static_cast<std::size_t>(channel)] : ChannelState{};
}

int SimUnit::notchHz() const {
    std::lock_guard lock(mutex_);
    return notchHz_;
}

Crosspoint SimUnit::crosspoint(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    // Port 50 selects the second crosspoint; any other port, 48 or not, selects the first.
    return crosspoints_[port == 50 ? 1 : 0];
}

InputRouting SimUnit::inputRouting() const {
    std::lock_guard lock(mutex_);
    return routing();
}

std::uint16_t SimUnit::digitalOutputs() const {
    std::lock_guard lock(mutex_);
    return bus_[2];
}

void SimUnit::holdInputLines(std::uint16_t mask, std::uint16_t levels) {
    std::lock_guard lock(mutex_);
    heldInputMask_ = mask;
    heldInputLevels_ = levels;
}

std::uint16_t SimUnit::inputLines() const {
    std::lock_guard lock(mutex_);
    return busInputLines();
}

std::vector<std::uint8_t> SimUnit::trackerBytesReceived() const {
    std::lock_guard lock(mutex_);
    return trackerIn_;
}

// reg is masked to 0..255 to stay inside bus_.
std::uint16_t SimUnit::busRegister(unsigned reg) const {
    std::lock_guard lock(mutex_);
    return bus_[reg & 0xFF];
}

SimTrackerBoard SimUnit::trackerBoard() const {
    std::lock_guard lock(mutex_);
    return tracker_;
}

// Keeps the order in which the bytes were written to that port.
std::vector<std::uint8_t> SimUnit::unitPortWrites(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out;
    for (const auto& [p, v] : portWrites_)
        if (p == port) out.push_back(v);
    return out;
}

// ---- streaming ---------------------------------------------------------------------

void SimUnit::prepareStream(int) {}

void SimUnit::resetStream() {}

// A previous worker is joined before the lock is taken, because it takes mutex_ itself. block_
// restarts at 0, so injected faults count blocks from this start, and the real-time clock
// re-anchors on its first block. The stepped clock starts no thread: step() produces its blocks.
bool SimUnit::startStream(const StreamStart& start) {
    stopWorker();
    {
        std::lock_guard lock(mutex_);
        if (!opened_ || state_ != State::Acquisition || !publisher_.Begin(start)) return false;
        stream_ = start;
        streamConfigured_ = true;
        blockPackets_ = start.packetsPerBlock;
        block_ = 0;
        realTimeAnchored_ = false;
        stopRequested_.store(false);
        running_.store(true);
    }
    // The thread is started after mutex_ is released, so its first produceBlock can lock it.
    if (cfg_.clock != ClockMode::Stepped) worker_ = std::thread([this] { worker(); });
    return true;
}

// Only a request: running_ is cleared when the worker exits, by stopWorker, or, for the stepped
// clock, by streamState.
void SimUnit::stopStream() { stopRequested_.store(true); }

// Must be called without mutex_ held: the join waits for a worker that locks it.
void SimUnit::stopWorker() {
    stopRequested_.store(true);
    if (worker_.joinable()) worker_.join();
    running_.store(false);
}

// The publisher's counters are read before the lock; failures and rate are always 0. With the
// stepped clock no worker exists to clear running_, so a stop request is turned into "not running"
// here. Once stopped, streamConfigured_ is dropped and curbuf and nextbuf are left as the caller
// passed them.
int SimUnit::streamState(StreamCounters& counters) {
    counters.successes = publisher_.successes();
    counters.failures = 0;
    counters.bytesXferred = publisher_.bytes();
    counters.rate = 0;
    std::lock_guard lock(mutex_);
    if (cfg_.clock == ClockMode::Stepped && stopRequested_.load()) running_.store(false);
    // Once streaming has stopped the caller may have freed its ring and progress record:
    // a device never touches them again.
    if (streamConfigured_ && running_.load()) {
        counters.curbuf = stream_.progress->curbufptr.load(std::memory_order_acquire);
        counters.nextbuf = stream_.progress->nextbufptr.load(std::memory_order_acquire);
    } else {
        streamConfigured_ = false;
    }
    return running_.load() ? 1 : 0;
}

void SimUnit::release() {
    stopWorker();
    std::lock_guard lock(postMutex_);
    post_ = nullptr;
}

// A maxLag of 0 turns pacing off. Otherwise the pointer is kept, so the counter it points to has
// to outlive the pacing.
void SimUnit::paceFastClock(const std::atomic<std::uint64_t>* consumed, std::uint32_t maxLag) {
    std::lock_guard lock(mutex_);
    paceConsumed_ = maxLag ? consumed : nullptr;
    paceLag_ = maxLag;
}

// Produces blocks on the caller's thread until the count is reached or the stream stops. The
// scope's time then moves on by the same number of block periods. For example, step(3) with
// 100-packet blocks runs the scope for 300 packets; blockPackets_ is floored at 1.
int SimUnit::step(int blocks) {
    int made = 0;
    for (int i = 0; i < blocks && running_.load() && !stopRequested_.load(); ++i)
        if (produceBlock(false)) ++made;
    std::lock_guard lock(mutex_);
    updateScope();
    if (scopeOn_ && blocks > 0)
        runScope(static_cast<std::uint64_t>(blocks) * static_cast<std::uint64_t>(std::max(blockPackets_, 1)));
    return made;
}

// The block rate follows the registers. With register 0x1C at 1 and no 128-channel program it is
// 8000 packets a second, otherwise 16000, so a 100-packet block is 12.5 ms or 6.25 ms. The fast
// clock makes blocks as quickly as pacing allows, sleeping 1 ms whenever produceBlock refuses.
void SimUnit::worker() {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now();
    while (!stopRequested_.load(std::memory_order_acquire)) {
        int packets;
        double pps;
        {
            std::lock_guard lock(mutex_);
            packets = stream_.packetsPerBlock;
            pps = regs_[17][0x1C] == 1 && !(dspProgram_[1] && dspProgram_[1]->mode128) ? 8000.0 : 16000.0;
        }
        if (cfg_.clock == ClockMode::RealTime) {
            deadline += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(packets / pps));
            const auto now = clock::now();
            // After a long pause (debugger, overloaded machine) do not race to catch up.
            if (deadline < now - std::chrono::milliseconds(200)) deadline = now;
            std::this_thread::sleep_until(deadline);
            produceBlock(false);
        } else if (!produceBlock(true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Clearing running_ on exit is what lets streamState report the stream as stopped.
    running_.store(false);
}

// Everything the block needs is gathered under the lock, and the packets are written outside it. A
// lost or closed device ends the stream. Unstarted DSPs, or registers 0x0F/0x10 not both 1, only
// skip the block. When pacing, a block is refused while completed blocks are at least consumed +
// lag; with a lag of 4, 10 consumed and 14 completed, it waits.
bool SimUnit::produceBlock(bool wait) {
    StreamSettings s;
    StreamStart st;
    std::vector<Fault> due;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Acquisition || !opened_) {
            stopRequested_.store(true);
            return false;
        }
        if (!dspsStarted_ || regs_[17][0x0F] != 1 || regs_[17][0x10] != 1) return false;
        if (wait && paceConsumed_ &&
            stream_.progress->completedBlocks.load(std::memory_order_acquire) >=
                paceConsumed_->load(std::memory_order_acquire) + paceLag_)
            return false;
        st = stream_;
        s = streamSettings();
        // Faults fire once: those for this block are moved out of faults_.
        for (auto it = faults_.begin(); it != faults_.end();) {
            if (it->block == block_) {
                due.push_back(*it);
                it = faults_.erase(it);
            } else {
                ++it;
            }
        }
        ++block_;
        // The unit's own time runs on with the packets it sends (a stalled block's too).
        const bool stalled = std::any_of(due.begin(), due.end(), [](const Fault& f) { return f.kind == Fault::Stall; });
        // A stalled block still claims its stretch of the unit's time but runs no stimulator and
        // adds nothing to the stream position.
        streamTime(st.packetsPerBlock, s.rate24k && !s.mode128 ? kPacketNs24k : kPacketNs, !stalled);
    }
    const int n = st.packetsPerBlock;
    std::sort(due.begin(), due.end(), [](const Fault& a, const Fault& b) { return a.packet < b.packet; });
    for (const Fault& f : due) {
        if (f.kind == Fault::Stall) {
            if (cfg_.clock != ClockMode::Stepped)
                std::this_thread::sleep_for(std::chrono::duration<double>(f.count * static_cast<double>(n) / 16000.0));
            return false;
        }
        if (f.kind == Fault::BlockLoss) {
            // A lost block moves the counter on by whole blocks: count × packets per block.
            generator_.skipCounter(f.count * static_cast<std::uint32_t>(n));
        }
    }
    // The tissue answers every pulse of this block, marked or not.
    for (const StimOnset& o : stimOnsets_) generator_.evokeAt(o.packet, o.frame, o.amplitudeUa, o.widthUs, o.biphasic);
    std::uint8_t* slot = publisher_.Slot();
    int at = 0;
    for (const Fault& f : due) {
        if (f.kind != Fault::PacketLoss) continue;
        // Packet losses split the fill at their packet, clamped to what is already filled and the
        // block's end. With n = 100 and a loss of 5 at packet 30: packets 0..29 are filled, the
        // counter skips 5, then 30..99 are filled.
        const int k = std::clamp(f.packet, at, n);
        generator_.fillBlock(slot + static_cast<std::size_t>(at) * kPacketBytes, k - at, s);
        generator_.skipCounter(f.count);
        at = k;
    }
    generator_.fillBlock(slot + static_cast<std::size_t>(at) * kPacketBytes, n - at, s);
    for (const int k : stimMarks_) {
        // Each packet named by the stimulator gets the marker bytes 1, 0 at a fixed offset,
        // written over what the generator filled.
        std::uint8_t* marker = slot + static_cast<std::size_t>(k) * kPacketBytes + kStimMarkerOffset;
        marker[0] = 1;
        marker[1] = 0;
    }
    publisher_.Publish();
    return true;
}

// The stepped and fast clocks place the block at the unit's virtual time and move it on by the
// span. The real-time clock chains blocks end to end; on its first block, or after falling more
// than the slack behind, it re-anchors so that the block ends at the current time. For example, a
// 100-packet block at 62,500 ns each spans 6.25 ms and is placed at now − 6.25 ms, unless the
// stimulator's clock is already later.
void SimUnit::streamTime(int n, std::int64_t packetNs, bool made) {
    const std::int64_t span = packetNs * n;
    std::int64_t start;
    if (cfg_.clock != ClockMode::RealTime) {
        start = virtualTime_.count();
        virtualTime_ += std::chrono::nanoseconds(span);
    } else {
        // The real-time worker makes a block when its time has passed. Blocks follow each
        // other on the unit's time while the worker keeps up; after a pause it skips ahead,
        // and so do they.
        const std::int64_t t = now().count();
        if (!realTimeAnchored_ || t - realTimeStreamEnd_ > kRealTimeSlackNs) {
            if (realTimeAnchored_) realTimeSkips_.fetch_add(1, std::memory_order_relaxed);
            start = std::max(t - span, stim_.clockNs());
            realTimeAnchored_ = true;
        } else {
            start = realTimeStreamEnd_;
        }
        realTimeStreamEnd_ = start + span;
    }
    // Marks are cleared even for a stalled block, so a stall never leaves the previous block's
    // marks behind.
    stimMarks_.clear();
    if (!made) return;
    stimOnsets_.clear();
    if (stim_.running())
        stim_.stream(start, n, packetNs, streamPosition(), regs_[17][0x1D] != 0, stimMarks_, stimOnsets_);
    streamPackets_ += static_cast<std::uint64_t>(n);
    streamNs_ += span;
}

// While the real-time stream runs within its slack, the stimulator is held at the stream's end.
// Pulses that fall after it belong to packets not yet made.
std::int64_t SimUnit::stimulatorNow() const {
    const std::int64_t t = now().count();
    if (cfg_.clock == ClockMode::RealTime && realTimeAnchored_ && packetStreamRuns() &&
        t - realTimeStreamEnd_ <= kRealTimeSlackNs)
        return realTimeStreamEnd_;
    return t;
}

// The stimulator is advanced to the unit's time first, so the pulses returned include every one
// due by now.
Truth SimUnit::truth() {
    std::lock_guard lock(mutex_);
    stim_.advance(stimulatorNow(), streamPosition());
    Truth t = generator_.truth();
    t.stimPulses = stim_.pulses();
    return t;
}

void SimUnit::setEvokedResponse(const EvokedResponseConfig& evoked) {
    std::lock_guard lock(mutex_);
    generator_.setEvokedResponse(evoked);
}

std::vector<StimulatorEvent> SimUnit::stimulatorLog() const {
    std::lock_guard lock(mutex_);
    return stim_.log();
}

// Called with mutex_ held. trackedPairs is 2 only when register 0x15 is set and 0x16 is clear,
// otherwise 4. The routing is recomputed only when marked changed and is cached in between, which
// is why this is not const.
StreamSettings SimUnit::streamSettings() {
    StreamSettings s;
    s.mode128 = dspProgram_[1] && dspProgram_[1]->mode128;
    s.reducedVariant = cfg_.variant != Variant::Full;
    s.rate24k = regs_[17][0x1C] == 1;
    s.div10 = div10_;
    s.trackedPairs = regs_[17][0x15] && !regs_[17][0x16] ? 2 : 4;
    s.digitalOut = bus_[2];
    s.tracker = tracker_.streamView();
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        s.gain[c] = channels_[c].gain;
        s.filter[c] = channels_[c].filter;
    }
    s.notchHz = notchHz_;
    if (routingChanged_) {
        routing_ = routing();
        routingChanged_ = false;
    }
    s.input = routing_;
    return s;
}

// ---- oscilloscope ----------------------------------------------------------------

bool SimUnit::scopeWanted() const {
    // The scope's format, streaming on, and no packet stream taking the DSPs' time.
    return state_ == State::Acquisition && opened_ && dspsStarted_ && regs_[17][0x0F] == 0 && regs_[17][0x10] == 1 &&
           !packetStreamRuns();
}

// Each switch between on and off flushes the scope and restarts its time base and packet count.
// While on, it is reconfigured on every call so register changes take effect at once; restart runs
// only when the scope has just come on.
void SimUnit::updateScope() {
    const bool wanted = scopeWanted();
    const bool comingOn = wanted && !scopeOn_;
    if (wanted != scopeOn_) {
        scopeOn_ = wanted;
        scope_.flush();
        scopeSince_ = std::chrono::steady_clock::now();
        scopePackets_ = 0;
    }
    if (!scopeOn_) return;
    std::array<bool, kScopeSlots> peak{};
    const ScopeSettings settings = scopeSettings(peak);
    scope_.configure(settings, peak);
    if (comingOn) scope_.restart();
}

// A slot is peak-detected when a channel at its word position has display mode 1. If several
// channels share the position, the last one found decides.
ScopeSettings SimUnit::scopeSettings(std::array<bool, kScopeSlots>& peak) const {
    const bool m128 = dspProgram_[1] && dspProgram_[1]->mode128;
    ScopeSettings s;
    s.sweep = regs_[0][0x00];
    s.slotPosition = scopeSlots_;
    s.words = m128 ? 128 : 64;
    s.triggerMode = regs_[17][0x0B];
    s.triggerChannel = regs_[17][0x02];
    s.threshold = static_cast<std::int16_t>(regs_[17][0x08]);
    s.trigPoint = regs_[17][0x1A];
    // Sweeps of 2 s and more at 48 kHz (over 25 samples a point on the 12 kHz unit) go
    // out block by block as they fill: the host reads those a block at a time.
    s.progressive = s.sweep > 100 || (cfg_.variant == Variant::Reduced && s.sweep > 25);
    // The reduced layout is picked for both Reduced and Reduced48.
    const auto& positions = WordPositions(m128, cfg_.variant != Variant::Full);
    for (std::size_t slot = 0; slot < peak.size(); ++slot) {
        // A slot's word names a position only: position 0 is a channel like any other.
        peak[slot] = false;
        for (std::size_t c = 0; c < static_cast<std::size_t>(s.words); ++c)
            if (positions[c] == s.slotPosition[slot]) peak[slot] = channels_[c].displayMode == 1;
    }
    return s;
}

// The span is always counted at 62,500 ns a packet. The real-time clock places it to end now,
// while the other clocks take it from the unit's virtual time. Work proceeds in 100-packet chunks,
// so stimulator triggers are asked for chunk by chunk. Each chunk either hands its triggers to the
// scope or clears the previous list.
void SimUnit::runScope(std::uint64_t packets) {
    // The stretch of the unit's time the scope's packets cover, for the stimulator's trigger.
    const auto span = static_cast<std::int64_t>(packets) * kPacketNs;
    std::int64_t start = 0;
    if (cfg_.clock != ClockMode::RealTime) {
        start = virtualTime_.count();
        virtualTime_ += std::chrono::nanoseconds(span);
    } else {
        start = now().count() - span;
    }
    StreamSettings s = streamSettings();
    s.rate24k = false;  // the reduced raw rate is for raw recordings only
    // Trigger times are turned into sample counts at the scope's rate: a trigger at 1 ms becomes
    // 48 at 48 kHz, or 24 in 128-channel mode.
    const std::int64_t sampleRate = s.mode128 ? 24000 : 48000;
    scopeScratch_.resize(kScopeChunkPackets * kPacketBytes);
    std::vector<std::int64_t> triggers;
    while (packets > 0) {
        const std::uint64_t n = std::min(packets, kScopeChunkPackets);
        const auto chunk = static_cast<std::int64_t>(n) * kPacketNs;
        if (stim_.running()) {
            triggers.clear();
            stim_.scope(start, chunk, streamPosition(), triggers);
            for (auto& t : triggers) t = t * sampleRate / 1'000'000'000;
            scope_.stimulatorTriggers(triggers);
        } else {
            scope_.stimulatorTriggers({});
        }
        // The packets go into a scratch buffer of one chunk that nothing reads afterwards; the
        // scope takes its samples through the pointer passed.
        scopeSignal_.fillBlock(scopeScratch_.data(), static_cast<int>(n), s, &scope_);
        packets -= n;
        scopePackets_ += n;
        start += chunk;
    }
}

// The real-time clock runs the scope up to elapsed seconds × 16000 packets, never more than 3200
// at once. After 1 s of nothing, 16000 are due, scopePackets_ jumps to 12800 and only 3200 are
// run. The fast clock runs chunks until a frame is waiting, or for at most 16000 packets (160
// chunks). The stepped clock catches up only through step().
void SimUnit::catchUpScope() {
    if (cfg_.clock == ClockMode::RealTime) {
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - scopeSince_;
        const auto due = static_cast<std::uint64_t>(since.count() * kPacketsPerSecond);
        if (due <= scopePackets_) return;
        if (due - scopePackets_ > kScopeMaxLagPackets) scopePackets_ = due - kScopeMaxLagPackets;
        runScope(due - scopePackets_);
    } else if (cfg_.clock == ClockMode::Fast) {
        // No waiting: time runs on until there is something to read (within a budget, for
        // a trigger that never comes).
        for (std::uint64_t made = 0; scope_.waiting() == 0 && made < kScopeFastBudgetPackets; made += kScopeChunkPackets)
            runScope(kScopeChunkPackets);
    }
}

// Called with mutex_ held; returns how many scope blocks are waiting to be read.
std::uint32_t SimUnit::pollScope() {
    updateScope();
    if (!scopeOn_) return 0;
    catchUpScope();
    return static_cast<std::uint32_t>(scope_.waiting());
}

std::uint64_t SimUnit::scopeFrames() const {
    std::lock_guard lock(mutex_);
    return scope_.frames();
}

// ---- faults ----------------------------------------------------------------------

void SimUnit::unplug() {
    {
        std::lock_guard lock(mutex_);
        enumerate(State::Absent);
    }
    // The worker is joined only after mutex_ is released, since produceBlock locks it; the queued
    // notices go out last.
    stopWorker();
    postNotices();
}

void SimUnit::plug() {
    {
        std::lock_guard lock(mutex_);
        // Plugging in a unit that is already present does nothing and posts no notices.
        if (state_ != State::Absent) return;
        enumerate(State::Loader);
    }
    postNotices();
}

// Block numbers count from the last startStream, since block_ restarts there.
void SimUnit::injectPacketLoss(std::uint64_t block, int packetInBlock, std::uint32_t count) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Fault::PacketLoss, block, packetInBlock, count});
}

void SimUnit::injectBlockLoss(std::uint64_t block, std::uint32_t count) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Fault::BlockLoss, block, 0, count});
}

// The stall lasts `blocks` block periods and the block itself is not published.
void SimUnit::injectStall(std::uint64_t block, std::uint32_t blocks) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Fault::Stall, block, 0, blocks});
}

void SimUnit::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

void SimUnit::corruptReplies(int n) {
    std::lock_guard lock(mutex_);
    corruptReplies_ = n;
}

}  // namespace zorv::sim
