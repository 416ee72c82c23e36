// What the simulated unit does with each request: the controller's loader, the DSP
// program download, command words to the DSPs and slots (with each channel's gain, filter
// and coefficients), query replies, the byte ports with the crosspoint switches, and the
// peripheral bus with the digital I/O word, the stimulator's registers and the tracker
// board's byte channel.

#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "sim/sim_wiring.h"

#include <bit>
#include <cstring>

namespace zorv::sim {

// Fills one [slot][local] → logical-channel table per DSP mode: index 0 for 64 channels, 1 for
// 128. In 64 mode each group of four channels shares a slot. On the full variant channel 5 is at
// slot kSlots64[1] = 16, local 1; on a reduced variant it is at slot kSlotsReduced[1] = 15, local
// kLocalReduced[1] = 0.
void SimUnit::buildChannelMaps() {
    // The unit's wiring: which logical channel each slot's local channel carries.
    static constexpr int kSlots64[16] = {15, 16, 7, 8, 13, 14, 5, 6, 11, 12, 3, 4, 9, 10, 1, 2};
    static constexpr int kSlotsReduced[16] = {16, 15, 8, 7, 14, 13, 6, 5, 12, 11, 4, 3, 10, 9, 2, 1};
    static constexpr int kLocalReduced[4] = {2, 0, 3, 1};
    // Pairs that no channel fills keep -1, which channelOf passes on so callers skip them.
    for (auto& mode : channelOf_)
        for (auto& slot : mode) slot.fill(-1);
    const bool reduced = cfg_.variant != Variant::Full;
    for (int c = 0; c < 64; ++c) {
        const int slot = reduced ? kSlotsReduced[c / 4] : kSlots64[c / 4];
        const int local = reduced ? kLocalReduced[c % 4] : c % 4;
        channelOf_[0][static_cast<std::size_t>(slot)][static_cast<std::size_t>(local)] = static_cast<std::int16_t>(c);
    }
    // In 128 mode channels go in groups of eight (g = c / 8). The first four of a group count down
    // from slot 8, the last four from slot 16, with two groups per slot: even g uses locals 0..3,
    // odd g uses 4..7. For example c = 13 gives slot 16, local 5; c = 120 gives slot 1, local 4.
    for (int c = 0; c < 128; ++c) {
        const int g = c / 8;
        const int slot = (c % 8 < 4 ? 8 : 16) - g / 2;
        const int local = c % 4 + 4 * (g % 2);
        channelOf_[1][static_cast<std::size_t>(slot)][static_cast<std::size_t>(local)] = static_cast<std::int16_t>(c);
    }
}

// The table is picked by the mode of the master program (dspProgram_[1]). Before a master program
// is loaded, the 64-channel map applies.
int SimUnit::channelOf(int slot, int local) const {
    if (slot < 1 || slot > 16 || local < 0 || local > 7) return -1;
    const bool m128 = dspProgram_[1] && dspProgram_[1]->mode128;
    return channelOf_[m128 ? 1 : 0][static_cast<std::size_t>(slot)][static_cast<std::size_t>(local)];
}

// Returns every part of the unit to its power-on state and sets routingChanged_, so whatever reads
// the routing rebuilds it from the fresh switches and registers.
void SimUnit::resetDevice() {
    internal_.assign(0x10000, 0);
    external_.assign(0x10000, 0);
    cpuHeld_ = false;
    servesExternal_ = false;
    selected_ = -1;
    dspStream_ = {};
    dspProgram_ = {};
    dspsStarted_ = false;
    for (auto& r : regs_) r.fill(0);
    regs_[17][0x1D] = 1;  // the stimulation gate powers up open
    reply_.fill(0);
    ChannelState fresh;
    fresh.gain = cfg_.gainAtStart;
    fresh.filter = StartFilter();
    channels_.fill(fresh);
    notchHz_ = 50;
    // Each crosspoint is rebuilt with the wiring it already had, so the fitted preamplifier
    // survives the reset while every switch returns to power-on.
    for (Crosspoint& x : crosspoints_) x = Crosspoint(x.wiring());
    routingChanged_ = true;
    div10_ = false;
    port96Sixteens_ = 0;
    bus_.fill(0);
    tracker_.powerUp();
    scope_ = ScopeEngine();
    scopeSlots_.fill(0);
    scopeOn_ = false;
    bringUp_ = {};
    stim_.powerUp();
}

// Outside the loader, requests are served only in the Acquisition state; the result says whether
// the request was accepted. 0xB4 selects a target, 0xB5 carries data to it, 0xB6 writes one byte
// to the port named in value, and 0xB7 with value 2 starts the DSPs.
bool SimUnit::handleOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* buf, std::uint32_t len) {
    if (state_ == State::Loader) return handleLoaderOut(request, value, buf, len);
    if (state_ != State::Acquisition) return false;
    checkArrivalOrder(request, value, len);
    switch (request) {
    case 0xB0:
        return len == 0;
    case 0xB4:
        selectTarget(value);
        return true;
    case 0xB5:
        if (selected_ < 0) {
            fault("command data without a selected target");
            return false;
        }
        // Until the DSPs start, data to target 0 builds the slave stream and data to target 17 the
        // master stream (index 1). Each request's length is kept so the cut can be checked when
        // the stream ends.
        if ((selected_ == 0 || selected_ == 17) && !dspsStarted_) {
            std::string& s = dspStream_[selected_ == 17 ? 1 : 0];
            // Each stream is capped at 32 MiB; a request that would pass the cap is refused
            // without a fault.
            if (s.size() + len > (32u << 20)) return false;
            s.append(reinterpret_cast<const char*>(buf), len);
            bringUp_.dspRequests[selected_ == 17 ? 1 : 0].push_back(len);
            return true;
        }
        if (!dspsStarted_ && selected_ != 0 && selected_ != 17) {
            fault("command data for slot " + std::to_string(selected_) + " before the DSPs started");
            return false;
        }
        if (len != 4) {
            fault("command word of " + std::to_string(len) + " bytes");
            return false;
        }
        // The four bytes form a little-endian word. Bytes 34 12 0C 80 give 0x800C1234: class 0x80,
        // register 0x0C, value 0x1234.
        command(selected_, std::uint32_t{buf[0]} | std::uint32_t{buf[1]} << 8 | std::uint32_t{buf[2]} << 16 |
                               std::uint32_t{buf[3]} << 24);
        return true;
    case 0xB6:
        if (len != 1) return false;
        portWrites_.emplace_back(value, buf[0]);
        // This counts consecutive 16s written to port 96. Any other byte there resets the count,
        // and writes to other ports leave it alone.
        if (value == 96) port96Sixteens_ = buf[0] == 16 ? port96Sixteens_ + 1 : 0;
        if (value == 48 || value == 50) {
            crosspoints_[value == 50 ? 1 : 0].write(buf[0]);
            routingChanged_ = true;
            settling();
        }
        return true;
    case 0xB7:
        if (value != 2) return false;
        // A stream still pending is parsed first. The DSPs start only if both programs parsed and
        // agree on the 128-channel mode. Otherwise a fault is recorded, but the request itself
        // still counts as accepted.
        finishDspStream();
        if (dspProgram_[0] && dspProgram_[1] && dspProgram_[0]->mode128 == dspProgram_[1]->mode128) {
            dspsStarted_ = true;
            return true;
        }
        fault("DSPs started without both programs");
        return true;
    default:
        fault("unknown request " + std::to_string(request));
        return false;
    }
}

