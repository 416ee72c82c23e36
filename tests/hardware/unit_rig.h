#pragma once
// A simulated unit behind the device component and the command layer, with the unit's
// images in a scratch folder, for tests that need the whole host path.

#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/unit_requests.h"
#include "hardware/usb_component.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorv::test {

inline sim::SimConfig steppedConfig() {
    sim::SimConfig c;
    c.clock = sim::ClockMode::Stepped;
    return c;
}

struct UnitRig {
    explicit UnitRig(const sim::SimConfig& config = steppedConfig()) : unit(config) {
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir.path(), why)) << why;
        usb.OnUSBArrival = [this] { ++arrivals; };
        usb.OnUSBRemove = [this] { ++removals; };
    }

    std::string file(const char* name) const { return (dir / name).string(); }

    // Loader -> firmware -> re-arrival -> both DSP programs -> DSPs started.
    bool bringUp(bool mode128 = false) {
        if (!usb.OpenDevice(UnitVendorId, UnitProductId)) return false;
        if (!usb.DownloadFirmware(file(sim::kFirmwareFile))) return false;
        usb.PumpNotices();
        if (usb.DeviceName() != sim::kAcquisitionName) return false;
        std::string status;
        if (!DownloadDspProgram(usb, file(mode128 ? sim::kMasterV2File : sim::kMasterV1File), kMasterDsp, status))
            return false;
        if (!DownloadDspProgram(usb, file(mode128 ? sim::kSlaveV2File : sim::kSlaveV1File), kSlaveDsp, status))
            return false;
        usb.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
        connected.store(true);
        return unit.dspsStarted();
    }

    TempDir dir;
    sim::SimUnit unit;
    TComponentUSB usb{unit};
    std::atomic<bool> connected{false};
    UnitRegisters regs{usb, connected};
    int arrivals = 0;
    int removals = 0;
};

}  // namespace zorv::test
