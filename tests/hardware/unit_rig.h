#pragma once
// A simulated unit behind the device component and the command layer, with the unit's
// images in a scratch folder, for tests that need the whole host path.

#include "hardware/block_ring.h"
#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/slot_routing.h"
#include "hardware/unit_requests.h"
#include "hardware/usb_component.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

// The unit by itself: no headstage gain before its amplifiers, so what a test programs (or
// the gain it starts with) is the whole gain.
inline sim::SimConfig steppedConfig() {
    sim::SimConfig c;
    c.clock = sim::ClockMode::Stepped;
    c.signal.headstageGain = 1;
    return c;
}

// A quiet unit (no units, noise or LFP) with a tone on some electrodes.
inline sim::SimConfig quietToneConfig(double hz, double uv, std::vector<int> electrodes) {
    sim::SimConfig cfg = steppedConfig();
    cfg.signal.unitsPerTetrode = 0;
    cfg.signal.noiseUv = 0;
    cfg.signal.thetaUv = 0;
    cfg.signal.toneHz = hz;
    cfg.signal.toneUv = uv;
    cfg.signal.toneElectrodes = std::move(electrodes);
    return cfg;
}

struct UnitRig {
    explicit UnitRig(const sim::SimConfig& config = steppedConfig()) : unit(config) {
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir.path(), why)) << why;
        usb.OnUSBArrival = [this] { ++arrivals; };
        usb.OnUSBRemove = [this] { ++removals; };
    }

    ~UnitRig() {
        if (!protocolErrorsExpected)
            for (const auto& e : unit.protocolErrors()) ADD_FAILURE() << "protocol error: " << e;
    }

    std::string file(const char* name) const { return (dir / name).string(); }

    // Loader -> firmware -> re-arrival -> the firmware-ready requests -> both DSP programs
    // -> DSPs started -> the slot routing and its closing word, as the arrival sends them.
    bool bringUp(bool mode128 = false) {
        if (!usb.OpenDevice(UnitVendorId, UnitProductId)) return false;
        if (!usb.DownloadFirmware(file(sim::kFirmwareFile))) return false;
        usb.PumpNotices();
        if (usb.DeviceName() != sim::kAcquisitionName) return false;
        firmwareReady();
        std::string status;
        if (!DownloadDspProgram(usb, file(mode128 ? sim::kMasterV2File : sim::kMasterV1File), kMasterDsp, status))
            return false;
        if (!DownloadDspProgram(usb, file(mode128 ? sim::kSlaveV2File : sim::kSlaveV1File), kSlaveDsp, status))
            return false;
        usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
        SendSlotRouting(regs, mode128, mode128 ? 2 : regs.ReadBoardByte() >> 5);
        connected.store(true);
        return unit.dspsStarted();
    }

    // The preamplifier probe on channel 4 (64 channels: slot 16, local 0, position 36) as the
    // bring-up makes it, by hand: the channel's selectors set to nothing (grounded on a
    // free-referencing preamplifier; a switch matrix reads these bytes otherwise), gain
    // 100,000, the highpass, the trigger register naming it, 1000 ms to settle, then the
    // reading over 10 ms. `skip` leaves one step out: "ground", "gain", "filter" (the channel
    // runs unfiltered instead), "trigger", "settle", "start" or "window".
    std::uint32_t probe(const std::string& skip = "") {
        if (skip != "ground")
            for (int b : {0xD0, 0x00, 0xC0, 0xFF, 0xD0, 0x00, 0xC1, 0xFF}) regs.WriteUnitPort(48, static_cast<std::uint8_t>(b));
        if (skip != "gain") regs.SetRegister(16, reg::Gain, GainValue(0, 100000));
        regs.SetRegister(16, reg::Filter, FilterValue(0, 0, skip == "filter" ? 0 : 2));
        if (skip != "trigger") regs.SetRegister(kTargetMaster, reg::TriggerChannel, TriggerChannelValue(36));
        if (skip != "settle") unit.elapse(std::chrono::milliseconds(1000));
        if (skip != "start") regs.SetRegister(kTargetMaster, reg::RoutingD, 0);
        if (skip != "window") unit.elapse(std::chrono::milliseconds(10));
        return regs.QueryCommand(kTargetMaster, SetRegister(reg::RoutingE, 0));
    }

    // The two requests the acquisition firmware takes first.
    void firmwareReady() {
        usb.VendorWrite(kReqFirmwareReady, 0, 0, nullptr, 0);
        usb.VendorWrite(kReqFirmwareReady, 0xC2, 0, nullptr, 0);
    }

    // Switches the unit to the packet stream and starts streaming into ring.
    bool startStream(int packetsPerBlock, int ringBlocks) {
        regs.SetRegister(kTargetMaster, reg::StreamFormat, 1);
        regs.SetRegister(kTargetMaster, reg::Streaming, 1);
        blockBytes = static_cast<std::uint32_t>(packetsPerBlock) * kRawPacketBytes;
        ring.assign(static_cast<std::size_t>(blockBytes) * static_cast<std::size_t>(ringBlocks), 0);
        reader = std::make_unique<BlockRingReader>(ring.data(), static_cast<std::uint32_t>(ring.size()), blockBytes, progress);
        return usb.StartStreaming(listenEvent, static_cast<std::uint32_t>(ring.size()), ring.data(), progress, packetsPerBlock);
    }

    // Stepped clock: the next `blocks` blocks of the stream, back to back.
    std::vector<std::uint8_t> collect(int blocks) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(blocks) * blockBytes);
        for (int i = 0; i < blocks; ++i) {
            EXPECT_EQ(unit.step(1), 1);
            EXPECT_TRUE(reader->next(out.data() + static_cast<std::size_t>(i) * blockBytes));
        }
        return out;
    }

    bool stopStream() {
        usb.StopStreaming();
        StreamCounters counters;
        for (int i = 0; i < 300; ++i) {
            if (usb.CurrentRunningState(counters) != 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    bool protocolErrorsExpected = false;  // a test that makes the host slip on purpose
    TempDir dir;
    sim::SimUnit unit;
    TComponentUSB usb{unit};
    std::atomic<bool> connected{false};
    UnitRegisters regs{usb, connected};
    int arrivals = 0;
    int removals = 0;
    std::vector<std::uint8_t> ring;
    std::uint32_t blockBytes = 0;
    StreamProgress progress;
    AutoResetEvent listenEvent;
    std::unique_ptr<BlockRingReader> reader;
};

// Little-endian fields of a packet, read from the wire layout.
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t packetCounter(const std::uint8_t* packet) { return le32(packet + 4); }

}  // namespace zorv::test
