/*
 * Drives a simulated unit through a test rig and checks the firmware and DSP program downloads by
 * comparing the vendor requests the unit logged with a sequence derived from the image. The order
 * the tests keep is: open the device, download firmware, pump notices so the re-enumerated unit is
 * seen, mark the firmware ready, and only then send DSP programs, clearing the log first so only
 * those requests are measured. Faults the simulated unit detects come back as text, and tests
 * match them by prefix so trailing detail may vary.
 */
#include "hardware/external_loader.h"
#include "hardware/intel_hex.h"
#include "unit_rig.h"

#include <gtest/gtest.h>

namespace zorv {
namespace {

using test::UnitRig;

// Keeps only request, value and data length of an OUT request; data contents are checked
// separately where a test needs them.
struct Write {
    std::uint8_t request;
    std::uint16_t value;
    std::size_t length;
};

// Reduces the unit's log to the OUT requests in arrival order; IN requests are dropped so host
// reads never shift the indices being compared.
std::vector<Write> writes(const sim::SimUnit& unit) {
    std::vector<Write> out;
    for (const auto& r : unit.requestLog())
        if (!r.in) out.push_back({r.request, r.value, r.data.size()});
    return out;
}

TEST(FirmwareDownload, LoadsExternalPartThroughLoaderThenInternalUnderReset) {
    UnitRig rig;
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    EXPECT_EQ(rig.usb.DeviceName(), "ZorvUSBLdr");
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
    const auto w = writes(rig.unit);

    // Expected from the image: loader under reset, external runs with 0xA3, then the
    // internal runs under reset, each segment in 64-byte requests.
    std::vector<Write> expected;
    // Appends one expected write per 64-byte piece of a segment, the value advancing by the offset
    // and the last piece shorter; e.g. n = 1500 gives 23 full pieces and a final one of 1500 -
    // 1472 = 28 bytes.
    auto chunks = [&](std::uint8_t req, std::uint16_t addr, std::size_t n) {
        for (std::size_t off = 0; off < n; off += 64) expected.push_back({req, static_cast<std::uint16_t>(addr + off), std::min<std::size_t>(64, n - off)});
    };
    // Each phase is bracketed by a one-byte write at value 0xE600; the log checks below show the
    // first carries 1 and the last 0.
    expected.push_back({0xA0, 0xE600, 1});
    chunks(0xA0, 0, kExternalLoaderBytes);
    expected.push_back({0xA0, 0xE600, 1});
    chunks(0xA3, 0x2000, 1500);
    expected.push_back({0xA0, 0xE600, 1});
    // The internal part splits into two segments because segments stop at 4096 bytes: 4096 bytes
    // from 0x0000, then the remaining 1904 from 0x1000.
    chunks(0xA0, 0x0000, 4096);
    chunks(0xA0, 0x1000, 6000 - 4096);
    expected.push_back({0xA0, 0xE600, 1});
    // Counts must match exactly first, or the indexed comparison below would read past one of the
    // vectors.
    ASSERT_EQ(w.size(), expected.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].request, expected[i].request) << i;
        EXPECT_EQ(w[i].value, expected[i].value) << i;
        EXPECT_EQ(w[i].length, expected[i].length) << i;
    }
    const auto log = rig.unit.requestLog();
    EXPECT_EQ(log.front().data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(log.back().data, std::vector<std::uint8_t>{0});
    EXPECT_TRUE(rig.unit.protocolErrors().empty());

    // The unit re-enumerates: removal, then arrival one notice late, with its new name.
    EXPECT_EQ(rig.arrivals, 1);
    // The arrival of the re-enumerated unit is only counted once notices are pumped, so before
    // this the count still reflects the original open.
    rig.usb.PumpNotices();
    EXPECT_EQ(rig.removals, 1);
    EXPECT_EQ(rig.arrivals, 2);
    EXPECT_EQ(rig.usb.DeviceName(), sim::kAcquisitionName);
}

// 130 bytes at 0x0100 give five writes: an opening bracket, pieces at 0x0100 (64), 0x0140 (64) and
// 0x0180 (130 - 128 = 2), and a closing bracket.
TEST(FirmwareDownload, ChunkRuleSplitsASegmentOf130Bytes) {
    UnitRig rig;
    std::vector<std::uint8_t> bytes(130, 0x5A);
    test::writeFile(rig.dir / "small.hex", sim::WriteHex({{0x0100, bytes}}));
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file("small.hex")));
    const auto w = writes(rig.unit);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[1].value, 0x0100);
    EXPECT_EQ(w[1].length, 64u);
    EXPECT_EQ(w[2].value, 0x0140);
    EXPECT_EQ(w[3].value, 0x0180);
    EXPECT_EQ(w[3].length, 2u);
    // Not the unit's firmware: it stays the loader.
    rig.usb.PumpNotices();
    EXPECT_EQ(rig.usb.DeviceName(), "ZorvUSBLdr");
}

// Both failures must be detected before anything is sent: the request log stays empty and the
// firmware never runs; the damaged file is a single record line cut short.
TEST(FirmwareDownload, MissingOrDamagedFileLeavesTheLoaderUntouched) {
    UnitRig rig;
    test::writeFile(rig.dir / "bad.hex", ":10000000\r\n");
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    EXPECT_FALSE(rig.usb.DownloadFirmware(rig.file("absent.hex")));
    EXPECT_EQ(rig.usb.DownloadStatus, "Can't open hex file: " + rig.file("absent.hex") + ".");
    EXPECT_FALSE(rig.usb.DownloadFirmware(rig.file("bad.hex")));
    EXPECT_EQ(rig.usb.DownloadStatus, kHexBadRecord);
    EXPECT_TRUE(rig.unit.requestLog().empty());
    EXPECT_FALSE(rig.unit.firmwareRunning());
}

