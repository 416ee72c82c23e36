// The program's own bring-up made to slip: the wire loses or alters one request, or the
// unit is not told of one wait, and the simulated unit answers as a unit would (a wrong
// clock, the wrong kind of preamplifier, no tracker text) and reports what went wrong.
#include "support/station_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace zorv {
namespace {

using test::steppedSim;
using test::StationFixture;
using test::WireRequest;

// Joins every protocol error the simulated unit reported, one per line, for the failure message.
std::string errorsOf(const sim::SimUnit& unit) {
    std::string all;
    for (const auto& e : unit.protocolErrors()) all += e + "\n";
    return all;
}

// A command word to any target.
std::function<bool(const WireRequest&)> word(std::uint32_t w) {
    // Matches command requests whose 32-bit word equals w exactly, whatever target is selected.
    return [w](const WireRequest& r) { return r.request == kReqCommand && r.word() == w; };
}

// The register of a class-0x80 word, or -1.
int registerOf(const WireRequest& r) {
    // Only 4-byte command requests of class 0x80 have a register, taken from bits 16 to 22, so
    // 0x80070000 gives 7.
    return r.request == kReqCommand && r.data.size() == 4 && r.word() >> 24 == 0x80 ? static_cast<int>(r.word() >> 16 & 0x7F) : -1;
}

// One case. The wire loses the first request that drop matches, and rewrite alters requests in
// place. withheld picks waits the simulated clock never sees, and outcome checks the host
// afterwards.
struct Slip {
    const char* name;
    sim::SimConfig config;
    std::function<bool(const WireRequest&)> drop;
    std::function<void(WireRequest&)> rewrite;
    std::function<bool(int ms)> withheld;  // waits the unit is not told of
    const char* error;                     // nullptr: the unit has nothing to report
    std::function<void(StationFixture&, bool initialised)> outcome;
};

// A full unit whose preamplifier is of the limited-referencing kind.
sim::SimConfig limited() { return steppedSim(sim::Variant::Full, sim::Referencing::Limited); }

// A unit reporting board byte 0x46, which expects the board's initialisation word.
sim::SimConfig board46() {
    auto c = steppedSim();
    c.boardByte = 0x46;
    return c;
}

// The n-th wait of ms milliseconds.
std::function<bool(int)> nthWait(int ms, int n) {
    // The count lives in a shared int, so copies of the function share it. The short-circuit means
    // only waits of ms increment it, so nthWait(100, 2) matches the second 100 ms wait alone.
    auto seen = std::make_shared<int>(0);
    return [=](int w) { return w == ms && ++*seen == n; };
}

// Requires a successful initialisation, then checks the referencing kind the probe left in the
// setup.
void freeReferencing(StationFixture& f, bool initialised, int expected) {
    ASSERT_TRUE(initialised);
    EXPECT_EQ(f.s().FreeReferencing, expected);
}

// Each case runs the arrival and, if that succeeded, the initialisation, with one request lost or
// altered or one wait withheld.
TEST(UnitSlips, EachSlipCostsTheHostWhatAUnitWouldAndIsReported) {
    const Slip cases[] = {
        {"first firmware-ready request lost", steppedSim(),
         [](const WireRequest& r) { return r.request == kReqFirmwareReady && r.value == 0; }, {}, {},
         "firmware-ready request 0xB0 value 0xC2 out of order", {}},
        {"arrival's closing word lost", steppedSim(), word(SetRegister(reg::ArrivalDone, 0)), {}, {},
         "before the arrival's closing word 0x80070000", {}},
        {"board 0x46 without its initialisation word", board46(), word(SetRegister(reg::BoardInit, 0)), {}, {},
         "clock count started before the board's initialisation word 0x14", {}},
        {"clock count's start lost", steppedSim(), word(SetRegister(reg::ClockCountStart, 0)), {}, {},
         "clock count stopped (register 0x19) without a start (0x18)",
         [](StationFixture& f, bool initialised) {
             // Without a started count the host gets nothing usable and stops with the
             // no-preamplifier prompt.
             EXPECT_FALSE(initialised);
             ASSERT_EQ(f.prompt.shown.size(), 1u);
             EXPECT_EQ(f.prompt.shown[0].text, std::string(kNoPreampText));
         }},
        // A host that does not wait counts nothing and blames the preamplifier.
        {"clock count's wait skipped", steppedSim(), {}, {}, nthWait(100, 1), nullptr,
         [](StationFixture& f, bool initialised) {
             EXPECT_FALSE(initialised);
             ASSERT_EQ(f.prompt.shown.size(), 1u);
             EXPECT_EQ(f.prompt.shown[0].text, std::string(kNoPreampText));
         }},
        {"probe's trigger channel lost, limited preamplifier", limited(),
         [](const WireRequest& r) { return registerOf(r) == static_cast<int>(reg::TriggerChannel); }, {}, {}, nullptr,
         [](StationFixture& f, bool i) { freeReferencing(f, i, 1); }},
        {"probe's gain lost, limited preamplifier", limited(),
         [](const WireRequest& r) { return registerOf(r) == static_cast<int>(reg::Gain) && (r.word() & 0xFFF) == 1000; }, {},
         {}, nullptr, [](StationFixture& f, bool i) { freeReferencing(f, i, 1); }},
        {"probe's channel left unfiltered", steppedSim(), {},
         [](WireRequest& r) {
             // Only filter register words are altered; all other requests pass untouched.
             if (registerOf(r) != static_cast<int>(reg::Filter)) return;
             std::uint32_t w = r.word() & ~0xFu;  // type 0, Direct
             // The cleared word goes back into the request's four bytes, low byte first.
             for (int k = 0; k < 4; ++k) r.data[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(w >> (8 * k));
         },
         {}, nullptr, [](StationFixture& f, bool i) { freeReferencing(f, i, 0); }},
        {"probe's settling wait skipped", steppedSim(), {}, {}, nthWait(1000, 1), nullptr,
         [](StationFixture& f, bool i) { freeReferencing(f, i, 0); }},
        {"probe's reading wait skipped, limited preamplifier", limited(), {}, {}, nthWait(10, 1), nullptr,
         [](StationFixture& f, bool i) { freeReferencing(f, i, 1); }},
        {"probe's start lost", limited(), word(SetRegister(reg::RoutingD, 0)), {}, {},
         "preamplifier reading (register 0x22) without its start (0x21)",
         [](StationFixture& f, bool i) { freeReferencing(f, i, 1); }},
        // The clock's wait is the first of 100 ms, the tracker's identification the second.
        {"tracker identification's wait skipped", steppedSim(), {}, {}, nthWait(100, 2),
         "tracker board read before it answered",
         [](StationFixture& f, bool initialised) {
             EXPECT_TRUE(initialised);
             // A tracker read before it answered does not give the identity text a settled tracker
             // returns.
             EXPECT_NE(f.unit().Tracker().identity.text, "2SPOT TRK V 3.1     ");
         }},
    };
    for (const Slip& k : cases) {
        SCOPED_TRACE(k.name);
        StationFixture f(k.config);
        if (k.drop) {
            // One request lost: the first that fits.
            f.wire.drop = [lost = std::make_shared<bool>(false), fits = k.drop](const WireRequest& r) {
                if (*lost || !fits(r)) return false;
                // The assignment sets the flag and yields true, dropping this request.
                return *lost = true;
            };
        }
        f.wire.rewrite = k.rewrite;
        if (k.withheld) {
            // With the sleeper's device cleared, onSleep passes each wait to the simulated clock
            // except the withheld one, which the host still believes it waited.
            f.sleep.device = nullptr;
            f.sleep.onSleep = [&f, withheld = k.withheld](int ms) {
                if (!withheld(ms)) f.device.elapse(std::chrono::milliseconds(ms));
            };
        }
        // One Ok answer covers the single prompt some cases raise.
        f.prompt.answers = {MsgResult::Ok};
        const bool arrived = f.arrive();
        // Initialisation is tried only after a successful arrival.
        const bool initialised = arrived && f.unit().InitHardware();
        if (k.drop) {
            // Shows the drop hook matched exactly once, so the case did exercise its slip.
            EXPECT_EQ(f.wire.dropped, 1);
        }
        if (k.outcome) k.outcome(f, initialised);
        // Marks this case's reported errors as provoked before the fixture goes out of scope.
        f.protocolErrorsExpected = k.error != nullptr;
        if (k.error) {
            const auto errors = f.device.protocolErrors();
            // A substring match, since reports carry more detail than the case lists.
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [&](const std::string& e) { return e.find(k.error) != std::string::npos; }))
                << errorsOf(f.device);
        }
    }
}

}  // namespace
}  // namespace zorv
