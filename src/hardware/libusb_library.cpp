/*
 * Drives the unit through libusb-1.0 with a context created in the constructor, a thread that
 * pumps libusb events in 100 ms waits, and a device handle opened on demand. Hotplug callbacks and
 * finished bulk transfers run on that thread and reach the library through LibusbCallbacks;
 * notices go out through post_ under mutex_. Control requests take their request, value and index
 * from setupRequest before writeData or readData. Streaming runs startStream, then onTransfer
 * resubmitting each transfer, then stopStream cancelling them. Throughout, inFlight_ counts
 * transfers still owned by libusb until streamState or closeDevice frees them.
 */
#include "hardware/libusb_library.h"

#include <libusb.h>

#include <chrono>
#include <cstdio>

namespace zorv {

namespace {

// Every control transfer gives up after one second.
constexpr unsigned kControlTimeoutMs = 1000;
constexpr int kMaxTransfers = 16;
// bmRequestType for vendor requests to the device, host to device; kVendorIn differs only in
// direction.
constexpr auto kVendorOut = static_cast<std::uint8_t>(unsigned{LIBUSB_REQUEST_TYPE_VENDOR} | unsigned{LIBUSB_RECIPIENT_DEVICE} |
                                                      unsigned{LIBUSB_ENDPOINT_OUT});
constexpr auto kVendorIn = static_cast<std::uint8_t>(unsigned{LIBUSB_REQUEST_TYPE_VENDOR} | unsigned{LIBUSB_RECIPIENT_DEVICE} |
                                                     unsigned{LIBUSB_ENDPOINT_IN});

std::string errorName(int code) { return libusb_error_name(code); }

}  // namespace

// The bus and device numbers are zero-padded to three digits, for example bus 001, device 005.
std::string UsbAccessDeniedText(int bus, int address) {
    char where[64];
    std::snprintf(where, sizeof where, "bus %03d, device %03d", bus, address);
    return std::string("The ZorvUSB unit (USB ") + where +
           ") is connected but this user may not open it. Install the udev rule " + kUdevRuleName +
           " (the zorvusb package puts it in /lib/udev/rules.d; by hand, copy it to /etc/udev/rules.d and run "
           "\"udevadm control --reload\"), add yourself to the group " + kUnitGroup +
           ", log in again, and plug the unit in again.";
}

// libusb's C callbacks, with the library as their user data.
struct LibusbCallbacks {
    static int LIBUSB_CALL hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* self) {
        static_cast<LibusbLibrary*>(self)->onHotplug(dev, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        // Returning 0 keeps the callback registered for later events.
        return 0;  // stay registered
    }
    static void LIBUSB_CALL transfer(libusb_transfer* t) { static_cast<LibusbLibrary*>(t->user_data)->onTransfer(t); }
};

// When libusb_init fails, ctx_ stays null and no event thread starts; open, unitPresent and
// registerNotify check ctx_ and find nothing.
LibusbLibrary::LibusbLibrary() {
    const int rc = libusb_init(&ctx_);
    if (rc != 0) {
        ctx_ = nullptr;
        problem_ = "USB cannot be used on this machine (" + errorName(rc) + ").";
        return;
    }
    // The 100 ms timeout bounds how long the loop takes to see quit_; hotplug and transfer
    // callbacks run inside this call.
    events_ = std::thread([this] {
        while (!quit_.load(std::memory_order_acquire)) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    });
}

LibusbLibrary::~LibusbLibrary() {
    // release closes the device and deregisters hotplug while the event thread still runs, so
    // cancelled transfers can complete; only then is the thread stopped and the context freed.
    release();
    stopEvents();
    if (ctx_) libusb_exit(ctx_);
}

void LibusbLibrary::stopEvents() {
    if (!events_.joinable()) return;
    quit_.store(true, std::memory_order_release);
    // Wakes the thread out of its wait so join does not sit out the timeout.
    libusb_interrupt_event_handler(ctx_);
    events_.join();
}

void LibusbLibrary::setProblem(std::string text) {
    std::lock_guard lock(mutex_);
    problem_ = std::move(text);
}

std::string LibusbLibrary::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

void LibusbLibrary::post(const DeviceChange& change) {
    std::lock_guard lock(mutex_);
    // Calling post_ with mutex_ held means release, which clears post_ under the same lock, waits
    // for any notice in progress.
    if (post_) post_(change);
}

bool LibusbLibrary::matches(libusb_device* dev) const {
    libusb_device_descriptor d{};
    // vid_ and pid_ are atomic because this runs both on the main thread and in hotplug callbacks.
    return libusb_get_device_descriptor(dev, &d) == 0 && d.idVendor == vid_.load() && d.idProduct == pid_.load();
}

void LibusbLibrary::registerNotify(std::function<void(const DeviceChange&)> postTo) {
    {
        std::lock_guard lock(mutex_);
        post_ = std::move(postTo);
    }
    // Nothing is registered without a context, when a callback is already registered, or without
    // hotplug support; hotplug_ then stays false.
    if (!ctx_ || hotplug_ || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
    // Every device: the identities may still change (setIds comes after), so the
    // callback filters.
    hotplug_ = libusb_hotplug_register_callback(
                   ctx_,
                   static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                   static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                   LIBUSB_HOTPLUG_MATCH_ANY, &LibusbCallbacks::hotplug, this, &hotplugHandle_) == LIBUSB_SUCCESS;
}

// An arrival is followed by a nodes-changed notice, so the component opens the unit at
// once, as it would after the system's own follow-up notice.
void LibusbLibrary::onHotplug(libusb_device* dev, bool arrived) {
    // Arrivals are filtered by identity; a departure matters only when it is the device currently
    // open.
    if (arrived) {
        if (!matches(dev)) return;
        post({DeviceChange::kArrival, DeviceChange::kTypeInterface, 0});
        post({DeviceChange::kNodesChanged, 0, 0});
    } else if (dev == opened_.load()) {
        // Set before posting so that finishing transfers are not resubmitted to a device that is
        // gone.
        stopping_.store(true);
        // The handle value equals what notifyHandle returned while this device was open.
        post({DeviceChange::kRemoveComplete, DeviceChange::kTypeHandle, reinterpret_cast<std::uintptr_t>(dev)});
    }
}

void LibusbLibrary::setIds(std::uint32_t vid, std::uint32_t pid) {
    vid_.store(vid);
    pid_.store(pid);
}

// The opened device's pointer as an integer, 0 when none is open.
std::uintptr_t LibusbLibrary::notifyHandle() { return reinterpret_cast<std::uintptr_t>(opened_.load()); }

bool LibusbLibrary::unitPresent() {
    if (!ctx_) return false;
    libusb_device** list = nullptr;
    // n is negative on failure; the loop then does nothing and the list is not freed.
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    bool found = false;
    for (ssize_t i = 0; i < n && !found; ++i) found = matches(list[i]);
    if (n >= 0) libusb_free_device_list(list, 1);
    return found;
}

bool LibusbLibrary::open() {
    if (!ctx_) return false;
    // An open handle is reused without listing devices again.
    if (handle_) return true;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) {
        setProblem("The USB devices cannot be listed (" + errorName(static_cast<int>(n)) + ").");
        return false;
    }
    libusb_device* dev = nullptr;
    // The first device with matching identities is used.
    for (ssize_t i = 0; i < n && !dev; ++i)
        if (matches(list[i])) dev = list[i];
    bool ok = false;
    if (!dev) {
        // Finding no unit clears the problem text, so problem() stays empty when nothing is
        // plugged in.
        setProblem({});
    } else if (const int rc = libusb_open(dev, &handle_); rc == LIBUSB_ERROR_ACCESS) {
        handle_ = nullptr;
        setProblem(UsbAccessDeniedText(libusb_get_bus_number(dev), libusb_get_device_address(dev)));
    } else if (rc != 0) {
        handle_ = nullptr;
        setProblem("The ZorvUSB unit cannot be opened (" + errorName(rc) + ").");
    } else {
        // Lets libusb detach a kernel driver bound to the interface so the claim can succeed, and
        // reattach it on release.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        if (const int claim = libusb_claim_interface(handle_, 0); claim != 0) {
            setProblem(claim == LIBUSB_ERROR_BUSY ? "The ZorvUSB unit is in use by another program."
                                                  : "The ZorvUSB unit cannot be claimed (" + errorName(claim) + ").");
            libusb_close(handle_);
            handle_ = nullptr;
        } else {
            // 0 means no bulk IN endpoint; bulkRead, resetStream and startStream then refuse.
            bulkIn_ = 0;
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_active_config_descriptor(dev, &config) == 0 && config->bNumInterfaces > 0 &&
                config->interface[0].num_altsetting > 0) {
                const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
                // Takes the first bulk IN endpoint of interface 0, alternate setting 0.
                for (int e = 0; e < alt.bNumEndpoints && bulkIn_ == 0; ++e) {
                    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                    if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
                        (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0)
                        bulkIn_ = ep.bEndpointAddress;
                }
            }
            if (config) libusb_free_config_descriptor(config);
            libusb_device_descriptor d{};
            unsigned char text[128] = {};
            name_.clear();
            if (libusb_get_device_descriptor(dev, &d) == 0 && d.iProduct != 0) {
                const int len = libusb_get_string_descriptor_ascii(handle_, d.iProduct, text, sizeof text);
                // ASCII bytes are widened one by one into name_; a negative len from a failed read
                // adds nothing.
                for (int i = 0; i < len; ++i) name_.push_back(static_cast<char16_t>(text[i]));
            }
            // opened_ is set only after a successful claim, so hotplug departures and notifyHandle
            // see only a fully opened device.
            opened_.store(dev);
            setProblem({});
            ok = true;
        }
    }
    // The list is freed with unreferencing; the open handle keeps its own reference to the device.
    libusb_free_device_list(list, 1);
    return ok;
}

