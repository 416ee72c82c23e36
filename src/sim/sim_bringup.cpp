// What the unit makes of the host's bring-up beyond single requests: the order the
// acquisition firmware and the DSPs need their first words in, the time that passes
// between words (the clock count, the preamplifier's settling, the tracker board's
// answers), and the cut of the downloads into requests. A host that gets these wrong
// gets what a unit would give it (a wrong count, the wrong kind of preamplifier, no
// tracker text) and the slip is recorded.

#include "sim/sim_unit.h"
#include "sim/sim_wiring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorv::sim {

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kBoardNeedsInit = 0x46;
constexpr auto kProbeSettle = 1000ms;  // the probed channel's amplifier and highpass
constexpr auto kProbeWindow = 10ms;    // the reading's averaging time

// The probe's reading in counts at the probe's gain of 100,000, for a full window.
constexpr double kGroundedNoise = 40;      // the amplifier's own noise
constexpr double kElectrodeSignal = 15000; // an electrode still on the input
constexpr double kOffset = 8000;           // no highpass: the amplifier's offset
constexpr double kSettling = 30000;        // the highpass still swinging after a change
constexpr double kProbeGain = 100000;

std::string word(int target, unsigned cls, unsigned reg, std::uint16_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "command word %02X%02X%04X to target %d", cls, reg, value, target);
    return buf;
}

}  // namespace

void SimUnit::elapse(std::chrono::milliseconds waited) {
    std::lock_guard lock(mutex_);
    if (waited.count() > 0) virtualTime_ += waited;
}

std::chrono::nanoseconds SimUnit::now() const {
    if (cfg_.clock != ClockMode::RealTime) return virtualTime_;
    return virtualTime_ + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - born_);
}

void SimUnit::checkArrivalOrder(std::uint8_t request, std::uint16_t value, std::uint32_t len) {
    BringUp& b = bringUp_;
    if (request == 0xB0) {
        // The firmware takes 0 and then 0xC2 as its first two requests, without data.
        const std::uint16_t expected = b.readyWords == 0 ? 0 : 0xC2;
        if (b.readyWords >= 2 || b.reported[0] || value != expected || len != 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "firmware-ready request 0xB0 value 0x%X out of order", value);
            fault(buf);
            return;
        }
        ++b.readyWords;
        return;
    }
    if (b.readyWords < 2 && !b.reported[0]) {
        b.reported[0] = true;
        fault("request before the firmware-ready requests 0xB0 0 and 0xB0 0xC2");
    }
}

void SimUnit::checkWordOrder(int target, unsigned cls, unsigned reg, std::uint16_t value) {
    BringUp& b = bringUp_;
    if ((cls == 0x81 || cls == 0x82) && target != 17) fault("peripheral bus " + word(target, cls, reg, value) + ", not the master");
    if (cls != 0x80) {
        if (target == 0 || target == 17) {
            if (!b.arrivalClosed && !b.reported[1]) {
                b.reported[1] = true;
                fault(word(target, cls, reg, value) + " before the arrival's closing word 0x80070000");
            }
        }
        return;
    }
    if (reg == 0x07) {
        if (target != 0 || value != 0) fault("arrival's closing word as " + word(target, cls, reg, value));
        else b.arrivalClosed = true;
        return;
    }
    if ((target == 0 || target == 17) && !b.arrivalClosed && !b.reported[1]) {
        b.reported[1] = true;
        fault(word(target, cls, reg, value) + " before the arrival's closing word 0x80070000");
    }
    if (target != 17) return;
    switch (reg) {
    case 0x02: settling(); break;
    case 0x14:
        if (cfg_.boardByte != kBoardNeedsInit) fault("board initialisation word 0x14 to a board that does not take it");
        b.boardInitialised = true;
        break;
    case 0x18:
        if (cfg_.boardByte == kBoardNeedsInit && !b.boardInitialised && !b.reported[2]) {
            b.reported[2] = true;
            fault("clock count started before the board's initialisation word 0x14");
        }
        b.clockStart = now();
        break;
    case 0x21: b.probeStart = now(); break;
    default: break;
    }
}

