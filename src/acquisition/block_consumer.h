#pragma once
// A block consumer is one duty of a running recording on the acquisition thread: the raw
// writer, the unit engine, the display feed, the synchronisation output, remote stop,
// and later evoked-potential capture, the stimulation schedule and the script gate. A
// recording attaches its list to the listener; each runs on the listener's thread for
// every block, in stream order, and never blocks (no waits, no lock the main thread holds
// for long; what the main thread needs is posted or handed over without waiting).

#include "platform/message_sink.h"

#include <cstdint>
#include <string>

namespace zorv {

struct AcquisitionStatus;
struct ListenerConfig;

// What a consumer may do from the listener's thread.
class AcquisitionContext {
public:
    virtual ~AcquisitionContext();
    virtual const ListenerConfig& config() const = 0;
    virtual AcquisitionStatus& status() = 0;
    virtual MessageSink& sink() = 0;
    // Ends the trial: the one end notice (message 1025) with the failure, if any.
    virtual void EndTrial(const std::string& failure = {}) = 0;
    // The end notice went out or the thread is being stopped.
    virtual bool Ending() const = 0;
    // Packets counted towards the trial so far, this block included.
    virtual std::uint64_t PacketsCounted() const = 0;
    // Opens the count that a gated recording holds back (the script's start).
    virtual void StartCounting() = 0;
    virtual bool Counting() const = 0;
    // The stream received but not yet taken by this thread, and the room the library has
    // for it: a consumer that may fall behind (the display) backs off before the stream
    // is lost. 0 and 0 when nobody knows.
    virtual std::uint64_t BacklogBytes() const { return 0; }
    virtual std::uint64_t RingBytes() const { return 0; }
};

class BlockConsumer {
public:
    virtual ~BlockConsumer();
    // Listener thread, before the first block. False ends the start before the unit
    // streams; the reason goes to status().fail().
    virtual bool OnStart(AcquisitionContext&) { return true; }
    // Listener thread: one block of `packets` packets, after the listener has counted it.
    virtual void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) = 0;
    // Listener thread, after the last block.
    virtual void OnEnd(AcquisitionContext&) {}
};

}  // namespace zorv
