#pragma once
// The tracker board as the unit reaches it: port 15 for its bytes, port 134 for the
// marker line, waits through the unit's sleeper. Main thread (see tracker/tracker_port.h).

#include "hardware/readslot.h"
#include "hardware/sleeper.h"
#include "tracker/tracker_port.h"

#include <atomic>

namespace zorv {

inline constexpr int kTrackerMarkerPort = 134;

class UnitTrackerPort final : public TrackerPort {
public:
    UnitTrackerPort(UnitRegisters& regs, Sleeper& sleeper, const TrackerBoardInfo& board, const std::atomic<bool>& connected)
        : regs_(regs), sleeper_(sleeper), board_(board), connected_(connected) {}
    UnitTrackerPort(const UnitTrackerPort&) = delete;
    UnitTrackerPort& operator=(const UnitTrackerPort&) = delete;

    bool Connected() const override { return connected_.load(); }
    const TrackerBoardInfo& Board() const override { return board_; }
    void Send(const TrackerBytes& bytes) override { SendTrackerBytes(regs_, sleeper_, bytes); }
    std::uint8_t ReadByte() override { return static_cast<std::uint8_t>(regs_.PortRead(kTrackerPort)); }
    void SetMarkerLine(bool on) override { regs_.PortWrite(kTrackerMarkerPort, on ? 1 : 0); }
    void Wait(int ms) override { sleeper_.sleepMs(ms); }

private:
    UnitRegisters& regs_;
    Sleeper& sleeper_;
    const TrackerBoardInfo& board_;
    const std::atomic<bool>& connected_;
};

}  // namespace zorv