// Writes are limited to 64 bytes. Request 0xA0 at 0xE600 with one byte is the CPU hold flag (bit
// 0). Other 0xA0 writes go into internal memory at value, and 0xA3 writes go into external memory
// while the external loader runs.
bool SimUnit::handleLoaderOut(std::uint8_t request, std::uint16_t value, const std::uint8_t* buf, std::uint32_t len) {
    if (len > 64) {
        fault("loader write of more than 64 bytes");
        return false;
    }
    if (request == 0xA0) {
        if (value == 0xE600 && len == 1) {
            checkLoaderWrite(request, value, len);
            const bool hold = buf[0] & 1;
            // Only the change from held to running starts code. Writing the same state again just
            // stores the bit.
            if (cpuHeld_ && !hold) {
                cpuHeld_ = false;
                // The CPU starts whatever was written.
                if (FirmwareValid(internal_, external_)) {
                    enumerate(State::Acquisition);
                } else {
                    servesExternal_ = ExternalLoaderValid(internal_);
                }
                return true;
            }
            cpuHeld_ = hold;
            return true;
        }
        // A write while the CPU runs is faulted but still carried out.
        if (!cpuHeld_) fault("internal memory written while the CPU runs");
        // The write must end inside 64 KiB: address 0xFFF0 with 32 bytes ends at 0x10010 and is
        // refused.
        if (std::uint32_t{value} + len > 0x10000) return false;
        checkLoaderWrite(request, value, len);
        if (len > 0) std::memcpy(internal_.data() + value, buf, len);
        return true;
    }
    if (request == 0xA3) {
        if (!servesExternal_ || cpuHeld_) {
            fault("external memory write without the loader running");
            return false;
        }
        if (std::uint32_t{value} + len > 0x10000) return false;
        checkLoaderWrite(request, value, len);
        if (len > 0) std::memcpy(external_.data() + value, buf, len);
        return true;
    }
    fault("request " + std::to_string(request) + " to the loader");
    return false;
}