void LibusbLibrary::closeDevice() {
    if (!handle_) return;
    // Cancels the transfers; their callbacks then arrive on the event thread and lower inFlight_.
    stopStream();
    // A removed unit cancels its transfers at once; give them the stream's time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 5 ms, for up to two seconds, until every transfer has returned.
    while (inFlight_.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Transfers still owned by libusb are not freed; freeTransfers may run only once none is in
    // flight.
    if (inFlight_.load() == 0) freeTransfers();
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    handle_ = nullptr;
    opened_.store(nullptr);
    name_.clear();
}

// Stored for the next writeData or readData, which carry no request of their own.
void LibusbLibrary::setupRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index) {
    request_ = request;
    value_ = value;
    index_ = index;
}

bool LibusbLibrary::writeData(const std::uint8_t* buf, std::uint32_t& len) {
    // wLength is 16 bits, so a longer buffer is refused with len set to 0.
    if (!handle_ || len > 0xFFFF) {
        len = 0;
        return false;
    }
    const int rc = libusb_control_transfer(handle_, kVendorOut,
                                           request_, value_, index_, const_cast<std::uint8_t*>(buf),
                                           static_cast<std::uint16_t>(len), kControlTimeoutMs);
    // On success, len becomes the count actually moved, which may be less than asked.
    len = rc < 0 ? 0 : static_cast<std::uint32_t>(rc);
    return rc >= 0;
}

