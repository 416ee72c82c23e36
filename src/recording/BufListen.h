#pragma once
// Raw recording (TBufferListener) and the duties every recording shares on the
// acquisition thread: the raw file writer, remote stop, the synchronisation output and
// the gate that holds the count until a script starts it.
//
// Threads: construction and the Recorder methods on the main thread; OnStart, OnBlock
// and OnEnd of the consumers on the listener's thread.

#include "acquisition/block_consumer.h"
#include "recording/recorder.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace zorv {

// Every block into the temporary raw file. A failed write ends the trial with whole
// packets kept.
class RawFileWriter final : public BlockConsumer {
public:
    explicit RawFileWriter(std::string path) : path_(std::move(path)) {}
    ~RawFileWriter() override;
    bool OnStart(AcquisitionContext& ctx) override;
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;
    void OnEnd(AcquisitionContext& ctx) override;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t blocksWritten_ = 0;
    bool writeFailed_ = false;
};

// Ends the trial when input line `line` (1..16) is set.
class RemoteStop final : public BlockConsumer {
public:
    explicit RemoteStop(int line) : line_(line) {}
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;

private:
    int line_;
};

// Starts the synchronisation output once more than `afterPackets` packets are counted,
// never once the trial is ending.
class SyncOutput final : public BlockConsumer {
public:
    using Send = std::function<void(std::uint16_t target, std::uint32_t word)>;
    SyncOutput(std::array<std::uint32_t, 3> words, std::uint64_t afterPackets, Send send)
        : words_(words), after_(afterPackets), send_(std::move(send)) {}
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;

private:
    std::array<std::uint32_t, 3> words_;
    std::uint64_t after_;
    Send send_;
    bool started_ = false;
};

// Holds the trial's count until `started` says so (asked once per block).
class CountingGate final : public BlockConsumer {
public:
    explicit CountingGate(std::function<bool()> started) : started_(std::move(started)) {}
    void OnBlock(const std::uint8_t*, std::uint32_t, AcquisitionContext& ctx) override {
        if (!ctx.Counting() && started_()) ctx.StartCounting();
    }

private:
    std::function<bool()> started_;
};

// The duties of the trial's settings that every kind of recording shares: remote stop and
// the synchronisation output (started after `syncAfterPackets`).
BlockConsumers SharedTrialConsumers(const SystemSetup& setup, RecordingUnit& unit, std::uint64_t syncAfterPackets);

// What every recorder of the stream shares: its listener, run with the recorder's own
// consumers first, then the duties every trial shares, then the extra consumers of the plan.
class StreamRecorder : public Recorder {
public:
    bool EndNoticePosted() const override { return listener_ && listener_->endNoticePosted(); }

protected:
    explicit StreamRecorder(RecorderServices services) : s_(services) {}
    // syncAfterPackets: when the synchronisation output starts; ringMinimum: blocks the
    // ring holds at least. False, with nothing running, when the start failed.
    bool StartListener(const TrialPlan& plan, const ListenerConfig& config, AcquisitionStatus& status,
                       BlockConsumers own, std::uint64_t syncAfterPackets, std::uint32_t ringMinimum);
    // Stops the thread (its consumers' OnEnd have run when this returns); false when none ran.
    bool StopListener();

    RecorderServices s_;

private:
    std::unique_ptr<StreamListener> listener_;
};

// Raw recording: every block into the temporary raw file; at the end the keys are marked
// in it and logged beside it, and the trial's setup file is written.
class TBufferListener final : public StreamRecorder {
public:
    explicit TBufferListener(RecorderServices services) : StreamRecorder(services) {}
    ~TBufferListener() override;

    RecordingKind Kind() const override { return RecordingKind::Raw; }
    RecordingState State() const override { return RecordingState::Raw; }
    RecorderTexts Texts() const override {
        return {"Start raw recording", "Raw Recording", " raw trials, each of duration "};
    }
    StreamFormat Format(const SystemSetup& setup) const override;
    // 128-channel mode always streams at 24 kHz.
    bool RateWarning(const SystemSetup& setup) const override {
        return setup.rawRate == 1 || setup.ChannelCount == 128;
    }
    bool Start(const TrialPlan& plan, AcquisitionStatus& status) override;
    TrialEnd Stop(const std::vector<KeyPress>& keys) override;
    bool OfferSave(Prompt& prompt, const TrialEnd& end) override;

private:
    TrialPlan plan_;
    AcquisitionStatus* status_ = nullptr;
};

}  // namespace zorv