// 0xB3 returns the board byte. 0xB5 returns the selected target's 32-bit reply, low byte first,
// and len is set to the bytes written. While corruptReplies_ is above zero, each reply is XORed
// with 0xA5A5A5A5 and the counter drops by one.
bool SimUnit::handleIn(std::uint8_t request, std::uint16_t, std::uint8_t* buf, std::uint32_t& len) {
    if (state_ != State::Acquisition) return false;
    checkArrivalOrder(request, 0, len);
    if (request == 0xB3) {
        if (len < 1) return false;
        buf[0] = cfg_.boardByte;
        len = 1;
        return true;
    }
    if (request == 0xB5) {
        if (selected_ < 0 || len < 4) {
            fault("reply read without a selected target");
            return false;
        }
        std::uint32_t r = reply_[static_cast<std::size_t>(selected_)];
        if (corruptReplies_ > 0) {
            --corruptReplies_;
            r ^= 0xA5A5A5A5u;
        }
        for (int k = 0; k < 4; ++k) buf[k] = static_cast<std::uint8_t>(r >> (8 * k));
        len = 4;
        return true;
    }
    fault("unknown IN request " + std::to_string(request));
    return false;
}

// Choosing a different target ends any pending program stream. The selecting thread is recorded
// for command()'s check. Target 255 clears the selection; anything else outside 0..17 clears it
// with a fault.
void SimUnit::selectTarget(int target) {
    if (selected_ != target) finishDspStream();
    if (target == 255) {
        selected_ = -1;
        return;
    }
    if (target < 0 || target > 17) {
        fault("selection of unknown target " + std::to_string(target));
        selected_ = -1;
        return;
    }
    selected_ = target;
    selectedBy_ = std::this_thread::get_id();
}

// Each non-empty stream has its cut checked and is then parsed. If parsing fails, or stream 1 is
// not a master program (or stream 0 is one), the slot gets an empty program, which also drops any
// program loaded before. The stream is cleared either way.
void SimUnit::finishDspStream() {
    for (int i = 0; i < 2; ++i) {
        std::string& s = dspStream_[static_cast<std::size_t>(i)];
        if (s.empty()) continue;
        checkDspCut(i, s);
        auto program = CheckDspLoader(s);
        if (!program || program->master != (i == 1)) {
            fault(i ? "damaged master DSP program" : "damaged slave DSP program");
            program.reset();
        }
        dspProgram_[static_cast<std::size_t>(i)] = program;
        s.clear();
    }
}