std::uint32_t SimUnit::clockCountReply() {
    const auto start = bringUp_.clockStart;
    bringUp_.clockStart.reset();
    if (!start) {
        fault("clock count stopped (register 0x19) without a start (0x18)");
        return 0;
    }
    if (!cfg_.preampConnected) return 0;
    // The DSPs count the preamplifier's sample periods between the two words.
    double hz = cfg_.clockCount ? 10.0 * *cfg_.clockCount : 48000;
    if (!cfg_.clockCount && cfg_.variant == Variant::Reduced) hz = 12000;
    if (!cfg_.clockCount && cfg_.variant == Variant::Reduced48) hz = port96Sixteens_ >= 2 ? 48000 : 12000;
    const double seconds = std::chrono::duration<double>(now() - *start).count();
    return static_cast<std::uint32_t>(std::floor(hz * seconds + 1e-6));
}

std::uint32_t SimUnit::probeReply() {
    const auto start = bringUp_.probeStart;
    bringUp_.probeStart.reset();
    if (!start) {
        fault("preamplifier reading (register 0x22) without its start (0x21)");
        return 0;
    }
    if (!cfg_.preampConnected) return 0;
    // The reading is of the channel the trigger register names, through its slot, its
    // switches, its gain and its filter as they stand.
    const std::uint16_t trigger = regs_[17][0x02];
    const bool m128 = dspProgram_[1] && dspProgram_[1]->mode128;
    const int c = trigger & 0x1000 ? ChannelAtPosition(m128, cfg_.variant != Variant::Full, trigger & 0x0FFF) : -1;
    if (c < 0) return 0;
    const auto ci = static_cast<std::size_t>(c);
    const InputRouting input = routing();
    bool grounded = input.routed[ci];
    if (grounded) {
        std::array<float, kMaxChannels> net{};
        for (const InputTerm& t : input.terms)
            if (t.channel == c) net[static_cast<std::size_t>(t.electrode)] += t.weight;
        grounded = std::all_of(net.begin(), net.end(), [](float w) { return std::fabs(w) < 1e-6f; });
    }
    const ChannelState& ch = channels_[ci];
    const bool settled = *start - bringUp_.settledFrom >= kProbeSettle;
    const bool highpass = ch.filter.type == FilterType::Highpass;
    const double window = std::min(1.0, std::chrono::duration<double>(now() - *start) / kProbeWindow);
    const double gain = ch.gain / kProbeGain;
    const double level = !settled ? kSettling : !highpass ? kOffset : !grounded ? kElectrodeSignal : kGroundedNoise;
    if (cfg_.probeReply && settled && highpass && grounded && window >= 1.0 && ch.gain == kProbeGain)
        return *cfg_.probeReply;
    return static_cast<std::uint32_t>(std::lround(level * gain * window));
}

void SimUnit::checkLoaderWrite(std::uint8_t request, std::uint16_t value, std::uint32_t len) {
    if (request == 0xA0 && value == 0xE600) {
        for (ChunkRule& r : bringUp_.chunks) r.restart();
        return;
    }
    if (auto why = bringUp_.chunks[request == 0xA3 ? 1 : 0].write(value, len)) fault(*why);
}

void SimUnit::checkDspCut(int dsp, std::string_view stream) {
    auto& requests = bringUp_.dspRequests[static_cast<std::size_t>(dsp)];
    if (auto why = CheckLoaderCut(stream, requests)) fault(*why);
    requests.clear();
}

void SimUnit::trackerAnswersIn(std::chrono::milliseconds delay) {
    bringUp_.trackerAnswers = now() + delay;
    bringUp_.trackerReadEarly = false;
}

bool SimUnit::trackerAnswered() {
    if (now() >= bringUp_.trackerAnswers) return true;
    if (!bringUp_.trackerReadEarly) fault("tracker board read before it answered");
    bringUp_.trackerReadEarly = true;
    return false;
}

}  // namespace zorv::sim
