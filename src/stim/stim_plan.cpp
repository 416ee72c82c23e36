#include "stim/stim_plan.h"

#include "platform/text.h"

#include <algorithm>
#include <array>

namespace zorv {

namespace {

class PlanBuilder {
public:
    // A parameter register written twice in succession, as the stimulator expects.
    void param(int reg, std::uint32_t v) {
        write(reg, v);
        write(reg, v);
    }
    void once(int reg, std::uint32_t v) { write(reg, v); }
    // The 32-bit value of a command, least significant byte first in registers 2..5.
    void value(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) param(2 + i, (v >> (8 * i)) & 0xFF);
    }
    void command(std::uint16_t code) { plan_.push_back({StimStep::Kind::Command, 0, code}); }
    StimPlan take() { return std::move(plan_); }

private:
    void write(int reg, std::uint32_t v) {
        plan_.push_back({StimStep::Kind::Write, static_cast<std::uint8_t>(reg), static_cast<std::uint16_t>(v & 0xFFFF)});
    }
    StimPlan plan_;
};

// A duration in 5 us ticks as the 32-bit register holds it; valid patterns never go
// below zero, and nothing larger than the register is sent wrapped.
std::uint32_t Ticks(std::int64_t us) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(us / 5, 0, 0xFFFFFFFF)); }

void Current(PlanBuilder& b, bool useDac, std::int64_t microamps) {
    b.param(1, useDac ? 1 : 0);
    if (useDac) {
        const std::uint16_t a = AmplitudeCode(microamps);
        const std::uint32_t lo = a & 0xFFu, hi = a >> 8;
        b.param(2, lo), b.param(3, hi), b.param(4, lo), b.param(5, hi);
    }
    b.command(stimcmd::Current);
}

}  // namespace

std::uint16_t AmplitudeCode(std::int64_t microamps) {
    // A negative current would wrap into the code's bytes; nothing below zero is sent.
    const std::int64_t code = roundHalfEvenToInt(static_cast<double>(microamps) * 6.5536);
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(code, 0, 6553));
}

int StimTriggerLevel(const StimPattern& p, int scopeTrigger) {
    const int level = std::clamp(scopeTrigger, 0, 2);
    if (p.prepeat != 1) return 0;
    if (p.trepeat != 1) return std::min(level, 1);
    return level;
}

std::uint32_t DelayTicks(std::int64_t delayUs) { return Ticks(std::clamp<std::int64_t>(delayUs, 0, kMaxStartDelayUs)); }

StimPlan PatternLoadPlan(const StimPattern& p, const StimOptions& o, std::int64_t delayUs) {
    PlanBuilder b;
    b.command(stimcmd::Stop);
    const std::int64_t width = p.pwidth / 5;
    b.value(static_cast<std::uint32_t>(std::max<std::int64_t>(0, o.biphasic ? width / 2 : width)));
    b.command(stimcmd::Width);
    b.value(Ticks(std::int64_t{p.pperiod} - p.pwidth));
    b.command(stimcmd::Gap);
    const bool trains = p.prepeat == 1, bursts = trains && p.trepeat == 1;
    if (trains) {
        b.param(1, static_cast<std::uint32_t>(p.tnumber));
        b.value(Ticks(std::int64_t{p.tperiod} - std::int64_t{p.tnumber} * p.pperiod));
    } else {
        b.param(1, 0);
    }
    b.command(stimcmd::Trains);
    if (trains) {
        if (bursts) {
            b.param(1, static_cast<std::uint32_t>(p.bnumber));
            b.value(Ticks(std::int64_t{p.bperiod} - std::int64_t{p.bnumber} * p.tperiod));
        } else {
            b.once(1, 0);
        }
        b.command(stimcmd::Bursts);
        if (bursts) {
            b.param(1, p.brepeat == 1 ? static_cast<std::uint32_t>(p.gnumber) : 0u);
            b.command(stimcmd::BurstCount);
        }
    }
    b.param(1, static_cast<std::uint32_t>(StimTriggerLevel(p, o.scopeTrigger) + (o.biphasic ? 4 : 0)));
    b.value(static_cast<std::uint32_t>(std::clamp<std::int64_t>(TotalPulses(p), 0, 0xFFFFFFFF)));
    b.command(stimcmd::Mode);
    Current(b, o.useDac, p.pamp);
    b.value(DelayTicks(delayUs));
    b.command(stimcmd::Delay);
    return b.take();
}