void SimUnit::command(int target, std::uint32_t word) {
    if (selectedBy_ != std::this_thread::get_id())
        fault("command word from a thread other than the one that selected the target");
    // Bit 23 of the word is ignored: the register takes only bits 16..22, so it is at most 0x7F.
    const unsigned cls = word >> 24;
    const unsigned reg = (word >> 16) & 0x7F;
    const auto value = static_cast<std::uint16_t>(word & 0xFFFF);
    auto& regs = regs_[static_cast<std::size_t>(target)];
    checkWordOrder(target, cls, reg, value);
    switch (cls) {
    case 0x80:
        regs[reg] = value;
        // These writes prepare the reply for the host's next 0xB5 read of target 17.
        if (target == 17 && reg == 0x19) reply_[17] = clockCountReply();
        if (target == 17 && reg == 0x22) reply_[17] = probeReply();
        // The scope's frame poll: the blocks it has ready for the host, 0 while none are.
        if (target == 17 && reg == 0x09) reply_[17] = pollScope();
        // The high byte picks a scope slot and the low byte is stored there. Slot numbers at or
        // above kScopeSlots are dropped.
        if (target == 17 && reg == 0x0A && (value >> 8) < kScopeSlots)
            scopeSlots_[value >> 8] = static_cast<std::uint8_t>(value & 0xFF);
        if (target == 17 && (reg == 0x0F || reg == 0x10)) updateScope();
        // Registers 0x15 and 0x16 exclude each other: writing either one sets it to 1 and clears
        // the other, whatever value was sent.
        if (target == 17 && (reg == 0x15 || reg == 0x16)) regs[reg == 0x15 ? 0x16 : 0x15] = 0;
        if (target == 17 && (reg == 0x15 || reg == 0x16)) regs[reg] = 1;
        if (target == 17 && reg == 0x1D) stim_.gate(value, stimulatorNow(), streamPosition());
        // Once any write to slave register 0x12 sets div10_, only resetDevice clears it.
        if (target == 0 && reg == 0x12) div10_ = true;
        if (target == 0 && reg == 0x0E) notchHz_ = value & 2 ? 60 : 50;
        if ((target == 17 || target == 0) && reg == 0x1B && !cfg_.clockCount) {
            // The divider matches the clock the unit really runs at: 12 kHz on the reduced
            // variant divides by 3, the 48 kHz clocks by 0.
            const std::uint16_t expected = cfg_.variant == Variant::Reduced ? 3 : 0;
            if (value != expected)
                fault("clock divider " + std::to_string(value) + " does not match the unit's clock (" +
                      std::to_string(expected) + " expected)");
        }
        // routing() reads these slot registers, so a write to any of them marks the routing stale.
        if (target >= 1 && target <= 16 && (reg == 0x04 || reg == 0x05 || reg == 0x06 || reg == 0x21 || reg == 0x22))
            routingChanged_ = true;
        if (target >= 1 && target <= 16) channelWord(target, reg, value);
        break;
    case 0x81:
        // Peripheral bus writes (0x81) and reads (0x82) act only on target 17; for other targets
        // they change nothing.
        if (target == 17) busWrite(reg, value);
        break;
    case 0x82:
        if (target == 17) reply_[17] = busRead(reg);
        break;
    case 0x85:
    case 0x86:
        coefficientWord(target, cls, reg, value);
        break;
    default:
        fault("unknown command class " + std::to_string(cls));
        break;
    }
}

// The top four bits can name locals 8..15, but channelOf returns -1 for those and the word is
// dropped. Gain, filter and inversion words call settling() before they take effect.
void SimUnit::channelWord(int slot, unsigned reg, std::uint16_t value) {
    // The local channel in the top four bits, the setting below.
    const int c = channelOf(slot, value >> 12);
    if (c < 0) return;
    ChannelState& ch = channels_[static_cast<std::size_t>(c)];
    if (reg == 0x0C || reg == 0x0D || reg == 0x11) settling();
    switch (reg) {
    // The low 12 bits times 100: value 0x2005 sets local 2's gain to 500.
    case 0x0C: ch.gain = (value & 0xFFF) * 100; break;
    case 0x0D:
        // Types the DSP does not know pass the signal through unfiltered.
        ch.filter.type = static_cast<FilterType>(value & 0x0F);
        // Bit 4 set turns DC blocking off; with it clear, blocking stays on.
        ch.filter.dcBlock = (value & 0x10) == 0;
        break;
    case 0x11:
        ch.inverted = (value & 1) != 0;
        routingChanged_ = true;
        break;
    case 0x13: ch.displayMode = value & 0x0FFF; break;
    default: break;
    }
}

// The float is built from register 0x17 (high half) and the low half in this word: 0x3F80 and
// 0x0000 give 0x3F800000 = 1.0f. For class 0x86 the index is the local channel, and the value sets
// its filter gain.
void SimUnit::coefficientWord(int target, unsigned cls, unsigned index, std::uint16_t low) {
    if (target < 1 || target > 16) {
        fault("filter coefficient for target " + std::to_string(target) + ", which has no channels");
        return;
    }
    settling();
    // The high half came just before in register 0x17, the value as the host's float.
    const auto bits = std::uint32_t{regs_[static_cast<std::size_t>(target)][0x17]} << 16 | low;
    const float v = std::bit_cast<float>(bits);
    if (cls == 0x86) {
        if (const int c = channelOf(target, static_cast<int>(index)); c >= 0) channels_[static_cast<std::size_t>(c)].filter.gain = v;
        return;
    }
    // Index = 24 * (local div 2) + 2 * coefficient + (local mod 2).
    const auto local = static_cast<int>(2 * (index / 24) + index % 2);
    const std::size_t i = (index % 24) / 2;
    if (const int c = channelOf(target, local); c >= 0) channels_[static_cast<std::size_t>(c)].filter.c[i] = v;
}

