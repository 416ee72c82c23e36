#pragma once
// Evoked-potential mode as a kind of recording: the stream runs from entering the mode
// until leaving it, with the sweep capture on the acquisition thread; sweeps are shown
// and measured all the while (set-up), and written to the trial's .epw and .epp files
// between StartSweepRecording and StopSweepRecording. There is no start dialog and no end
// by count: the user leaves the mode.
//
// Threads: every method on the main thread; the capture runs on the listener's.

#include "ep/ep_capture.h"
#include "ep/ep_session.h"
#include "recording/BufListen.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zorv {

inline constexpr const char* kEpRecordingCaption = "Evoked potential recording";

// Published on the main thread after captured sweeps went into the session.
struct EpSweepsTaken {
    std::string problem;  // writing the files failed; empty when all went well
};

// Why these settings cannot capture sweeps; empty when they can.
std::string EpSettingsProblem(const SystemSetup& setup);

class EpRecorder final : public StreamRecorder {
public:
    explicit EpRecorder(RecorderServices services) : StreamRecorder(services) {}
    ~EpRecorder() override;

    RecordingKind Kind() const override { return RecordingKind::Evoked; }
    RecordingState State() const override { return RecordingState::Evoked; }
    RecorderTexts Texts() const override { return {kEpRecordingCaption, "Evoked potentials", ""}; }
    std::string ModeRefusal(const SystemSetup& setup) const override;
    std::string SettingsRefusal(const SystemSetup& setup) const override { return EpSettingsProblem(setup); }
    StreamFormat Format(const SystemSetup& setup) const override;
    bool Timed() const override { return false; }
    bool Start(const TrialPlan& plan, AcquisitionStatus& status) override;
    TrialEnd Stop(const std::vector<KeyPress>& keys) override;
    bool OfferSave(Prompt& prompt, const TrialEnd& end) override;

    // The mode's state while it runs (nothing otherwise).
    EpSession* session() { return session_.get(); }
    bool Active() const { return session_ != nullptr; }

    // A sweep-captured post: every waiting sweep into the session. The reason when writing failed.
    std::optional<std::string> TakeSweeps();
    // Set-up -> recording, and back. The stimulator is the caller's (the protocol of the mode runs on).
    std::optional<std::string> StartSweepRecording();
    std::optional<std::string> StopSweepRecording();
    // Seconds since the sweep recording started (0 outside it).
    double RecordingSeconds() const;
    // Sweeps recorded in this mode, over all its recordings.
    std::uint32_t SweepsRecorded() const { return recorded_; }

    // The cursor set the next sweep is measured with: the saved one, or the set being
    // edited outside a recording.
    EpCursorSet Cursors() const;
    void SetEditedCursors(std::optional<EpCursorSet> cursors) { edited_ = std::move(cursors); }
    const std::optional<EpCursorSet>& EditedCursors() const { return edited_; }

private:
    TrialPlan plan_;
    AcquisitionStatus* status_ = nullptr;
    std::shared_ptr<EpCapture> capture_;
    std::unique_ptr<EpSession> session_;
    std::optional<EpCursorSet> edited_;
    std::chrono::steady_clock::time_point recordingStart_{};
    std::int64_t recordingStartLocal_ = 0;
    std::uint32_t recorded_ = 0;
    EpSweep sweep_;
};

}  // namespace zorv
