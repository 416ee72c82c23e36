/*
 * Serves as the library when the program runs with no unit: registration and setup calls do
 * nothing, open always fails, and streams never start.
 */
#pragma once
// The library when the program runs without a unit: nothing is ever there.

#include "hardware/usb_library.h"

namespace zorv {

class NoUnitLibrary : public UsbLibrary {
public:
    void registerNotify(std::function<void(const DeviceChange&)>) override {}
    void setIds(std::uint32_t, std::uint32_t) override {}
    void closeDevice() override {}
    std::uintptr_t notifyHandle() override { return 0; }
    bool open() override { return false; }
    void setupRequest(std::uint8_t, std::uint16_t, std::uint16_t) override {}
    // Transfers report failure with len set to 0, so callers that read len see no bytes moved.
    bool writeData(const std::uint8_t*, std::uint32_t& len) override {
        len = 0;
        return false;
    }
    void prepareStream(int) override {}
    void resetStream() override {}
    bool startStream(const StreamStart&) override { return false; }
    void stopStream() override {}
    // 0 reports no stream running; the counters are left as the caller passed them.
    int streamState(StreamCounters&) override { return 0; }
    void release() override {}
    std::u16string getName() override { return {}; }
    bool readData(std::uint8_t*, std::uint32_t& len) override {
        len = 0;
        return false;
    }
    bool bulkRead(std::uint8_t*, std::uint32_t& len, std::uint32_t) override {
        len = 0;
        return false;
    }
    DriverGuid driverGuid() override { return {}; }
};

}  // namespace zorv
