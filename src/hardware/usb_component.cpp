/*
 * Wraps the USB library for the rest of the program. Library notices are queued from the library's
 * thread and handled later on the main thread by PumpNotices. Each control request, the device
 * name and the stream calls take one recursive control lock, which Transaction can hold across
 * several calls. Bulk reads do not take that lock.
 */
#include "hardware/usb_component.h"

#include <chrono>
#include <exception>
#include <thread>

namespace zorv {

namespace {

// Surrogate pairs become one code point, and lone surrogates become U+FFFD. For example, 0xD83D
// 0xDE00 gives 0x1F600, encoded as F0 9F 98 80.
std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(s[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

TComponentUSB::TComponentUSB(UsbLibrary& library) : lib_(library) {
    // The callback runs on the library's thread. OnNoticeQueued is called after the queue lock is
    // dropped, so it may call back into PumpNotices' lock without deadlock.
    lib_.registerNotify([this](const zorv::DeviceChange& notice) {
        {
            std::lock_guard lock(noticeMutex_);
            notices_.push_back(notice);
        }
        if (OnNoticeQueued) OnNoticeQueued();
    });
}

TComponentUSB::~TComponentUSB() {
    StreamCounters counters;
    // State 1 means a stream is running. The wait is bounded at 200 × 10 ms, about two seconds.
    if (lib_.streamState(counters) == 1) {
        lib_.stopStream();
        // The ring belongs to the caller; wait for the worker so it stops writing.
        for (int i = 0; i < 200 && lib_.streamState(counters) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unregistering before release keeps a late notice from reaching a destroyed component.
    lib_.registerNotify({});
    lib_.release();
}

bool TComponentUSB::OpenDevice(std::uint32_t AVID, std::uint32_t APID) {
    // A stale arrival flag would make the next notice open the unit a second time.
    bArrival = false;
    VID = AVID;
    PID = APID;
    lib_.setIds(VID, PID);
    if (!lib_.open()) return false;
    // The arrival handler runs here too when the unit is already plugged in; a failure in
    // it is reported the same way as one after a notice.
    guarded([this] {
        if (OnUSBArrival) OnUSBArrival();
    });
    return true;
}

// Exceptions never leave the device-change path. Without an OnHandlerError they are dropped
// silently.
void TComponentUSB::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        if (OnHandlerError) OnHandlerError(e.what());
    } catch (...) {
        if (OnHandlerError) OnHandlerError("unknown error in the device-change handler");
    }
}

void TComponentUSB::PumpNotices() {
    // Each notice is popped under the lock but handled outside it, so the library thread can keep
    // queueing while handlers run.
    for (;;) {
        zorv::DeviceChange notice;
        {
            std::lock_guard lock(noticeMutex_);
            if (notices_.empty()) break;
            notice = notices_.front();
            notices_.pop_front();
        }
        DeviceChange(notice);
    }
    // A backend that sends the arrival alone: with nothing after it, now is the moment.
    if (bArrival) DeviceChange({zorv::DeviceChange::kNodesChanged, 0, 0});
}

void TComponentUSB::DeviceChange(const zorv::DeviceChange& notice) {
    guarded([&] { handleDeviceChange(notice); });
}

void TComponentUSB::handleDeviceChange(const zorv::DeviceChange& notice) {
    // The arrival notice comes before the device can be opened; the notice that follows
    // it (normally "nodes changed") is the moment to open.
    // The flag is consumed before the arrival handler runs, so a handler that fails does
    // not make the next notice open the unit again.
    const bool armed = bArrival;
    // Trace: an arrival sets the flag and opens nothing. The next notice sees armed true, clears
    // the flag unless it is itself an arrival, and opens the unit.
    bArrival = notice.event == zorv::DeviceChange::kArrival;
    if (armed) {
        lib_.setIds(VID, PID);
        if (lib_.open() && OnUSBArrival) OnUSBArrival();
    }
    // Only removal of the handle the library registered for notices closes the device. Other
    // removals are ignored.
    if (notice.event == zorv::DeviceChange::kRemoveComplete &&
        notice.deviceType == zorv::DeviceChange::kTypeHandle && notice.handle == lib_.notifyHandle()) {
        lib_.closeDevice();
        if (OnUSBRemove) OnUSBRemove();
    }
}

std::string TComponentUSB::DeviceName() {
    std::lock_guard lock(controlMutex_);
    return toUtf8(lib_.getName());
}

DriverGuid TComponentUSB::DriverGUID() { return lib_.driverGuid(); }

bool TComponentUSB::VendorWrite(std::uint8_t reqcode, std::uint16_t value, std::uint16_t indx,
                                const std::uint8_t* buf, std::uint32_t len) {
    std::lock_guard lock(controlMutex_);
    lib_.setupRequest(reqcode, value, indx);
    std::uint32_t n = len;
    // With len 0 no buffer is passed. Success needs the library's acceptance and every byte
    // written.
    return lib_.writeData(len ? buf : nullptr, n) && n == len;
}

std::uint32_t TComponentUSB::VendorRead(std::uint8_t reqcode, std::uint16_t value, std::uint16_t indx,
                                        std::uint8_t* buf, std::uint32_t len) {
    // Zeroing before the request means a short or failed read leaves no stale bytes.
    for (std::uint32_t i = 0; i < len; ++i) buf[i] = 0;
    std::lock_guard lock(controlMutex_);
    lib_.setupRequest(reqcode, value, indx);
    std::uint32_t n = len;
    if (!lib_.readData(buf, n)) return 0;
    // A count above len from the library is clamped to len.
    return n <= len ? n : len;
}

std::uint32_t TComponentUSB::BulkInRead(std::uint8_t* buf, std::uint32_t len) {
    std::uint32_t n = len;
    // This read takes no control lock, so it can wait its full time-out while control requests go
    // on.
    if (!lib_.bulkRead(buf, n, 1000)) return 0;
    return n <= len ? n : len;
}

bool TComponentUSB::StartStreaming(AutoResetEvent& listenevent, std::uint32_t bufsize, std::uint8_t* userbuffer,
                                   StreamProgress& progress, int usbPackets) {
    std::lock_guard lock(controlMutex_);
    // The stream is prepared and reset before each start. Four transfers stay queued, each with a
    // 1500 ms time-out.
    lib_.prepareStream(0);
    lib_.resetStream();
    StreamStart start;
    start.queuedTransfers = 4;
    start.timeoutMs = 1500;
    start.packetsPerBlock = usbPackets;
    start.listenEvent = &listenevent;
    start.bufsize = bufsize;
    start.userbuffer = userbuffer;
    start.progress = &progress;
    return lib_.startStream(start);
}

void TComponentUSB::StopStreaming() {
    std::lock_guard lock(controlMutex_);
    lib_.stopStream();
}

int TComponentUSB::CurrentRunningState(StreamCounters& counters) {
    std::lock_guard lock(controlMutex_);
    return lib_.streamState(counters);
}

}  // namespace zorv
