#pragma once
// How worker threads report to the windows: they post, never call. The desktop program
// turns a post into a queued call on the receiving window; headless front ends collect
// the posts and act on them on their own thread. Post() may be called from any thread.

#include <string>

namespace zorv {

// Message codes, as the windows know them.
enum MessageCode : int {
    WM_RECORDING_END = 1025,      // end of recording, remote stop, or a failure that ended it
    WM_UNIT_DISPLAY = 1026,       // new data for the single-unit window
    WM_RAW_STATUS_UPDATE = 1030,  // redraw the raw recording status
    WM_SCOPE_SWEEP = 1031,        // an oscilloscope sweep is complete
    WM_EP_CAPTURED = 1032,        // an evoked-potential sweep was captured
};

class MessageSink {
public:
    virtual ~MessageSink();
    // text: what ended a recording when it was a failure; empty otherwise.
    virtual void Post(int code, const std::string& text = {}) = 0;
};

}  // namespace zorv

namespace zorv {

// A post of a worker thread, delivered on the main thread through the event bus.
struct AcquisitionPost {
    int code;
    std::string text;
};

}  // namespace zorv
