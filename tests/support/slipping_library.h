#pragma once
// The wire between the host and the simulated unit, able to lose a request: a test names
// the OUT requests to drop and the host goes on as if they had been sent, as a host that
// forgot them would. Everything else passes through unchanged.

#include "hardware/usb_library.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zorv::test {

struct WireRequest {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::vector<std::uint8_t> data;
    // The data as a command word (0 unless four bytes).
    std::uint32_t word() const {
        if (data.size() != 4) return 0;
        return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
               std::uint32_t{data[3]} << 24;
    }
};

class SlippingLibrary final : public UsbLibrary {
public:
    explicit SlippingLibrary(UsbLibrary& unit) : unit_(unit) {}

    // True for a request the host should lose; rewrite may change one before it goes (a
    // host that sent the wrong value). Main-thread tests only.
    std::function<bool(const WireRequest&)> drop;
    std::function<void(WireRequest&)> rewrite;
    int dropped = 0;

    void registerNotify(std::function<void(const DeviceChange&)> post) override { unit_.registerNotify(std::move(post)); }
    void setIds(std::uint32_t vid, std::uint32_t pid) override { unit_.setIds(vid, pid); }
    void closeDevice() override { unit_.closeDevice(); }
    std::uintptr_t notifyHandle() override { return unit_.notifyHandle(); }
    bool open() override { return unit_.open(); }
    void setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) override {
        if (!slipping()) return unit_.setupRequest(request, value, index);
        pending_ = {request, value, index};
    }
    bool writeData(const std::uint8_t* buf, std::uint32_t& len) override {
        if (!slipping()) return unit_.writeData(buf, len);
        WireRequest r{pending_.request, pending_.value, {}};
        if (buf && len) r.data.assign(buf, buf + len);
        if (drop && drop(r)) {
            ++dropped;
            return true;
        }
        if (rewrite) rewrite(r);
        unit_.setupRequest(r.request, r.value, pending_.index);
        std::uint32_t n = static_cast<std::uint32_t>(r.data.size());
        const bool ok = unit_.writeData(r.data.empty() ? nullptr : r.data.data(), n);
        len = n;
        return ok;
    }
    bool readData(std::uint8_t* buf, std::uint32_t& len) override {
        if (slipping()) unit_.setupRequest(pending_.request, pending_.value, pending_.index);
        return unit_.readData(buf, len);
    }
    void prepareStream(int arg) override { unit_.prepareStream(arg); }
    void resetStream() override { unit_.resetStream(); }
    bool startStream(const StreamStart& start) override { return unit_.startStream(start); }
    void stopStream() override { unit_.stopStream(); }
    int streamState(StreamCounters& counters) override { return unit_.streamState(counters); }
    void release() override { unit_.release(); }
    std::u16string getName() override { return unit_.getName(); }
    bool bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t timeoutMs) override {
        return unit_.bulkRead(buf, len, timeoutMs);
    }
    DriverGuid driverGuid() override { return unit_.driverGuid(); }

private:
    bool slipping() const { return drop || rewrite; }
    UsbLibrary& unit_;
    struct {
        std::uint8_t request = 0;
        std::uint16_t value = 0, index = 0;
    } pending_;
};

}  // namespace zorv::test