bool LibusbLibrary::readData(std::uint8_t* buf, std::uint32_t& len) {
    if (!handle_ || len > 0xFFFF) {
        len = 0;
        return false;
    }
    const int rc = libusb_control_transfer(handle_, kVendorIn,
                                           request_, value_, index_, buf, static_cast<std::uint16_t>(len),
                                           kControlTimeoutMs);
    len = rc < 0 ? 0 : static_cast<std::uint32_t>(rc);
    return rc >= 0;
}

bool LibusbLibrary::bulkRead(std::uint8_t* buf, std::uint32_t& len, std::uint32_t timeoutMs) {
    int got = 0;
    const bool ok = handle_ && bulkIn_ != 0 && len <= 0x7FFFFFFF &&
                    libusb_bulk_transfer(handle_, bulkIn_, buf, static_cast<int>(len), &got, timeoutMs) == 0;
    // A timeout that still moved bytes reports them in len while returning false.
    len = ok || got > 0 ? static_cast<std::uint32_t>(got) : 0;
    return ok;
}

// Nothing to prepare here; transfers are set up in startStream.
void LibusbLibrary::prepareStream(int) {}

void LibusbLibrary::resetStream() {
    // Clears a stall on the bulk endpoint, only when no transfer is queued on it.
    if (handle_ && bulkIn_ != 0 && inFlight_.load() == 0) libusb_clear_halt(handle_, bulkIn_);
}

