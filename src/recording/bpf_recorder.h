#pragma once
// TBPFUnitBufferListener: single units recorded straight into a BPF file. The acquisition
// thread runs every counted block through the BPF processor (the same one the conversion
// of raw recordings uses), writes the file as the trial goes and hands the single-unit
// window its spikes, EEG and progress. The duties every trial shares (remote stop, the
// synchronisation output, stimulation, the display feed) come from the stream recorder
// as for any other kind. At the end the typed keys become 'K' records and the file is
// closed; a file that could not be written ends the trial with its reason.
// Threads: the Recorder methods on the main thread; the consumer on the listener's thread.

#include "bpf/bpf_processor.h"
#include "recording/BufListen.h"
#include "units/unit_display_data.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// What the thread needs to write the file, prepared on the main thread.
struct BpfTrial {
    BpfLayout layout;
    ChannelPositionTable positions;
    std::string header;
    std::string path;
};

class BpfUnitConsumer final : public BlockConsumer, private BpfDisplayHooks {
public:
    BpfUnitConsumer(BpfTrial trial, UnitDisplayData& display);
    ~BpfUnitConsumer() override;

    // Main thread, before the thread stops: the keys pressed during the trial.
    void SetKeys(std::vector<KeyPress> keys);
    // Any thread: the spikes caught so far (counted in insight mode too).
    std::uint32_t SpikesCollected() const { return spikes_.load(std::memory_order_relaxed); }
    // After the thread stopped: why the file could not be written; empty when it was.
    const std::string& FileError() const { return fileError_; }

    bool OnStart(AcquisitionContext& ctx) override;
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;
    void OnEnd(AcquisitionContext& ctx) override;

private:
    void EegBatch(const std::int16_t* values, std::size_t n) override;
    void SpikeSnapshot(int tetrode, const Snapshot& waves) override;

    BpfTrial trial_;
    UnitDisplayData& display_;
    BpfFileWriter file_;
    std::optional<BpfProcessor> processor_;
    std::mutex keysMutex_;
    std::vector<KeyPress> keys_;
    std::atomic<std::uint32_t> spikes_{0};
    std::uint64_t blocks_ = 0;
    std::string fileError_;
};

class TBPFUnitBufferListener final : public StreamRecorder {
public:
    // `display`: what the single-unit window draws, shared with the other single-unit recorder.
    TBPFUnitBufferListener(RecorderServices services, UnitDisplayData& display)
        : StreamRecorder(services), display_(display) {}
    ~TBPFUnitBufferListener() override;

    RecordingKind Kind() const override { return RecordingKind::Units; }
    bool Accepts(const SystemSetup& setup) const override { return setup.BPFunitrecord == 1; }
    RecordingState State() const override { return RecordingState::BpfUnits; }
    RecorderTexts Texts() const override {
        return {"Start single unit recording (BPF mode)", "Unit Recording (BPF mode)",
                " single unit trials, each of duration "};
    }
    std::string ModeRefusal(const SystemSetup& setup) const override;
    StreamFormat Format(const SystemSetup&) const override { return StreamFormat{}; }
    bool Start(const TrialPlan& plan, AcquisitionStatus& status) override;
    TrialEnd Stop(const std::vector<KeyPress>& keys) override;
    bool OfferSave(Prompt& prompt, const TrialEnd& end) override;

private:
    UnitDisplayData& display_;
    std::shared_ptr<BpfUnitConsumer> consumer_;
    int triggerAtStart_ = -1;
};

}  // namespace zorv
