// The ring writer every backend shares, and the libusb backend as far as it runs without
// a unit: nothing found, nothing started, a clean release, and the permission message.
#include "hardware/libusb_library.h"
#include "hardware/stream_publisher.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <numeric>
#include <vector>

namespace zorv {
namespace {

struct Ring {
    AutoResetEvent event;
    StreamProgress progress;
    std::vector<std::uint8_t> memory;
    StreamStart start;
    Ring(int packets, int blocks) : memory(static_cast<std::size_t>(packets * blocks) * kRawPacketBytes) {
        start.packetsPerBlock = packets;
        start.listenEvent = &event;
        start.bufsize = static_cast<std::uint32_t>(memory.size());
        start.userbuffer = memory.data();
        start.progress = &progress;
    }
};

// Transfers that end anywhere (short, spanning blocks, many blocks at once) publish only
// whole blocks, in stream order, wrapping at the ring's end, with the next-block pointer,
// the count and the event in step.
TEST(StreamPublisher, GathersTransfersIntoWholeBlocksAroundTheRing) {
    Ring ring(2, 3);  // blocks of 864 bytes, 3 in the ring
    StreamPublisher pub;
    ASSERT_TRUE(pub.Begin(ring.start));
    const std::size_t block = 2 * kRawPacketBytes;
    std::vector<std::uint8_t> stream(block * 4 + 100);
    std::iota(stream.begin(), stream.end(), std::uint8_t{0});

    const std::size_t pieces[] = {10, block - 11, 1, 3 * block, 99, 1};
    std::size_t sent = 0;
    for (std::size_t n : pieces) {
        pub.Append(stream.data() + sent, n);
        sent += n;
        const std::uint64_t whole = sent / block;
        EXPECT_EQ(ring.progress.completedBlocks.load(), whole) << "after " << sent << " bytes";
        EXPECT_EQ(ring.progress.nextbufptr.load(), ring.memory.data() + (whole % 3) * block);
    }
    ASSERT_EQ(sent, 4 * block + 100);
    EXPECT_TRUE(ring.event.waitFor(std::chrono::milliseconds(0)));
    EXPECT_EQ(pub.successes(), 4);
    EXPECT_EQ(pub.bytes(), static_cast<std::int64_t>(4 * block));
    // Block 3 went over slot 0 and the first 100 bytes of block 4 over slot 1 (written,
    // not yet published); slot 2 still holds block 2.
    const std::uint8_t* at = ring.memory.data();
    EXPECT_EQ(0, std::memcmp(at, stream.data() + 3 * block, block));
    EXPECT_EQ(0, std::memcmp(at + block, stream.data() + 4 * block, 100));
    EXPECT_EQ(0, std::memcmp(at + block + 100, stream.data() + block + 100, block - 100));
    EXPECT_EQ(0, std::memcmp(at + 2 * block, stream.data() + 2 * block, block));
}

TEST(StreamPublisher, RefusesAStartThatBreaksTheContract) {
    struct Case {
        const char* name;
        void (*spoil)(StreamStart&);
    };
    const Case cases[] = {
        {"no packets", [](StreamStart& s) { s.packetsPerBlock = 0; }},
        {"over 100 packets", [](StreamStart& s) { s.packetsPerBlock = 101; }},
        {"no event", [](StreamStart& s) { s.listenEvent = nullptr; }},
        {"no ring", [](StreamStart& s) { s.userbuffer = nullptr; }},
        {"no progress", [](StreamStart& s) { s.progress = nullptr; }},
        {"a part block", [](StreamStart& s) { s.bufsize -= 1; }},
        {"smaller than a block", [](StreamStart& s) { s.packetsPerBlock = 50; s.bufsize = 432; }},
    };
    for (const Case& c : cases) {
        Ring ring(10, 4);
        c.spoil(ring.start);
        StreamPublisher pub;
        EXPECT_FALSE(pub.Begin(ring.start)) << c.name;
    }
}

// No unit on this machine (and often no USB at all): nothing opens or streams, every
// request fails cleanly, and release may come twice.
TEST(LibusbLibrary, WithoutAUnitNothingOpensAndEverythingFailsCleanly) {
    LibusbLibrary lib;
    std::vector<DeviceChange> notices;
    lib.registerNotify([&](const DeviceChange& c) { notices.push_back(c); });
    lib.setIds(UnitVendorId, UnitProductId);
    EXPECT_FALSE(lib.unitPresent());
    EXPECT_FALSE(lib.open());
    EXPECT_EQ(lib.notifyHandle(), 0u);
    EXPECT_TRUE(lib.getName().empty());
    const std::string problem = lib.problem();
    if (!problem.empty()) {
        EXPECT_EQ(problem.rfind("USB cannot be used on this machine", 0), 0u) << problem;
        EXPECT_FALSE(lib.hotplugRegistered());
    } else {
        // With USB there, arrivals and removals come as hotplug notices wherever the system has them.
        EXPECT_EQ(lib.hotplugRegistered(), libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0);
    }

    std::uint8_t buf[8] = {};
    std::uint32_t len = sizeof buf;
    lib.setupRequest(0xA0, 0xE600, 0);
    EXPECT_FALSE(lib.writeData(buf, len));
    EXPECT_EQ(len, 0u);
    len = sizeof buf;
    EXPECT_FALSE(lib.readData(buf, len));
    EXPECT_EQ(len, 0u);
    len = sizeof buf;
    EXPECT_FALSE(lib.bulkRead(buf, len, 10));
    EXPECT_EQ(len, 0u);

    Ring ring(100, 2);
    EXPECT_FALSE(lib.startStream(ring.start));
    StreamCounters counters;
    EXPECT_EQ(lib.streamState(counters), 0);
    lib.stopStream();
    lib.closeDevice();
    lib.release();
    lib.release();
    EXPECT_TRUE(notices.empty());
}

TEST(LibusbLibrary, APermissionRefusalNamesTheRuleTheGroupAndTheDevice) {
    const std::string text = UsbAccessDeniedText(1, 7);
    for (const char* part : {"bus 001, device 007", kUdevRuleName, kUnitGroup, "/etc/udev/rules.d", "plug the unit in again"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
}

}  // namespace
}  // namespace zorv