bool LibusbLibrary::startStream(const StreamStart& start) {
    // A stream still in flight blocks a new one; transfers left from the last stream are freed
    // first.
    if (!handle_ || bulkIn_ == 0 || inFlight_.load() > 0) return false;
    freeTransfers();
    if (!publisher_.Begin(start)) return false;
    stopping_.store(false);
    failures_.store(0);
    // The queue depth is clamped to 1..16; a failed allocation stops the loop with fewer
    // transfers.
    const int count = std::clamp(start.queuedTransfers, 1, kMaxTransfers);
    for (int i = 0; i < count; ++i) {
        libusb_transfer* t = libusb_alloc_transfer(0);
        if (!t) break;
        // Each transfer points at its own buffer; when buffers_ grows, moving the inner vectors
        // keeps their storage, so the pointers stay valid.
        buffers_.emplace_back(publisher_.blockBytes());
        transfers_.push_back(t);
        libusb_fill_bulk_transfer(t, handle_, bulkIn_, buffers_.back().data(), static_cast<int>(publisher_.blockBytes()),
                                  &LibusbCallbacks::transfer, this, static_cast<unsigned>(std::max(start.timeoutMs, 1)));
    }
    for (libusb_transfer* t : transfers_) {
        // Counted before submitting, so a callback that runs at once cannot drive the count below
        // zero.
        inFlight_.fetch_add(1);
        if (libusb_submit_transfer(t) != 0) {
            inFlight_.fetch_sub(1);
            failures_.fetch_add(1);
        }
    }
    // When no submission succeeded, the stream never started and its transfers are freed at once.
    if (inFlight_.load() == 0) {
        freeTransfers();
        return false;
    }
    return true;
}

// The event thread: the bytes go to the ring in order (one endpoint's transfers finish
// in the order they were submitted), and the transfer goes out again unless streaming
// is ending or the unit is gone.
void LibusbLibrary::onTransfer(libusb_transfer* t) {
    // Data that arrive after stopping_ is set are dropped instead of published.
    if (t->actual_length > 0 && !stopping_.load())
        publisher_.Append(t->buffer, static_cast<std::size_t>(t->actual_length));
    const bool gone = t->status == LIBUSB_TRANSFER_NO_DEVICE || t->status == LIBUSB_TRANSFER_CANCELLED;
    // Cancellation and disconnection count as failures too.
    if (t->status != LIBUSB_TRANSFER_COMPLETED) failures_.fetch_add(1);
    // A resubmitted transfer stays in flight; any other outcome hands it back and lowers the
    // count.
    if (!gone && !stopping_.load() && libusb_submit_transfer(t) == 0) return;
    inFlight_.fetch_sub(1);
}

void LibusbLibrary::stopStream() {
    stopping_.store(true);
    for (libusb_transfer* t : transfers_) libusb_cancel_transfer(t);
}

// rate is always 0. Returns 1 while any transfer is in flight and 0 otherwise; the first idle call
// frees the transfers.
int LibusbLibrary::streamState(StreamCounters& counters) {
    counters.successes = publisher_.successes();
    counters.failures = failures_.load();
    counters.bytesXferred = publisher_.bytes();
    counters.rate = 0;
    const bool running = inFlight_.load() > 0;
    if (!running) freeTransfers();
    return running ? 1 : 0;
}

void LibusbLibrary::freeTransfers() {
    for (libusb_transfer* t : transfers_) libusb_free_transfer(t);
    transfers_.clear();
    buffers_.clear();
}

void LibusbLibrary::release() {
    // A second call does nothing.
    if (released_) return;
    released_ = true;
    closeDevice();
    if (hotplug_) libusb_hotplug_deregister_callback(ctx_, hotplugHandle_);
    hotplug_ = false;
    // Clearing post_ under the lock stops notices to a receiver that is going away.
    std::lock_guard lock(mutex_);
    post_ = nullptr;
}

// Empty until open reads a product string.
std::u16string LibusbLibrary::getName() { return name_; }

}  // namespace zorv
