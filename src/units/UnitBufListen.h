#pragma once
// TUnitBufferListener: the live single-unit recorder. The acquisition thread feeds every
// block to the unit engine, which writes the dataset's files as the trial goes, and hands
// the window its spikes, EEG, positions and progress. At the end the engine finishes the
// trial (padding, counts, duration) and files that stayed empty are deleted.
// Threads: construction, SetKeys and the base's Start/Stop on the main thread; the rest
// on the listener's thread.

#include "hardware/BufListen.h"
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

class TUnitBufferListener final : public StreamListener {
public:
    TUnitBufferListener(TComponentUSB& usb, MessageSink& sink, AcquisitionStatus& status, ListenerConfig config,
                        UnitTrial trial, UnitDisplayData& display, ListenerHooks hooks = {});
    ~TUnitBufferListener() override;

    // Main thread, before Stop: the keys pressed during the trial, for the ".inp" file.
    void SetKeys(std::vector<KeyPress> keys) { keys_ = std::move(keys); }
    // After Stop: the spikes stored, and what the files hold.
    std::uint32_t SpikesCollected() const { return spikes_.load(); }
    const DatasetCounts& Counts() const { return counts_; }

private:
    bool onStart() override;
    void processBlock(const std::uint8_t* block) override;
    void onEnd() override;
    void handOver();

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
    std::uint64_t progressStep_ = 1;
};

}  // namespace zorv