const char* SinglePulseRefusal(const StimOptions& o) {
    if (o.singlePulseWidthUs < (o.biphasic ? 80 : 40)) return "Pulse width too short.";
    if (o.singlePulseWidthUs > 30000) return "Single pulse width too long.";
    return nullptr;
}

StimPlan SinglePulsePlan(const StimOptions& o, std::int64_t delayUs) {
    PlanBuilder b;
    b.command(stimcmd::Stop);
    b.value(static_cast<std::uint32_t>(std::max(0, o.singlePulseWidthUs / (o.biphasic ? 10 : 5))));
    b.command(stimcmd::Width);
    b.param(1, o.biphasic ? 4u : 0u);
    b.value(1);
    b.command(stimcmd::Mode);
    Current(b, o.useDac, o.singlePulseAmpUa);
    b.value(DelayTicks(delayUs));
    b.command(stimcmd::Delay);
    return b.take();
}

// ---- start-up image --------------------------------------------------------------------

namespace {

constexpr int kImageBlocks = 77;
constexpr std::size_t kImageWords = 8 * (kImageBlocks + 1);

// The records the stimulator's start-up is known to begin with; the body after them is a
// stand-in of the right length (the simulated unit takes any image of that length). A
// unit that needs its own image gets it through ImageWellFormed-checked bytes.
std::array<std::uint8_t, 4 * kImageWords> BuildImage() {
    std::array<std::uint8_t, 4 * kImageWords> img{};
    const std::uint8_t head[5][4] = {{0x18, 0x02, 0x4F, kImageBlocks}, {0, 0, 0, 0xFF}, {0, 0, 0, 0xFF},
                                     {0, 0, 0, 0xFF}, {0x18, 0x23, 0x7F, 0xFF}};
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 4; ++j) img[4 * i + j] = head[i][j];
    std::uint32_t x = 0x2F6B1D37;
    for (std::size_t w = 5; w < kImageWords; ++w) {
        x = x * 1664525u + 1013904223u;
        // 132 zero words among the rest, as the image has 489 non-zero words in all.
        const bool zero = (w - 5) % 14 < 3 && (w - 5) / 14 < 44;
        for (std::size_t j = 0; j < 3; ++j)
            img[4 * w + j] = zero ? std::uint8_t{0} : static_cast<std::uint8_t>(x >> (8 * j + 5));
        if (!zero && img[4 * w] == 0 && img[4 * w + 1] == 0 && img[4 * w + 2] == 0) img[4 * w] = 1u;
        img[4 * w + 3] = 0xFF;
    }
    return img;
}

}  // namespace

StimulatorImageView StimulatorImage() {
    static const auto image = BuildImage();
    return {image};
}

bool ImageWellFormed(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes.size() % 4 != 0) return false;
    const std::size_t words = bytes.size() / 4;
    if (words != 8u * (static_cast<std::size_t>(bytes[3]) + 1)) return false;
    for (std::size_t w = 1; w < words; ++w)
        if (bytes[4 * w + 3] != 0xFF) return false;
    return true;
}

StimPlan StartupPlan(StimulatorImageView image) {
    PlanBuilder b;
    b.once(7, 192);
    b.once(3, static_cast<std::uint32_t>(image.blocks()));
    for (std::size_t w = image.words(); w-- > 0;) {
        b.once(0, image.bytes[4 * w]);
        b.once(2, image.bytes[4 * w + 2]);
        b.once(1, image.bytes[4 * w + 1]);
    }
    b.once(4, kPresenceA);
    b.once(5, kPresenceB);
    return b.take();
}

}  // namespace zorv
