#pragma once
// The tracker board as the set-up dialog and the tracker display reach it: the byte
// channel of port 15, the marker-line port and the board found at the last
// identification. Each byte is one bus transaction; callers keep to the main thread so
// that a readout is never interleaved with a command.

#include "tracker/tracker_board.h"

#include <cstdint>

namespace zorv {

class TrackerPort {
public:
    virtual ~TrackerPort() = default;
    // Main thread. False while the unit is not connected (writes are dropped, reads give 0).
    virtual bool Connected() const = 0;
    // Main thread. The board identified last (type 0: none answered).
    virtual const TrackerBoardInfo& Board() const = 0;
    // Main thread. Bytes for port 15, with the pauses a type-4 board needs.
    virtual void Send(const TrackerBytes& bytes) = 0;
    // Main thread. One byte of the board's reply.
    virtual std::uint8_t ReadByte() = 0;
    // Main thread. The line that marks tracked pixels in the camera picture (port 134).
    virtual void SetMarkerLine(bool on) = 0;
    // Main thread. A pause the board needs to take what was sent.
    virtual void Wait(int ms) = 0;
};

}  // namespace zorv
