#pragma once
// Conversions one at a time on a worker thread, so a window stays responsive and is never
// re-entered from inside a conversion. Progress and outcomes come back to the main thread
// through the command queue and are announced as events.
//
// Threads: Enqueue, Busy and the destructor on the main thread; the conversions on the
// worker; the events on the main thread.

#include "convert/converter_table.h"
#include "platform/command_queue.h"
#include "platform/event_bus.h"

#include <deque>
#include <memory>
#include <string>
#include <thread>

namespace zorv {

// A conversion began: the status panel's text.
struct ConversionStarted {
    std::string text;
};
struct ConversionProgressed {
    int percent;
};
struct ConversionFinished {
    ConversionOutcome outcome;
    std::string destination;
};
// The last queued conversion has ended.
struct ConversionsDone {};

// The status panel's text for a destination: Saving dataset "NAME"..., Creating "NAME.plx"...
// or Saving "NAME"....
std::string ConversionStatusText(const std::string& destination);

class ConversionQueue {
public:
    ConversionQueue(const ConverterTable& table, CommandQueue& commands, EventBus& events);
    ~ConversionQueue();  // waits for a running conversion
    ConversionQueue(const ConversionQueue&) = delete;
    ConversionQueue& operator=(const ConversionQueue&) = delete;

    void Enqueue(ConversionRequest request);
    // A conversion runs or waits.
    bool Busy() const { return running_ || !jobs_.empty(); }

private:
    void startNext();

    const ConverterTable& table_;
    CommandQueue& commands_;
    EventBus& events_;
    std::deque<ConversionRequest> jobs_;
    bool running_ = false;
    std::thread worker_;
    // Commands the worker posted find out through this whether the queue still exists.
    std::shared_ptr<ConversionQueue*> self_;
};

}  // namespace zorv
