#pragma once
// The waits the unit's protocols need (tracker replies, clock counts), behind an
// interface so that tests and the simulated unit's stepped clock do not sleep.

#include <chrono>
#include <thread>

namespace zorv {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(int ms) = 0;  // the calling thread
};

class RealSleeper final : public Sleeper {
public:
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace zorv
