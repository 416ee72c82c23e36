#pragma once
// The real unit through libusb-1.0: the library interface over the system's USB stack.
// Thin on purpose: it finds the unit by its identities, carries control requests and
// bulk reads, turns hotplug events into the notices the component expects, and hands the
// bytes of its bulk transfers to the StreamPublisher, the same ring writer the simulated
// unit uses. Everything above the transfers is code the simulated unit exercises.
//
// Threads: the component serialises control requests (any thread). Hotplug notices and
// finished transfers are handled on the library's own event thread; notices go to the
// function given to registerNotify, which forwards them to the main thread.

#include "hardware/stream_publisher.h"
#include "hardware/usb_library.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace zorv {

// The udev rule the package installs so that members of the group may open the unit.
inline constexpr const char* kUdevRuleName = "60-zorvusb.rules";
inline constexpr const char* kUnitGroup = "plugdev";

// What the user is told when a unit is on the bus but the system refuses to open it.
std::string UsbAccessDeniedText(int bus, int address);

class LibusbLibrary final : public UsbLibrary {
public:
    // Starts libusb and its event thread. Without USB (no libusb context, no /dev/bus/usb)
    // the library finds no unit and says why in problem().
    LibusbLibrary();
    ~LibusbLibrary() override;
    LibusbLibrary(const LibusbLibrary&) = delete;
    LibusbLibrary& operator=(const LibusbLibrary&) = delete;

    // Whether a device with the identities last set (UnitVendorId/UnitProductId before
    // setIds) is on the bus, opened or not. Main thread.
    bool unitPresent();
    // Why the last open failed while a unit was there (permissions, in use), or why USB
    // cannot be used at all; empty when there is nothing to say. Any thread.
    std::string problem() const;
    // Whether hotplug notices will come (false on systems without hotplug support).
    bool hotplugRegistered() const { return hotplug_; }

    void registerNotify(std::function<void(const DeviceChange&)> post) override;
    void setIds(std::uint32_t vid, std::uint32_t pid) override;
    void closeDevice() override;
    std::uintptr_t notifyHandle() override;
    bool open() override;
    void setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) override;
    bool writeData(const std::uint8_t* buf, std::uint32_t& len) override;
    void prepareStream(int arg) override;
    void resetStream() override;
    bool startStream(const StreamStart& start) override;
    void stopStream() override;
    int streamState(StreamCounters& counters) override;
    void release() override;
    std::u16string getName() override;
    bool readData(std::uint8_t* buf, std::uint32_t& len) override;
    bool bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t timeoutMs) override;
    DriverGuid driverGuid() override { return {}; }

private:
    friend struct LibusbCallbacks;
    void onHotplug(libusb_device* dev, bool arrived);
    void onTransfer(libusb_transfer* t);
    void post(const DeviceChange& change);
    void setProblem(std::string text);
    bool matches(libusb_device* dev) const;
    void freeTransfers();  // only once none is in flight
    void stopEvents();

    libusb_context* ctx_ = nullptr;
    std::thread events_;
    std::atomic<bool> quit_{false};
    bool hotplug_ = false;
    int hotplugHandle_ = 0;
    bool released_ = false;

    std::atomic<std::uint32_t> vid_{UnitVendorId}, pid_{UnitProductId};
    mutable std::mutex mutex_;  // post_, problem_
    std::function<void(const DeviceChange&)> post_;
    std::string problem_;

    libusb_device_handle* handle_ = nullptr;
    std::atomic<libusb_device*> opened_{nullptr};  // the opened unit, as hotplug names it
    std::uint8_t bulkIn_ = 0;
    std::u16string name_;
    std::uint8_t request_ = 0;
    std::uint16_t value_ = 0, index_ = 0;

    StreamPublisher publisher_;
    std::vector<libusb_transfer*> transfers_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<std::int32_t> failures_{0};
};

}  // namespace zorv
