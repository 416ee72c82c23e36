#pragma once
// A serial port by device path (ttys, USB adapters and pseudo terminals alike), with a
// reader thread that keeps what arrives in a small ring for the script to take byte by
// byte. Plain termios: the script thread has no event loop to serve a Qt port.
//
// Threads: Open, Close and the destructor on one thread (the script's); Write, Take and
// Ready from that thread too; the reader thread only fills the ring.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zorv::script {

struct SerialSettings {
    int baud = 9600;
    int dataBits = 8;   // 5..8
    int stopBits = 1;   // 1 or 2
    int parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
};

class SerialPort {
public:
    static constexpr std::size_t kRingBytes = 255;

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the port; the reason when it cannot.
    std::optional<std::string> Open(const std::string& path, const SerialSettings& settings);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // False when the byte could not be sent.
    bool Write(std::uint8_t byte);
    // The oldest received byte, or nothing when none waits.
    std::optional<std::uint8_t> Take();
    bool Ready();
    // Bytes dropped because the ring was full.
    std::uint64_t Dropped() const { return dropped_.load(); }

private:
    void readLoop();

    int fd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::uint8_t ring_[kRingBytes] = {};
    std::size_t head_ = 0, count_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace zorv::script