TEST(DspDownload, BothProgramsReachTheirDspsAndStartThem) {
    // A fresh rig per mode, so the second bring-up starts from a unit that never saw the first.
    for (bool mode128 : {false, true}) {
        UnitRig rig;
        ASSERT_TRUE(rig.bringUp(mode128)) << mode128;
        EXPECT_EQ(rig.unit.mode128(), mode128);
        EXPECT_TRUE(rig.unit.protocolErrors().empty());
    }
}

TEST(DspDownload, DamagedOrMissingFileSendsNothingAndSaysWhy) {
    UnitRig rig;
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
    rig.usb.PumpNotices();
    rig.firmwareReady();
    rig.unit.clearLog();
    std::string full = test::readFile(rig.dir / sim::kMasterV1File);
    // The first 3000 bytes of a valid master program stop mid-stream, which the host's own split
    // rejects before sending.
    test::writeFile(rig.dir / "cut.ldr", full.substr(0, 3000));
    std::string status;
    EXPECT_FALSE(DownloadDspProgram(rig.usb, rig.file("cut.ldr"), kMasterDsp, status));
    EXPECT_EQ(status, "DSP ldr file is damaged: " + rig.file("cut.ldr") + ".");
    EXPECT_FALSE(DownloadDspProgram(rig.usb, rig.file("none.ldr"), kMasterDsp, status));
    EXPECT_EQ(status.rfind("Can't open DSP ldr file: " + rig.file("none.ldr") + ", error code = ", 0), 0u);
    EXPECT_TRUE(rig.unit.requestLog().empty());

    // A file that passes the host's checks but is not a DSP program is refused by the unit.
    std::string other = full;
    // Offset 20 lies inside the 1536-byte kernel, which the host passes on as one opaque piece, so
    // this file passes the host's checks and only the unit can tell it is damaged.
    other[20] = static_cast<char>(other[20] ^ 1);
    test::writeFile(rig.dir / "other.ldr", other);
    EXPECT_TRUE(DownloadDspProgram(rig.usb, rig.file("other.ldr"), kMasterDsp, status));
    // The slave download succeeds on its own, so the later refusal to start comes from the damaged
    // master alone.
    EXPECT_TRUE(DownloadDspProgram(rig.usb, rig.file(sim::kSlaveV1File), kSlaveDsp, status));
    EXPECT_EQ(status, "DSP download successful.");
    rig.usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
    EXPECT_FALSE(rig.unit.dspsStarted());
    // The unit names the request that brought the damaged program, and the start without it.
    rig.protocolErrorsExpected = true;
    const auto errors = rig.unit.protocolErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("damaged master DSP program (OUT request 0xB4 value 255", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("DSPs started without both programs (OUT request 0xB7", 0), 0u) << errors[1];
}

// The stream must be a select of the target DSP, then command requests of at most 4096 bytes whose
// data joined is exactly the file, then a release; the first command carries the 1536-byte kernel
// alone.
TEST(DspDownload, StreamIsSelectKernelBlocksTailRelease) {
    UnitRig rig;
    ASSERT_TRUE(rig.usb.OpenDevice(UnitVendorId, UnitProductId));
    ASSERT_TRUE(rig.usb.DownloadFirmware(rig.file(sim::kFirmwareFile)));
    rig.usb.PumpNotices();
    rig.firmwareReady();
    rig.unit.clearLog();
    std::string status;
    ASSERT_TRUE(DownloadDspProgram(rig.usb, rig.file(sim::kSlaveV1File), kSlaveDsp, status));
    const auto log = rig.unit.requestLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front().request, kReqSelectTarget);
    EXPECT_EQ(log.front().value, kSlaveDsp);
    EXPECT_EQ(log.back().request, kReqSelectTarget);
    EXPECT_EQ(log.back().value, kTargetRelease);
    std::string sent;
    for (std::size_t i = 1; i + 1 < log.size(); ++i) {
        EXPECT_EQ(log[i].request, kReqCommand);
        EXPECT_LE(log[i].data.size(), 4096u);
        sent.append(log[i].data.begin(), log[i].data.end());
    }
    EXPECT_EQ(log[1].data.size(), 1536u);
    EXPECT_EQ(sent, test::readFile(rig.dir / sim::kSlaveV1File));
}

TEST(SimulatedUnit, AClockDividerThatDoesNotMatchTheClockIsAProtocolError) {
    UnitRig rig;
    ASSERT_TRUE(rig.bringUp());
    // The master's divider is checked first to show a matching value raises no error, so the one
    // error below comes only from the slave's write.
    rig.regs.SetRegister(kTargetMaster, reg::ClockDivider, 0);  // right for the full unit's 48 kHz
    EXPECT_TRUE(rig.unit.protocolErrors().empty());
    rig.regs.SetRegister(kTargetSlave, reg::ClockDivider, 7);  // the 6 kHz divider
    rig.protocolErrorsExpected = true;
    const auto errors = rig.unit.protocolErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("clock divider 7 does not match the unit's clock (0 expected) (OUT request 0xB5", 0), 0u)
        << errors[0];
}

}  // namespace
}  // namespace zorv
