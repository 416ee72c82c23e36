/*
 * Tests TComponentUSB against a library that counts its open, close and release calls and records
 * the last request and write. Device-change notices become arrival and removal callbacks, and an
 * exception thrown in a callback goes to OnHandlerError. Release runs once when the component is
 * destroyed. The last test drives a UnitRig from three threads and checks that each command
 * reaches the target its own thread selected.
 */
#include "hardware/no_unit_library.h"
#include "hardware/usb_component.h"
#include "unit_rig.h"

#include <gtest/gtest.h>

#include <thread>

namespace zorv {
namespace {

// Counts the library calls the component makes.
class CountingLibrary : public NoUnitLibrary {
public:
    void closeDevice() override { ++closes; }
    // A fixed handle of 42 lets removal notices name the opened device (42) or another one (7).
    std::uintptr_t notifyHandle() override { return 42; }
    // Open succeeds only while present is set, so a test can make a unit appear between two
    // notices.
    bool open() override {
        ++opens;
        return present;
    }
    void setupRequest(std::uint8_t r, std::uint16_t, std::uint16_t) override { lastRequest = r; }
    bool writeData(const std::uint8_t* buf, std::uint32_t& len) override {
        lastLen = len;
        lastBuf = buf;
        return true;
    }
    void release() override { ++releases; }
    std::u16string getName() override { return u"ZorvUSBLdr"; }

    bool present = false;
    int opens = 0, closes = 0, releases = 0;
    std::uint8_t lastRequest = 0;
    // Starting at 99 means a recorded zero shows writeData really was called with an empty data
    // stage.
    std::uint32_t lastLen = 99;
    const std::uint8_t* lastBuf = nullptr;
};

TEST(UsbComponent, ArrivalIsActedUponAtTheNextNotice) {
    CountingLibrary lib;
    int arrivals = 0, removals = 0;
    {
        TComponentUSB usb(lib);
        usb.OnUSBArrival = [&] { ++arrivals; };
        usb.OnUSBRemove = [&] { ++removals; };
        EXPECT_FALSE(usb.OpenDevice(UnitVendorId, UnitProductId));
        lib.present = true;
        // The arrival notice alone fires nothing; the callback runs at the next nodes-changed
        // notice, and a second nodes-changed without a new arrival adds nothing.
        usb.DeviceChange({DeviceChange::kArrival, DeviceChange::kTypeInterface, 0});
        EXPECT_EQ(arrivals, 0);
        usb.DeviceChange({DeviceChange::kNodesChanged, 0, 0});
        EXPECT_EQ(arrivals, 1);
        usb.DeviceChange({DeviceChange::kNodesChanged, 0, 0});
        EXPECT_EQ(arrivals, 1);

        // Removal: only a handle notice naming the opened device counts.
        usb.DeviceChange({DeviceChange::kRemoveComplete, DeviceChange::kTypeHandle, 7});
        // The right handle under the interface type, and the right handle with a custom event, are
        // both ignored.
        usb.DeviceChange({DeviceChange::kRemoveComplete, DeviceChange::kTypeInterface, 42});
        usb.DeviceChange({DeviceChange::kCustomEvent, DeviceChange::kTypeHandle, 42});
        EXPECT_EQ(removals, 0);
        usb.DeviceChange({DeviceChange::kRemoveComplete, DeviceChange::kTypeHandle, 42});
        EXPECT_EQ(removals, 1);
        // Acting on the removal also closes the device, once.
        EXPECT_EQ(lib.closes, 1);
    }
    // Leaving the scope destroys the component, which releases the library exactly once.
    EXPECT_EQ(lib.releases, 1);
}

TEST(UsbComponent, HandlerErrorIsReportedAndHandlerKeepsWorking) {
    CountingLibrary lib;
    lib.present = true;
    TComponentUSB usb(lib);
    std::string reported;
    usb.OnHandlerError = [&](const std::string& e) { reported = e; };
    int arrivals = 0;
    usb.OnUSBArrival = [&] {
        // Only the first arrival throws; the second must still reach the callback, so the handler
        // survives the exception.
        if (++arrivals == 1) throw std::runtime_error("boom");
    };
    usb.DeviceChange({DeviceChange::kArrival, DeviceChange::kTypeInterface, 0});
    usb.DeviceChange({DeviceChange::kNodesChanged, 0, 0});
    EXPECT_EQ(reported, "boom");
    usb.DeviceChange({DeviceChange::kArrival, DeviceChange::kTypeInterface, 0});
    usb.DeviceChange({DeviceChange::kNodesChanged, 0, 0});
    EXPECT_EQ(arrivals, 2);
}

TEST(UsbComponent, ReleasesOnceWhenNeverOpenedAndWritesWithoutDataStage) {
    CountingLibrary lib;
    {
        TComponentUSB usb(lib);
        // A null buffer with length zero still issues the request, and the write carries a zero
        // length.
        usb.VendorWrite(0xB4, 17, 0, nullptr, 0);
        EXPECT_EQ(lib.lastRequest, 0xB4);
        EXPECT_EQ(lib.lastLen, 0u);
        std::uint8_t buf[4] = {9, 9, 9, 9};
        // A failed read leaves a cleared buffer, never stale bytes.
        EXPECT_EQ(usb.VendorRead(0xB5, 0, 0, buf, 4), 0u);
        EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
    }
    EXPECT_EQ(lib.releases, 1);
}

TEST(UsbComponent, CommandsFromSeveralThreadsNeverInterleave) {
    test::UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    rig.unit.clearLog();
    auto sender = [&](std::uint16_t target, unsigned reg) {
        for (int i = 0; i < 200; ++i) {
            // Each thread sends its batch of three words and then a query, 200 times, on its own
            // register so the log can tell the threads apart.
            const std::uint32_t words[3] = {SetRegister(reg, static_cast<std::uint32_t>(i)), SetRegister(reg, 1),
                                            SetRegister(reg, 2)};
            rig.regs.SendCommands(target, words);
            rig.regs.QueryCommand(target, SetRegister(0x09, 0));
        }
    };
    std::thread a(sender, kTargetMaster, 0x1D);
    std::thread b(sender, kTargetSlave, 0x0E);
    std::thread c(sender, 5, 0x13);
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(rig.unit.protocolErrors().empty()) << rig.unit.protocolErrors().front();
    // Every word reached the target its own thread selected.
    for (const auto& r : rig.unit.requestLog()) {
        if (r.request != kReqCommand || r.in) continue;
        // The register is the low 7 bits of the third data byte; the 0x09 queries and any other
        // registers go unchecked.
        const unsigned reg = r.data[2] & 0x7F;
        if (reg == 0x1D) {
            EXPECT_EQ(r.selected, kTargetMaster);
        } else if (reg == 0x0E) {
            EXPECT_EQ(r.selected, kTargetSlave);
        } else if (reg == 0x13) {
            EXPECT_EQ(r.selected, 5);
        }
    }
}

}  // namespace
}  // namespace zorv
