#pragma once
// The BPF trial's work per packet, shared by the live recorder and the conversion of
// raw recordings so both write the same records from the same packets: the 2 kHz EEG
// and sync blocks, the input and output events, and tetrode spikes caught on a threshold
// crossing, either one capture at a time per tetrode or up to kBpfMaxSlots overlapping
// captures spaced by a lockout. What differs between the two callers comes in through
// BpfProcessorOptions and the optional display hooks. Writes go to a sink; the processor
// has no thread and no file.
//
// Detection, frame by frame: a crossing needs the previous frame's sample on the other
// side of the threshold (so nothing triggers on the first frame, and a level held above
// it triggers once). A capture holds P samples up to and including the crossing and the
// L - P that follow; captures that end in a frame are written before that frame's
// crossings are looked at, so a tetrode capturing one spike at a time can start the next
// in the frame the last one ends, and with overlapping captures the next trigger comes a
// lockout's number of frames after the one before. Before the first frame every sample
// reads 32767.
//
// Threads: one thread at a time (the listener's, or the converting thread).

#include "bpf/bpf_format.h"
#include "packets/raw_file.h"
#include "packets/raw_packet.h"

#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

class BpfRecordSink {
public:
    virtual ~BpfRecordSink();
    virtual void Write(const std::uint8_t* bytes, std::size_t n) = 0;
};

inline constexpr int kBpfSnapshotSamples = 50;  // per channel, as the window draws them
inline constexpr int kBpfEegDisplayBatch = 96;

// What the live recording shows while it runs. Called on the processing thread; an
// implementation must not wait for the window.
class BpfDisplayHooks {
public:
    virtual ~BpfDisplayHooks();
    // Twelve of every 25 samples of the displayed EEG slot, sample / 1024, in batches of 96.
    virtual void EegBatch(const std::int16_t* values, std::size_t n) = 0;
    // The first samples of each channel of a finished spike, sample >> 8 (zeros past a
    // short spike), at most one per tetrode every 100 ms.
    using Snapshot = std::array<std::array<std::int8_t, kBpfSnapshotSamples>, 4>;
    virtual void SpikeSnapshot(int tetrode, const Snapshot& waves) = 0;
};

struct BpfProcessorOptions {
    // The conversion writes a 'K' record for each packet whose key field is set; the live
    // recorder writes the keys typed in its window at the end instead (WriteKeys).
    bool keysFromPackets = false;
    BpfDisplayHooks* display = nullptr;
};

class BpfProcessor {
public:
    BpfProcessor(const BpfLayout& layout, const ChannelPositionTable& positions, BpfRecordSink& sink,
                 BpfProcessorOptions options = {});
    BpfProcessor(const BpfProcessor&) = delete;
    BpfProcessor& operator=(const BpfProcessor&) = delete;

    // `count` whole 432-byte packets of the 64-channel stream, in trial order.
    void Process(const std::uint8_t* packets, std::size_t count);
    // The keys typed during the trial: a 'K' record each, stamped milliseconds x 10. None
    // in insight mode, whose files hold EEG only.
    void WriteKeys(const std::vector<KeyPress>& keys);

    std::uint64_t Packets() const { return packet_; }
    std::uint32_t Spikes() const { return spikes_; }
    const BpfLayout& layout() const { return layout_; }

private:
    void eegStep(const RawPacket& p, std::uint32_t stamp);
    void events(const RawPacket& p, std::uint32_t stamp);
    void frame(const RawPacket& p, int j);
    struct Tetrode;
    void complete(Tetrode& t);

    static constexpr std::size_t kRing = 512;  // frames of history: more than the longest capture
    static constexpr std::size_t kRingMask = kRing - 1;
    // Rows a power of two apart would share a handful of cache sets; one line more apart
    // they spread over all of them.
    static constexpr std::size_t kRowStride = kRing + 32;

    BpfLayout layout_;
    BpfRecordSink& sink_;
    BpfProcessorOptions options_;
    std::size_t L_, P_;
    int maxSlots_;

    // 2 kHz blocks
    std::vector<int> eegWord_;        // per EEG channel: word in the frame, -1 zeros, -2 an input bit
    std::vector<std::int16_t> eeg_;   // channel-major block
    std::vector<std::int16_t> sync_;
    std::vector<std::uint8_t> eegRecord_, syncRecord_;
    std::uint32_t eegStamp_ = 0;
    std::size_t k_ = 0;
    std::uint64_t eegSamples_ = 0;
    std::array<std::int16_t, kBpfEegDisplayBatch> batch_{};
    std::size_t batchFill_ = 0;

    // events
    bool eventsStarted_ = false;
    std::uint16_t lastIn_ = 0, lastOut_ = 0;

    // Spikes. Every recorded word of the last kRing frames stays in a history, one row per
    // word, so a capture needs no work until it is due: then its samples are copied out
    // of the history in one go. Captures of a tetrode all have the same length, so they
    // fall due in the order they began (a queue), at most one per frame.
    struct Capture {
        std::uint64_t frame = 0;   // the trigger frame
        std::uint32_t stamp = 0;
    };
    struct Tetrode {
        int tetrode = 0;                       // zero-based number in the stream
        std::array<std::size_t, 4> word{};     // sample positions in the frame
        std::array<Capture, kBpfMaxSlots> queue{};
        std::size_t first = 0, count = 0;      // the queue, oldest first
        std::uint64_t lockedUntil = 0;         // no trigger before this frame
        std::optional<std::uint32_t> lastSnapshot;
    };
    std::vector<Tetrode> tetrodes_;
    std::vector<std::size_t> words_;           // the recorded words, once each
    std::vector<std::int16_t> history_;        // kWordsPerFrame rows of kRing samples
    std::array<std::int16_t, kWordsPerFrame> prev_{};
    std::vector<std::int16_t> samples_;        // one capture, channel-major
    std::vector<std::uint8_t> record_;
    std::size_t pending_ = 0;                  // captures under way, all tetrodes
    std::uint64_t frames_ = 0;
    bool detect_ = true;                       // the threshold can be crossed at all
    std::int16_t threshold16_ = 0;

    std::uint64_t packet_ = 0;
    std::uint32_t spikes_ = 0;
};

// Buffered writing of a BPF file; the first failure is kept and later writes are dropped.
class BpfFileWriter final : public BpfRecordSink {
public:
    BpfFileWriter() = default;
    ~BpfFileWriter() override;
    BpfFileWriter(const BpfFileWriter&) = delete;
    BpfFileWriter& operator=(const BpfFileWriter&) = delete;

    bool Open(const std::string& path);
    void Write(const std::uint8_t* bytes, std::size_t n) override;
    // Flushes what is buffered (the live recorder does now and then, so a crash loses little).
    bool Flush();
    // Closes the file; false when anything failed since it was opened.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

private:
    void fail(const char* what);
    std::FILE* file_ = nullptr;
    std::string path_, error_;
    std::vector<char> buffer_;
};

}  // namespace zorv
