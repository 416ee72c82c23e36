#pragma once
// Programs the unit's channels from SystemSetup: gain, filter selection with its
// coefficients, display mode, and the crosspoint routing of mode and reference, one
// channel at a time or all together. Main thread (the settings are the main thread's).

#include "dsp/iir_designer.h"
#include "packets/raw_packet.h"
#include "hardware/readslot.h"
#include "settings/setup_context.h"

#include <array>
#include <cstdint>
#include <functional>

namespace zorv {

// Twelve coefficients (three second-order sections) and the overall gain of one design,
// in the order the unit's filter takes them.
struct CoefficientSet {
    std::array<double, 12> c{};
    double gain = 1.0;
};

// The design of a request, its zeros and poles paired into sections (conjugates together,
// real roots in ascending order).
CoefficientSet BuildCoefficientSet(const FilterDesignRequest& request);
CoefficientSet CoefficientSetOf(const FilterDesign& design);
// All thirteen values are finite numbers (only such a set is ever sent).
bool Finite(const CoefficientSet& set);

// The shared highpass and lowpass sets, rebuilt whenever the settings hand over new
// default designs.
class CoefficientSets final : public FilterDesigner {
public:
    void DesignDefault(DefaultDesign which, const FilterDesignRequest& request) override;
    const CoefficientSet& highpass() const { return highpass_; }
    const CoefficientSet& lowpass() const { return lowpass_; }

private:
    CoefficientSet highpass_, lowpass_;
};

// How logical channels reach the unit as it is now: slot and word position per channel.
struct ChannelMap {
    ChannelTable dsp = SelectChannelDspTable(false, false);
    ChannelPositionTable positions;
    bool mode128 = false;
    bool reduced = false;  // either reduced variant

    // Fresh from the constants, so a full unit after a reduced one gets the full tables.
    static ChannelMap For(bool mode128, bool reduced);

    std::uint16_t slot(int channel) const {
        return dsp[static_cast<std::size_t>((mode128 ? 128 : 0) + channel)];
    }
    int local(int channel) const { return chanInSlot(channel, mode128, reduced); }
    std::uint16_t position(int channel) const {
        return positions.position(mode128 ? ChannelMode::Channels128 : ChannelMode::Channels64, channel);
    }
};

// The amplifier's gain range. A setup file may hold any gain up to 409,500; the unit is
// given the nearest usable one (a multiple of 100 in this range), never a value whose
// field would spill into the channel bits.
inline constexpr std::int64_t kMinGain = 100;
inline constexpr std::int64_t kMaxGain = 100000;
std::int64_t UsableGain(std::int64_t gain);

// Crosspoint devices of request 0xB6.
inline constexpr std::uint16_t kCrosspointLow = 48;   // channels below 64 and ref_
inline constexpr std::uint16_t kCrosspointHigh = 50;  // ref128_

class ChannelProgrammer {
public:
    ChannelProgrammer(UnitRegisters& unit, SetupContext& ctx, const ChannelMap& map, const CoefficientSets& sets);
    ChannelProgrammer(const ChannelProgrammer&) = delete;
    ChannelProgrammer& operator=(const ChannelProgrammer&) = delete;

    // Each does nothing for a channel outside the current channel count.
    void ProgramGain(int c);
    void ProgramFilter(int c);
    void ProgramDisplayMode(int c);
    void ProgramMode(int c, bool clearFirst);
    void ProgramReference(int c, bool clearFirst);
    // Connects reference bus `bus` (0..7) to `input` (-1: none), after disconnecting the
    // old one; high: the 128-channel buses of groups 9..16.
    void SetReferenceBusInput(int bus, int input, bool high = false);
    // progress (0..100) may be empty.
    void ProgramAllReferences(bool clearFirst, const std::function<void(int)>& progress = {});
    void ProgramAll(const std::function<void(int)>& progress = {});
    // Register 0x0E: the notch at 50 or 60 Hz.
    void ProgramNotch();
    const CoefficientSets& sets() const { return sets_; }

    // Register 0x02: the oscilloscope trigger channel (nothing: no trigger channel).
    void SendTriggerChannel(std::optional<int> channel);

private:
    bool valid(int c) const { return c >= 0 && c < static_cast<int>(ctx_.setup.ChannelCount) && c < kMaxChannels; }
    void routingBytes(std::initializer_list<int> bytes, std::uint16_t device = kCrosspointLow);

    UnitRegisters& unit_;
    SetupContext& ctx_;
    const ChannelMap& map_;
    const CoefficientSets& sets_;
};

}  // namespace zorv
