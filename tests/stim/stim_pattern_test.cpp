// Pattern rules, their words and the description users confirm before a pattern runs.
#include "stim/stim_pattern.h"

#include <gtest/gtest.h>
#include <limits>

namespace zorv::test {
namespace {

// The eleven values in the order the library line keeps them.
StimPattern pattern(std::array<std::int32_t, 11> v) {
    StimPattern p;
    p.setValues(v);
    return p;
}

// Three option sets: all defaults, biphasic only, and DAC only.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const StimOptions kMono{};
const StimOptions kBi{.biphasic = true};
const StimOptions kDac{.useDac = true};

// Each case expects the first failing code. Code 1 is width below 40, or below 80 when biphasic.
// Code 2 is period below width + 40 (100 needs 140). Code 3 is train period below pulses × period
// + 40 (4 × 10000 + 40 = 40040). Code 4 is burst period below trains × train period + 40
// (2000040). Codes 5 and 6 cover current outside 1 to 1000, checked only with the DAC and before
// width. Code 7 is a biphasic width not a multiple of 10. Code 8 is a count outside 1 to 65535 on
// a level in use. Code 9 is more than 2^32 pulses in all.
TEST(StimPatternRules, CodesInOrder) {
    struct Case {
        const char* what;
        StimPattern p;
        StimOptions o;
        int code;
    } cases[] = {
        {"default", StimPattern{}, kMono, 0},
        {"width 40", pattern({40, 1, 80, 0, 1, 0, 0, 1, 0, 0, 1}), kMono, 0},
        {"width 39", pattern({39, 1, 80, 0, 1, 0, 0, 1, 0, 0, 1}), kMono, 1},
        {"biphasic 80", pattern({80, 1, 120, 0, 1, 0, 0, 1, 0, 0, 1}), kBi, 0},
        {"biphasic 79", pattern({79, 1, 120, 0, 1, 0, 0, 1, 0, 0, 1}), kBi, 1},
        {"biphasic 85", pattern({85, 1, 125, 0, 1, 0, 0, 1, 0, 0, 1}), kBi, 7},
        {"period width + 39", pattern({100, 1, 139, 0, 1, 0, 0, 1, 0, 0, 1}), kMono, 2},
        {"train period exact", pattern({100, 1, 10000, 1, 4, 40040, 0, 0, 0, 0, 0}), kMono, 0},
        {"train period 1 short", pattern({100, 1, 10000, 1, 4, 40039, 0, 0, 0, 0, 0}), kMono, 3},
        {"burst period exact", pattern({100, 1, 10000, 1, 4, 200000, 1, 10, 2000040, 0, 0}), kMono, 0},
        {"burst period 1 short", pattern({100, 1, 10000, 1, 4, 200000, 1, 10, 2000039, 0, 0}), kMono, 4},
        {"no current check without DAC", pattern({100, 0, 30000000, 0, 1, 0, 0, 1, 0, 0, 1}), kMono, 0},
        {"current 1", pattern({100, 1, 30000000, 0, 1, 0, 0, 1, 0, 0, 1}), kDac, 0},
        {"current 1000", pattern({100, 1000, 30000000, 0, 1, 0, 0, 1, 0, 0, 1}), kDac, 0},
        {"current 0 before width", pattern({39, 0, 80, 0, 1, 0, 0, 1, 0, 0, 1}), kDac, 5},
        {"current 1001", pattern({39, 1001, 80, 0, 1, 0, 0, 1, 0, 0, 1}), kDac, 6},
        // Sums that would wrap in 32 bits into a pattern that looks valid.
        {"width + margin wraps", pattern({kMax - 30, 1, kMax, 0, 1, 0, 0, 1, 0, 0, 1}), kMono, 2},
        {"pulses x period wraps", pattern({40, 1, 100000, 1, 65535, kMax, 0, 1, 0, 0, 1}), kMono, 3},
        {"trains x period wraps", pattern({40, 1, 80, 1, 1, 100000, 1, 65535, kMax, 0, 1}), kMono, 4},
        // Counts of a level in use.
        {"no pulses per train", pattern({100, 1, 1000, 1, 0, 2000, 0, 1, 0, 0, 1}), kMono, 8},
        {"pulses per train past 16 bits", pattern({40, 1, 80, 1, 65536, kMax, 0, 1, 0, 0, 1}), kMono, 8},
        {"negative trains per burst", pattern({100, 1, 1000, 1, 1, 2000, 1, -1, 3000, 0, 1}), kMono, 8},
        {"no bursts", pattern({100, 1, 1000, 1, 1, 2000, 1, 1, 3000, 1, 0}), kMono, 8},
        {"unused levels unchecked", pattern({100, 1, 1000, 1, 1, 2000, 1, 1, 3000, 0, 0}), kMono, 0},
        {"flag 2 counts as no trains", pattern({100, 1, 1000, 2, 0, 0, 1, 0, 0, 1, 0}), kMono, 0},
        {"65535 x 65535 pulses", pattern({40, 1, 80, 1, 65535, 5242840, 1, 1, 5242880, 1, 65535}), kMono, 0},
        {"past 2^32 pulses", pattern({40, 1, 80, 1, 65535, 5242840, 1, 2, 10485720, 1, 65535}), kMono, 9},
    };
    // The wrapping cases expect refusals, so the sums must be checked without wrapping in 32 bits.
    for (const auto& c : cases) EXPECT_EQ(ValidateStimPattern(c.p, c.o), c.code) << c.what;
}

// Code 0 has no reason. The error text separates its parts with bare CR characters.
TEST(StimPatternRules, ErrorBoxText) {
    EXPECT_EQ(StimPatternReason(7), "Biphasic pulse lengths should be a multiple of 10 us.");
    EXPECT_EQ(StimPatternErrorText(1), "Pattern contains an error: \r  Pulse width too short.\rDo you want help?");
    EXPECT_EQ(StimPatternErrorText(8),
              "Pattern contains an error: \r  Pulse counts must be between 1 and 65535.\rDo you want help?");
    EXPECT_EQ(StimPatternReason(9), "Too many pulses in all.");
    EXPECT_EQ(StimPatternReason(0), "");
}

// Units follow size (us, ms, s). The current is shown only with the DAC, counts of one take the
// singular, and a 5000 us period gives 200 Hz.
TEST(StimPatternDescription, Texts) {
    const StimPattern trains = pattern({200, 50, 5000, 1, 10, 2000000, 0, 1, 0, 0, 1});
    const StimPattern bursts = pattern({100, 50, 10000, 1, 4, 200000, 1, 10, 10000000, 1, 3});
    struct Case {
        const char* what;
        StimPattern p;
        StimOptions o;
        const char* text;
    } cases[] = {
        {"default", StimPattern{}, kMono, "One 100 us pulse every 30.0 s."},
        {"trains", trains, kMono, "Trains of 10 x 200 us pulses (200.0 Hz),\rrepeatedly, one train every 2.0 s."},
        {"bursts", bursts, kMono,
         "Trains of 4 x 100 us pulses (100.00 Hz),\rin bursts of 10 trains, (one train per 200.000 ms),\r"
         "exactly 3 bursts, (one burst every 10.000 s)."},
        {"pulses with current", pattern({1500, 250, 999999, 0, 1, 0, 0, 1, 0, 0, 1}), kDac,
         "One 1.5 ms (250 uA) pulse every 999.999 ms."},
        {"trains with current", trains, kDac,
         "Trains of 10 x 200 us (50uA) pulses (200.0 Hz),\rrepeatedly, one train every 2.0 s."},
        {"one of each", pattern({2000000, 1, 3000000, 1, 1, 4000000, 1, 1, 5000000, 1, 1}), kMono,
         "Trains of 1 x 2.0 s pulse,\rin bursts of 1 train,\rexactly 1 burst."},
        {"bursts repeating", pattern({100, 1, 400000, 1, 2, 900000, 1, 1, 1500000, 0, 9}), kMono,
         "Trains of 2 x 100 us pulses (2.500 Hz),\rin bursts of 1 train,\rrepeatedly, one burst every 1.500 s."},
        {"flag 2 counts as no trains", pattern({100, 1, 2000, 2, 5, 0, 0, 0, 0, 0, 0}), kMono,
         "One 100 us pulse every 2.000 ms."},
        {"no period to divide by", pattern({100, 1, 0, 1, 2, 1000, 0, 1, 0, 0, 1}), kMono,
         "Trains of 2 x 100 us pulses (0.0000 Hz),\rrepeatedly, one train every 1.000 ms."},
    };
    // A zero period gives 0.0000 Hz instead of dividing by zero.
    for (const auto& c : cases) EXPECT_EQ(DescribeStimPattern(c.p, c.o), c.text) << c.what;
}

// The decimal places vary with the value, as these cases fix; infinity prints as "0.0000", like a
// zero period.
TEST(StimPatternDescription, FrequencyDecimals) {
    struct Case {
        double hz;
        const char* text;
    } cases[] = {{100.5, "100.5"}, {100, "100.00"}, {10, "10.000"}, {1.5, "1.500"}, {1, "1.0000"},
                 {0.25, "0.2500"}, {std::numeric_limits<double>::infinity(), "0.0000"}};
    for (const auto& c : cases) EXPECT_EQ(FormatStimFrequency(c.hz), c.text) << c.hz;
}

}  // namespace
}  // namespace zorv::test
