/*
 * Models the stimulator behind eight host registers. After register 7 is written with the load
 * code, a boot loader takes a counted program image. Once booted, the stimulator latches commands:
 * a command waits in pending_ until status reads of register 7 take it, and taken commands build a
 * pulse Program or start and stop a Run stepped on a 5 µs tick. Each entry point first calls
 * advance, which moves the monotonic unit clock forward and emits pulses that fall due. stream and
 * scope also map pulses inside a time span onto packet positions or trigger offsets. Commands and
 * gate changes are appended to log_, and pulses go to pulses_ when recording is on.
 */
#include "sim/sim_stimulator.h"

#include <algorithm>

namespace zorv::sim {

namespace {

constexpr std::int64_t kTickNs = 5000;  // the stimulator's clock: 5 us
constexpr std::uint16_t kLoadMode = 192;
// The stimulator starts its program at word 0, which must be the program's first
// instruction: an image that ends on any other word was sent in the wrong order.
constexpr std::array<std::uint8_t, 3> kEntryWord = {0x18, 0x02, 0x4F};
constexpr std::uint16_t kRunDelay = 1, kRunPulses = 2, kRunDone = 6;
// Example: amplitude code 6554 gives 6554 / 6.5536, about 1000 µA.
constexpr double kUaPerCode = 1 / 6.5536;  // 65536 codes are 10 mA

// The first tick at or after a time: a command acts on the clock edge that follows it.
std::int64_t tickAtOrAfter(std::int64_t ns) { return (std::max<std::int64_t>(ns, 0) + kTickNs - 1) / kTickNs; }

}  // namespace

SimStimulator::SimStimulator(const StimulatorFaults& faults, bool recordPulses)
    : faults_(faults), recordPulses_(recordPulses) {
    // A negative count would make takeAt below zero; clamping keeps a command takeable at the
    // earliest on the first counted status read.
    faults_.ackReads = std::max(faults_.ackReads, 0);
}

void SimStimulator::powerUp() {
    latch_.fill(0);
    load_ = {};
    booted_ = false;
    done_ = false;
    staleStatus_ = 0;
    lastWasStatusRead_ = false;
    pending_.reset();
    commandRun_ = false;
    state_ = 0;
    prog_ = {};
    run_.reset();
}

std::uint32_t SimStimulator::value() const {
    std::uint32_t v = 0;
    // The low bytes of registers 2 to 5 form the 32-bit value, with register 2 as the least
    // significant byte.
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{static_cast<std::uint8_t>(latch_[static_cast<std::size_t>(2 + k)])} << (8 * k);
    return v;
}

void SimStimulator::write(int reg, std::uint16_t value, std::int64_t nowNs, const StreamPosition& at) {
    if (reg < 0 || reg > 7) return;
    advance(nowNs, at);
    lastWasStatusRead_ = false;
    if (reg == 7) {
        // Register 7 is a status to the host; writing it only matters to the boot loader.
        if (value == kLoadMode) {
            // A load always starts from a fully reset unit, so an earlier program or run does not
            // survive a reload.
            powerUp();
            load_.active = true;
        }
        return;
    }
    // A write that breaks the load is the first thing the unbooted stimulator sees.
    if (load_.active && loadWrite(reg, value)) return;
    // Outside a load, or after a load has broken, the write is latched, and a write to register 0
    // is treated as a command.
    latch_[static_cast<std::size_t>(reg)] = value;
    if (reg == 0) command(value, at);
}

bool SimStimulator::loadWrite(int reg, std::uint16_t value) {
    Load& l = load_;
    // The count must come first. Example: count value 3 expects 8 × 4 = 32 words, each made of
    // three byte writes.
    if (reg == 3 && l.words == 0 && l.place == 0) {
        l.counted = true;
        l.expected = 8 * (std::uint32_t{value} + 1);
        latch_[3] = value;
        return true;
    }
    // Each word: register 0 takes byte 0, register 2 byte 2, register 1 byte 1.
    static constexpr int kOrder[3] = {0, 2, 1};
    // A write in the wrong order, or before the count, ends the load unbooted and returns false,
    // so the caller still latches the write.
    if (!l.counted || reg != kOrder[l.place]) {
        endLoad(false);
        return false;
    }
    latch_[static_cast<std::size_t>(reg)] = value;
    l.word[static_cast<std::size_t>(reg)] = static_cast<std::uint8_t>(value);
    if (++l.place == 3) {
        l.place = 0;
        // The unit boots only if the word count matches and the last word received is the entry
        // word.
        if (++l.words == l.expected) endLoad(l.word == kEntryWord);
    }
    return true;
}

void SimStimulator::endLoad(bool boots) {
    load_ = {};
    booted_ = boots;
    done_ = boots;  // a running program has no command outstanding
    // The status at the moment the load ends is kept so that stale reads return it.
    staleStatus_ = status();
}

void SimStimulator::command(std::uint16_t code, const StreamPosition& at) {
    StimulatorEvent e;
    e.code = code;
    e.small = latch_[1];
    e.value = value();
    e.packet = at.packet;
    e.unitTime = static_cast<double>(clockNs_) * 1e-9;
    log_.push_back(e);
    // The command is logged even when the unit is not booted, so the log shows what the host sent.
    if (!booted_) return;  // nothing runs to take it
    const bool resent = pending_ && pending_->code == code;
    Pending p;
    p.code = code;
    p.small = e.small;
    p.value = e.value;
    p.logIndex = log_.size() - 1;
    // With acksOnResend, a command is takeable only if it repeats the pending code. With
    // neverAcks, it is never taken.
    p.takeable = !faults_.neverAcks && (!faults_.acksOnResend || resent);
    pending_ = p;
    staleStatus_ = status();
    // With staleDone, done_ keeps its old value, so status can still show done for a command not
    // yet taken.
    if (!faults_.staleDone) done_ = false;
}

std::uint16_t SimStimulator::read(int reg, std::int64_t nowNs, const StreamPosition& at) {
    if (reg < 0 || reg > 7) return 0;
    advance(nowNs, at);
    // With staleFirstRead, a status read counts only if it directly follows another status read;
    // otherwise it returns staleStatus_.
    const bool afterStatusRead = lastWasStatusRead_;
    lastWasStatusRead_ = reg == 7;
    // Before boot, status reads as 0 and other registers echo what was last written.
    if (!booted_) return reg == 7 ? 0 : latch_[static_cast<std::size_t>(reg)];
    switch (reg) {
    case 0: return pending_ ? pending_->code : 0;
    // Register 5 echoes the latch until a command is taken; after that it reports the run state.
    case 5: return commandRun_ ? runState() : latch_[5];
    case 7: {
        const bool counted = !faults_.staleFirstRead || afterStatusRead;
        if (counted && pending_ && pending_->takeable) {
            // Example: with ackReads 2 and no staleDone, the first two counted reads raise reads
            // to 2 and the third read takes the command.
            const int takeAt = faults_.ackReads + (faults_.staleDone ? 2 : 0);
            if (pending_->reads >= takeAt) take(clockNs_);
            else ++pending_->reads;
        }
        return counted ? status() : staleStatus_;
    }
    default: return latch_[static_cast<std::size_t>(reg)];
    }
}

void SimStimulator::take(std::int64_t nowNs) {
    const Pending c = *pending_;
    pending_.reset();
    done_ = true;
    commandRun_ = true;
    log_[c.logIndex].taken = true;
    Program& p = prog_;
    switch (c.code) {
    case 1: p.phase = c.value; break;
    case 2: p.gap = c.value; break;
    case 3:
        p.trainPulses = c.small;
        p.trainGap = c.value;
        break;
    case 4:
        p.burstTrains = c.small;
        p.burstGap = c.value;
        break;
    case 5: p.burstLimit = c.small; break;
    case 6:
        p.level = c.small & 3;
        p.biphasic = (c.small & 4) != 0;
        p.total = c.value;
        break;
    case 7: p.delay = c.value; break;
    case 8:
        p.dac = c.small != 0;
        p.amplitude = static_cast<std::uint16_t>(c.value & 0xFFFF);
        break;
    case 128:
    case 133: {
        // The pattern as loaded now; later parameter commands wait for the next start.
        Run r;
        r.p = prog_;
        r.single = c.code == 133;
        // The first pulse lands on the first tick at or after the time it was taken, plus the
        // delay ticks. Example: 7000 ns rounds up to tick 2, and a delay of 3 gives tick 5.
        r.next = tickAtOrAfter(nowNs) + p.delay;
        run_ = r;
        break;
    }
    case 132:
        run_.reset();
        state_ = kRunDone;
        break;
    default: break;  // codes the program does not know are taken and do nothing
    }
}

std::uint16_t SimStimulator::runState() const {
    if (!run_) return state_;
    return run_->delivered == 0 ? kRunDelay : kRunPulses;
}

bool SimStimulator::atLevel(const Run& r) const {
    // Without trains every pulse starts a train, without bursts every train a burst.
    if (r.single) return true;
    // Level 1 marks the first pulse of each train, level 2 only the first pulse of a burst's first
    // train, and any higher level marks none.
    switch (r.p.level) {
    case 0: return true;
    case 1: return r.pulse == 0;
    case 2: return r.pulse == 0 && r.train == 0;
    default: return false;
    }
}

StimOnset SimStimulator::onset(const Program& p, int packet, int frame) {
    StimOnset o;
    o.packet = packet;
    o.frame = frame;
    if (p.dac) o.amplitudeUa = p.amplitude * kUaPerCode;
    // Example: phase 20 ticks, biphasic, gives 20 × 2 × 5000 ns = 200 µs.
    o.widthUs = static_cast<double>(p.phase * (p.biphasic ? 2 : 1) * kTickNs) * 1e-3;
    o.biphasic = p.biphasic;
    return o;
}

void SimStimulator::deliver(std::int64_t onsetTick, std::uint64_t packet, int frame, double streamSeconds, bool streamed,
                            bool marker) {
    if (!recordPulses_) return;
    const Program& p = run_->p;
    StimPulseTruth t;
    t.packet = packet;
    t.frame = frame;
    t.time = streamSeconds;
    t.unitTime = static_cast<double>(onsetTick) * (static_cast<double>(kTickNs) * 1e-9);
    t.streamed = streamed;
    t.marker = marker;
    // Only the amplitude and width are used from the onset, so its packet is passed as 0.
    const StimOnset o = onset(p, 0, frame);
    t.amplitudeUa = o.amplitudeUa;
    t.widthUs = o.widthUs;
    t.biphasic = o.biphasic;
    pulses_.push_back(t);
}

void SimStimulator::stepRun() {
    Run& r = *run_;
    const Program& p = r.p;
    const std::int64_t length = p.phase * (p.biphasic ? 2 : 1);
    const std::int64_t onset = r.next;
    ++r.delivered;
    // Once end is set, the loops that deliver pulses stop, and finish clears the run when the
    // clock reaches end.
    if (r.single || (p.total != 0 && r.delivered >= p.total)) {
        r.end = onset + length;
        return;
    }
    // A pulse and its gap fill the pulse period (at least one tick); a train's gap follows
    // its last period, a burst's gap its last train's.
    std::int64_t next = onset + std::max<std::int64_t>(1, length + p.gap);
    if (p.trainPulses != 0 && ++r.pulse >= p.trainPulses) {
        r.pulse = 0;
        next += p.trainGap;
        if (p.burstTrains != 0 && ++r.train >= p.burstTrains) {
            r.train = 0;
            next += p.burstGap;
            if (p.burstLimit != 0 && ++r.bursts >= p.burstLimit) {
                r.end = onset + length;
                return;
            }
        }
    }
    r.next = next;
}

void SimStimulator::finish(std::int64_t nowNs) {
    if (run_ && run_->end >= 0 && run_->end * kTickNs <= nowNs) {
        run_.reset();
        state_ = kRunDone;
    }
}

void SimStimulator::advance(std::int64_t nowNs, const StreamPosition& at) {
    clockNs_ = std::max(clockNs_, nowNs);
    // Pulses due before now are recorded as not streamed and unmarked, at the current stream
    // position.
    while (run_ && run_->end < 0 && run_->next * kTickNs < clockNs_) {
        deliver(run_->next, at.packet, 0, static_cast<double>(at.ns) * 1e-9, false, false);
        stepRun();
    }
    finish(clockNs_);
}

void SimStimulator::stream(std::int64_t startNs, int packets, std::int64_t packetNs, const StreamPosition& first,
                           bool gateOn, std::vector<int>& marked, std::vector<StimOnset>& onsets) {
    advance(startNs, first);
    const std::int64_t endNs = startNs + packets * packetNs;
    while (run_ && run_->end < 0 && run_->next * kTickNs < endNs) {
        const std::int64_t offset = run_->next * kTickNs - startNs;
        // Example: with packetNs 3000 and an offset of 7500 ns, the pulse falls in packet 2 and
        // frame 3 × 1500 / 3000 = 1, one of three frames per packet.
        const auto index = static_cast<int>(offset / packetNs);
        const auto frame = static_cast<int>(3 * (offset % packetNs) / packetNs);
        const bool marker = gateOn && atLevel(*run_);
        deliver(run_->next, first.packet + static_cast<std::uint64_t>(index), frame,
                static_cast<double>(first.ns + offset) * 1e-9, true, marker);
        // A packet index is added once even when several marked pulses fall in it, as long as they
        // arrive one after another.
        if (marker && (marked.empty() || marked.back() != index)) marked.push_back(index);
        onsets.push_back(onset(run_->p, index, frame));
        stepRun();
    }
    clockNs_ = std::max(clockNs_, endNs);
    finish(clockNs_);
}

void SimStimulator::scope(std::int64_t startNs, std::int64_t spanNs, const StreamPosition& at,
                          std::vector<std::int64_t>& triggers) {
    advance(startNs, at);
    const std::int64_t endNs = startNs + spanNs;
    while (run_ && run_->end < 0 && run_->next * kTickNs < endNs) {
        // Trigger times are recorded as nanoseconds from startNs, and only for pulses that are at
        // the marking level.
        if (atLevel(*run_)) triggers.push_back(run_->next * kTickNs - startNs);
        deliver(run_->next, at.packet, 0, static_cast<double>(at.ns) * 1e-9, false, false);
        stepRun();
    }
    clockNs_ = std::max(clockNs_, endNs);
    finish(clockNs_);
}

void SimStimulator::gate(std::uint16_t value, std::int64_t nowNs, const StreamPosition& at) {
    advance(nowNs, at);
    StimulatorEvent e;
    e.kind = StimulatorEvent::Kind::Gate;
    e.code = value;
    e.packet = at.packet;
    e.unitTime = static_cast<double>(clockNs_) * 1e-9;
    log_.push_back(e);
}

}  // namespace zorv::sim