// On the full variant the first crosspoint's switches supply the routed inputs. On reduced
// variants each inverted channel gets its own electrode at weight -1. The slot routing registers
// (0x04, 0x05, 0x06, 0x21, 0x22 of slots 1..16) then pass these through the slots over 64 or 128
// channels, following the master program's mode.
InputRouting SimUnit::routing() const {
    InputRouting r;
    if (cfg_.variant == Variant::Full) {
        crosspoints_[0].route(r, kMaxChannels);
    } else {
        // The reduced variants have no switches; their input mode word inverts a channel.
        for (int c = 0; c < kMaxChannels; ++c) {
            if (!channels_[static_cast<std::size_t>(c)].inverted) continue;
            r.routed[static_cast<std::size_t>(c)] = true;
            r.terms.push_back({c, c, -1.0f});
        }
    }
    // What the slots then convert, as the routing words wired them.
    SlotRoutingRegisters words{};
    for (std::size_t s = 1; s <= 16; ++s) {
        const auto& g = regs_[s];
        words[s] = {g[0x04], g[0x05], g[0x06], g[0x21], g[0x22]};
    }
    const bool m128 = dspProgram_[1] && dspProgram_[1]->mode128;
    const auto sources = SlotSources(words, channelOf_[m128 ? 1 : 0], m128, cfg_.variant != Variant::Full, boardRevision());
    return ThroughSlots(r, sources, m128 ? 128 : 64);
}

// Register 8 carries tracker bytes. Registers 16..31 are dropped when no stimulator is fitted.
// Stimulator registers go to stim_ as (reg - 16) / 2, so register 20 is index 2. Everything else
// is stored in bus_.
void SimUnit::busWrite(unsigned reg, std::uint16_t value) {
    if (reg == 8) {
        trackerByte(static_cast<std::uint8_t>(value));
        return;
    }
    // Stimulator registers 16 + 2a answer only when a stimulator is fitted.
    if (reg >= 16 && reg < 32 && !cfg_.stimulator) return;
    if (stimulatorRegister(reg)) {
        stim_.write(static_cast<int>(reg - 16) / 2, value, stimulatorNow(), streamPosition());
        return;
    }
    bus_[reg & 0xFF] = value;
}

std::uint16_t SimUnit::busInputLines() const {
    // Lines in the hold mask read their held level; the rest come from the generator. Generator
    // 0x00F0 with mask 0x0011 and levels 0x0001 reads 0x00E1.
    return static_cast<std::uint16_t>((generator_.inputLines() & ~heldInputMask_) | (heldInputLevels_ & heldInputMask_));
}

std::uint16_t SimUnit::busRead(unsigned reg) {
    // Inputs in the high byte for lines 9..16, low byte lines 1..8, as the word reads.
    if (reg == 2) return busInputLines();
    if (reg == 8) {
        // A tracker byte is returned only if a reply is pending and its answer time has come;
        // otherwise the read gives 0.
        if (tracker_.replyPending() && trackerAnswered()) return tracker_.read();
        return 0;
    }
    if (reg >= 16 && reg < 32 && !cfg_.stimulator) return 0;
    if (stimulatorRegister(reg)) return stim_.read(static_cast<int>(reg - 16) / 2, stimulatorNow(), streamPosition());
    return bus_[reg & 0xFF];
}

// Every byte is logged. When the tracker reports a wait in nanoseconds, the answer is scheduled
// that many whole milliseconds later, truncated, so 2,500,000 ns becomes 2 ms.
void SimUnit::trackerByte(std::uint8_t b) {
    trackerIn_.push_back(b);
    if (const auto wait = tracker_.write(b, now().count()))
        trackerAnswersIn(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(*wait)));
}

}  // namespace zorv::sim
