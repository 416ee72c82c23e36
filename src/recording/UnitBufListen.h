#pragma once
// TUnitBufferListener: the live single-unit recorder. The acquisition thread feeds every
// block to the unit engine (UnitEngineConsumer), which writes the dataset's files as the
// trial goes, and hands the window its spikes, EEG, positions and progress. At the end the
// engine finishes the trial (padding, counts, duration) and files that stayed empty are
// deleted.
// Threads: the Recorder methods on the main thread; the consumer on the listener's thread.

#include "recording/BufListen.h"
#include "units/dataset_files.h"
#include "units/unit_display_data.h"
#include "units/unit_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace zorv {

// Everything the thread needs to make the dataset, prepared on the main thread.
struct UnitTrial {
    UnitEngineSettings engine;
    ChannelPositionTable positions;
    DatasetHeaders headers;
    DatasetPlan plan;
    std::string base;       // the dataset's base name
    std::string setupBody;  // the ".set" body after the common header
};

// The unit engine on the acquisition thread, with the dataset's files and the window's hand-over.
class UnitEngineConsumer final : public BlockConsumer {
public:
    UnitEngineConsumer(UnitTrial trial, UnitDisplayData& display);
    ~UnitEngineConsumer() override;

    // Main thread, before the thread stops: the keys pressed during the trial, for the ".inp" file.
    void SetKeys(std::vector<KeyPress> keys) { keys_ = std::move(keys); }
    // After the thread stopped: the spikes stored, and what the files hold.
    std::uint32_t SpikesCollected() const { return spikes_.load(); }
    const DatasetCounts& Counts() const { return counts_; }

    bool OnStart(AcquisitionContext& ctx) override;
    void OnBlock(const std::uint8_t* block, std::uint32_t packets, AcquisitionContext& ctx) override;
    void OnEnd(AcquisitionContext& ctx) override;

private:
    void handOver(const AcquisitionStatus& status);

    // Passes every record on to the files, and keeps the displayed EEG slot's samples.
    class Tap final : public DatasetSink {
    public:
        Tap(DatasetFiles& files, UnitDisplayData& display, int eegSlot) : files_(files), display_(display), slot_(eegSlot) {}
        void write(DatasetFileKind kind, int index, const std::uint8_t* bytes, std::size_t n) override;

    private:
        DatasetFiles& files_;
        UnitDisplayData& display_;
        int slot_;
        std::array<std::int16_t, 25> batch_{};
        int filled_ = 0;
    };

    UnitTrial trial_;
    UnitDisplayData& display_;
    DatasetFiles files_;
    Tap tap_;
    std::unique_ptr<UnitEngine> engine_;
    std::vector<KeyPress> keys_;
    DatasetCounts counts_;
    std::atomic<std::uint32_t> spikes_{0};
    std::array<std::uint64_t, kTetrodes> shownSerial_{};
    std::uint64_t blocks_ = 0;
};

// Single-unit recording in the dataset format, from the 48 kHz stream.
class TUnitBufferListener final : public StreamRecorder {
public:
    explicit TUnitBufferListener(RecorderServices services) : StreamRecorder(services) {}
    ~TUnitBufferListener() override;

    // What the single-unit window draws (the thread hands over into it).
    UnitDisplayData& Display() { return display_; }

    RecordingKind Kind() const override { return RecordingKind::Units; }
    bool Accepts(const SystemSetup& setup) const override { return setup.BPFunitrecord != 1; }
    RecordingState State() const override { return RecordingState::Units; }
    RecorderTexts Texts() const override {
        return {"Start single unit recording (Mosk mode)", "Unit Recording (Mosk mode)",
                " single unit trials, each of duration "};
    }
    std::string ModeRefusal(const SystemSetup& setup) const override;
    StreamFormat Format(const SystemSetup&) const override { return StreamFormat{}; }
    std::uint64_t PacketLimit() const override;
    bool Start(const TrialPlan& plan, AcquisitionStatus& status) override;
    TrialEnd Stop(const std::vector<KeyPress>& keys) override;
    bool OfferSave(Prompt& prompt, const TrialEnd& end) override;

private:
    UnitDisplayData display_;
    std::shared_ptr<UnitEngineConsumer> engine_;
    int triggerAtStart_ = -1;
};

}  // namespace zorv
