#pragma once
// The program's one gateway to the acquisition unit: opening it, arrival and removal,
// vendor control requests, the bulk pipe and the packet stream. Every control request
// holds one lock for its whole transfer, and a Transaction holds it across a sequence
// (select a target, send words, release), so requests from the main, script and
// acquisition threads never interleave on the wire.

#include "hardware/usb_library.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace zorv {

class TComponentUSB {
public:
    // Main thread. The library must outlive the component.
    explicit TComponentUSB(UsbLibrary& library);
    // Main thread. Stops a stream still running (bounded wait), then releases the
    // library exactly once.
    ~TComponentUSB();
    TComponentUSB(const TComponentUSB&) = delete;
    TComponentUSB& operator=(const TComponentUSB&) = delete;

    // Main thread. Called after the unit has been opened following an arrival, and after
    // it has gone away.
    std::function<void()> OnUSBArrival;
    std::function<void()> OnUSBRemove;
    // Main thread. Receives the text of an error raised inside the device-change handler;
    // the handler itself keeps working.
    std::function<void(const std::string&)> OnHandlerError;
    // Called on the library's thread when a notice has been queued, so that the owner can
    // arrange a call of PumpNotices on the main thread (the GUI queues one; headless owners
    // poll). Set it before OpenDevice and leave it alone afterwards.
    std::function<void()> OnNoticeQueued;

    // Main thread. True when the unit was present and opened (OnUSBArrival has run).
    bool OpenDevice(std::uint32_t AVID, std::uint32_t APID);
    // Main thread. Runs the device-change handler for every queued notice, in order.
    void PumpNotices();
    // Main thread. The device-change handler for one notice (arrival is acted upon at
    // the next notice, removal of the opened device closes it).
    void DeviceChange(const zorv::DeviceChange& notice);

    // Any thread. The name the unit's current firmware reports (UTF-8).
    std::string DeviceName();
    DriverGuid DriverGUID();

    // Any thread. Control request with an OUT data stage of len bytes (len may be 0).
    // False when the library refused it; callers of the unit's commands may ignore it.
    bool VendorWrite(std::uint8_t reqcode, std::uint16_t value, std::uint16_t indx,
                     const std::uint8_t* buf, std::uint32_t len);
    // Any thread. Control request with an IN data stage of up to len bytes. The buffer is
    // cleared first; returns the number of bytes received.
    std::uint32_t VendorRead(std::uint8_t reqcode, std::uint16_t value, std::uint16_t indx,
                             std::uint8_t* buf, std::uint32_t len);
    // Any thread. Reads up to len bytes from the bulk IN pipe (1000 ms time-out); returns
    // the bytes read.
    std::uint32_t BulkInRead(std::uint8_t* buf, std::uint32_t len);

    // Holds the control lock across several requests. Any thread; do not hold one while
    // waiting for another thread that sends requests.
    class Transaction {
    public:
        explicit Transaction(TComponentUSB& usb) : lock_(usb.controlMutex_) {}
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    // Main thread. Starts the packet stream into the caller's ring (see UsbLibrary for the
    // contract). False when the library refused the arguments.
    bool StartStreaming(AutoResetEvent& listenevent, std::uint32_t bufsize, std::uint8_t* userbuffer,
                        StreamProgress& progress, int usbPackets);
    // Main thread. Asks the library to stop; returns before its worker has finished.
    void StopStreaming();
    // Any thread. 1 while streaming still runs; fills the counters.
    int CurrentRunningState(StreamCounters& counters);

    // Main thread. Loads an Intel-HEX firmware image into the unit's USB controller. On
    // failure DownloadStatus says why.
    bool DownloadFirmware(const std::string& pHexFileName);
    // Main thread. The last message of a download, kept for diagnosis.
    std::string DownloadStatus;

private:
    void handleDeviceChange(const zorv::DeviceChange& notice);
    // Runs a handler of arrival or removal; what it throws goes to OnHandlerError.
    void guarded(const std::function<void()>& handler);

    UsbLibrary& lib_;
    std::recursive_mutex controlMutex_;
    std::mutex noticeMutex_;
    std::deque<zorv::DeviceChange> notices_;
    bool bArrival = false;
    std::uint32_t VID = 0;
    std::uint32_t PID = 0;
};

}  // namespace zorv
