#pragma once
// The operations the program needs from the library that talks to the acquisition unit.
// One implementation is the simulated unit; a real-unit backend implements the same
// interface, so nothing above this folder knows which one runs.

#include "hardware/auto_reset_event.h"
#include "packets/packet_size.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zorv {

// The identifiers the unit is opened with. Placeholders until a real unit is at hand;
// the simulated unit answers to them.
inline constexpr std::uint32_t UnitVendorId = 0x5A4F;
inline constexpr std::uint32_t UnitProductId = 0x5253;

// A device-change notice as the library reports it. Codes and device types follow the
// notices the program's arrival and removal rules were written for.
struct DeviceChange {
    static constexpr std::uint32_t kNodesChanged = 0x0007;
    static constexpr std::uint32_t kArrival = 0x8000;
    static constexpr std::uint32_t kRemoveComplete = 0x8004;
    static constexpr std::uint32_t kCustomEvent = 0x8006;
    static constexpr std::uint32_t kTypeInterface = 5;
    static constexpr std::uint32_t kTypeHandle = 6;

    std::uint32_t event = kNodesChanged;
    std::uint32_t deviceType = 0;  // 0 when the notice carries no device header
    std::uintptr_t handle = 0;     // for handle-type notices: the device handle named
};

// Where the library leaves its streaming progress. The caller owns it and keeps it alive
// until the library reports that streaming has stopped.
struct StreamProgress {
    std::atomic<std::uint8_t*> curbufptr{nullptr};
    std::atomic<std::uint8_t*> nextbufptr{nullptr};  // start of the block written next
    std::atomic<std::uint64_t> completedBlocks{0};   // blocks completed since StartStream
};

struct StreamStart {
    int queuedTransfers = 4;     // passed unchanged on every start
    int timeoutMs = 1500;
    int packetsPerBlock = 100;   // USBpackets: 1..100
    AutoResetEvent* listenEvent = nullptr;
    std::uint32_t bufsize = 0;   // a whole number of blocks
    std::uint8_t* userbuffer = nullptr;
    StreamProgress* progress = nullptr;
};

struct StreamCounters {
    std::int32_t successes = 0;
    std::int32_t failures = 0;
    std::int64_t bytesXferred = 0;
    std::uint32_t rate = 0;
    std::uint8_t* curbuf = nullptr;
    std::uint8_t* nextbuf = nullptr;
};

using DriverGuid = std::array<std::uint8_t, 16>;

// Streaming contract:
//  1. The library fills userbuffer with whole blocks of packetsPerBlock * 432 bytes in
//     stream order, from the ring's start, wrapping after the last whole block.
//  2. After each completed block it stores nextbufptr (release), then increments
//     completedBlocks (release), then sets listenEvent.
//  3. It never waits for a consumer. A consumer reads behind nextbufptr; one that falls a
//     whole ring behind sees it in completedBlocks and must skip to live data.
//  4. After stopStream the library finishes its transfers; streamState returns a value
//     other than 1 once it has stopped, after which the ring may be freed.
//
// Notices a backend delivers: kArrival (kTypeInterface) when a unit appears, which may be
// followed by other notices (kNodesChanged) once the unit can be opened; kRemoveComplete
// with kTypeHandle and the handle of the opened unit when it goes. Nothing more is
// required: the component opens the unit at the first notice after an arrival, or, when
// an arrival is the last notice queued, once the queue has been handled.
//
// Threads: control requests may come from any thread but the caller serialises them
// (TComponentUSB does). Notices are handed to the function given to registerNotify on
// the library's own thread; the receiver must forward them to the main thread.
class UsbLibrary {
public:
    virtual ~UsbLibrary() = default;

    virtual void registerNotify(std::function<void(const DeviceChange&)> post) = 0;  // 3
    virtual void setIds(std::uint32_t vid, std::uint32_t pid) = 0;                    // 4
    virtual void closeDevice() = 0;                                                   // 5
    virtual std::uintptr_t notifyHandle() = 0;                                        // 6
    virtual bool open() = 0;                                                          // 7
    virtual void setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) = 0;  // 8
    // 9: the prepared request with an OUT data stage; len returns the bytes taken.
    virtual bool writeData(const std::uint8_t* buf, std::uint32_t& len) = 0;
    virtual void prepareStream(int arg) = 0;  // 10
    virtual void resetStream() = 0;           // 11
    // 13: false when the arguments break the contract (nothing is started then).
    virtual bool startStream(const StreamStart& start) = 0;
    virtual void stopStream() = 0;                        // 14
    virtual int streamState(StreamCounters& counters) = 0;  // 15: 1 while streaming runs
    virtual void release() = 0;                           // 16
    virtual std::u16string getName() = 0;                 // 17
    // 18: the prepared request with an IN data stage of up to len bytes; len returns the
    // bytes received.
    virtual bool readData(std::uint8_t* buf, std::uint32_t& len) = 0;
    virtual bool bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t timeoutMs) = 0;  // 19
    virtual DriverGuid driverGuid() = 0;  // 20
};

}  // namespace zorv
