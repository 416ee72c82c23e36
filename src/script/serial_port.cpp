/*
 * Gives the script a raw serial line: Open configures the terminal and starts a reader thread that
 * waits on the port and a wake pipe and appends incoming bytes to a ring under the mutex, while
 * Take and Ready drain that ring and Write sends directly. Close wakes the reader through the
 * pipe, joins it, then closes the descriptors; Open first closes any earlier port.
 */
#include "script/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zorv::script {

namespace {

speed_t speedOf(int baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    // B0 marks a rate not in the list; Open refuses it before touching the device.
    default: return B0;
    }
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

std::optional<std::string> SerialPort::Open(const std::string& path, const SerialSettings& s) {
    Close();
    const speed_t speed = speedOf(s.baud);
    if (speed == B0) return "Unsupported baud rate " + std::to_string(s.baud);
    if (s.dataBits < 5 || s.dataBits > 8) return "Unsupported number of data bits " + std::to_string(s.dataBits);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "Cannot open serial port " + path + ": " + std::strerror(errno);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return "Not a serial port: " + path + " (" + why + ")";
    }
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // Size, stop, parity and flow-control bits are cleared before the chosen ones are set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // dataBits was checked to be 5 to 8 above, so it indexes CS5 to CS8.
    t.c_cflag |= sizes[s.dataBits - 5] | CLOCAL | CREAD;
    if (s.stopBits != 1) t.c_cflag |= CSTOPB;
    // Parity 1 is odd, 2 even, 3 mark, 4 space; any other value leaves parity off.
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return "Cannot configure serial port " + path + ": " + why;
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        return "Cannot open serial port " + path + ": " + std::strerror(errno);
    }
    fd_ = fd;
    head_ = count_ = 0;
    // Started last, after fd_ is set and the ring emptied, since the reader polls fd_; a reopened
    // port starts with no bytes.
    reader_ = std::thread([this] { readLoop(); });
    return std::nullopt;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    const char stop = 1;
    // The byte only wakes the reader's poll; join waits for it before the descriptors it polls are
    // closed.
    [[maybe_unused]] auto n = ::write(wakePipe_[1], &stop, 1);
    reader_.join();
    ::close(fd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    fd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
}

void SerialPort::readLoop() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    std::uint8_t buf[256];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked first, so Close is answered even while data keeps arriving.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
        if ((fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0) {
            // Nobody at the other end yet (a pseudo terminal's peer not open): look again
            // soon, without spinning, and still answer a stop at once.
            if (::poll(&fds[1], 1, 20) > 0) return;
            continue;
        }
        const ssize_t got = ::read(fd_, buf, sizeof buf);
        if (got <= 0) continue;
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < got; ++i) {
            // A full ring keeps what the script has not read yet and drops the newest.
            if (count_ == kRingBytes) {
                dropped_.fetch_add(1);
                continue;
            }
            // Appended after the newest byte, wrapping: head_ 10 and count_ 5 put it in slot 15
            // modulo kRingBytes.
            ring_[(head_ + count_) % kRingBytes] = buf[i];
            ++count_;
        }
    }
}

bool SerialPort::Write(std::uint8_t byte) {
    if (fd_ < 0) return false;
    // A full output buffer answers EAGAIN; up to 100 tries 1 ms apart give a stuck port about 100
    // ms before false.
    for (int tries = 0; tries < 100; ++tries) {
        const ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        ::usleep(1000);
    }
    return false;
}

std::optional<std::uint8_t> SerialPort::Take() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    // Oldest byte first, the head wrapping to 0 past the ring's end.
    const std::uint8_t b = ring_[head_];
    head_ = (head_ + 1) % kRingBytes;
    --count_;
    return b;
}

bool SerialPort::Ready() {
    std::lock_guard lock(mutex_);
    return count_ != 0;
}

}  // namespace zorv::script
