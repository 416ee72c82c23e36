/*
 * Runs whole recording trials in-process, with no window system. SimRecordingUnit puts the
 * simulated unit behind the device component and brings it up once, by downloading firmware and
 * two DSP programs. ScriptedFrontEnd logs every start dialog and window caption and answers from
 * queues. RecordingRig builds the folders, unit images, settings, unit and recording control in
 * that order. runWhile then plays the message loop: it paces the fast clock and hands each queued
 * post to the control's OnMessage.
 */
#pragma once
// Whole trials headless: the simulated unit in its fast clock behind the real device
// component, a settings session in a scratch folder, recording control, a front end that
// answers from a script, and the message loop a window system would run.

#include "hardware/dsp_loader.h"
#include "hardware/readslot.h"
#include "hardware/unit_requests.h"
#include "platform/queued_sink.h"
#include "recording/recording_control.h"
#include "sim/sim_images.h"
#include "sim/sim_unit.h"
#include "support/scripted_prompt.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zorv::test {

// The unit side: brought up from the loader on the first start, as the program does.
class SimRecordingUnit final : public RecordingUnit {
public:
    // Members are built in declaration order, so unit exists before component wraps it, and
    // component and connected exist before regs receives them; reordering the fields would hand
    // out objects not yet built.
    SimRecordingUnit(const std::filesystem::path& images, sim::SimConfig config)
        : images_(images), unit(config), component(unit), regs(component, connected) {}

    // Once connected, returns true at once. Otherwise each attempt adds to initCalls and stops at
    // the first failing step, leaving connected false so that a later start tries again.
    bool InitHardware() override {
        if (connected) return true;
        ++initCalls;
        if (!component.OpenDevice(UnitVendorId, UnitProductId)) return false;
        if (!component.DownloadFirmware((images_ / sim::kFirmwareFile).string())) return false;
        // Notices are pumped between the firmware download and the first DSP program download.
        component.PumpNotices();
        std::string status;
        if (!DownloadDspProgram(component, (images_ / sim::kMasterV1File).string(), kMasterDsp, status)) return false;
        if (!DownloadDspProgram(component, (images_ / sim::kSlaveV1File).string(), kSlaveDsp, status)) return false;
        component.VendorWrite(kReqStartDsps, 2, 0, nullptr, 0);
        connected = true;
        return true;
    }
    TComponentUSB& usb() override { return component; }
    void SendCommand(std::uint16_t target, std::uint32_t word) override { regs.SendCommand(target, word); }
    std::uint16_t ReadDigitalInputs() override { return regs.ReadDigitalInputs(); }
    // Always 48000 for the simulated unit, whatever the configuration.
    int DspSampleRate() const override { return 48000; }

    std::filesystem::path images_;
    sim::SimUnit unit;
    TComponentUSB component;
    std::atomic<bool> connected{false};
    UnitRegisters regs;
    int initCalls = 0;
};

class ScriptedFrontEnd final : public RecordingFrontEnd {
public:
    ScriptedPrompt scripted;
    std::deque<std::optional<int>> dialogAnswers;  // seconds, or cancel; proposed value when empty
    std::vector<StartDialogSpec> dialogs;
    std::vector<std::string> windows;  // captions shown
    int hidden = 0;
    int beeps = 0;

    Prompt& prompt() override { return scripted; }
    std::optional<int> StartDialog(const StartDialogSpec& spec) override {
        dialogs.push_back(spec);
        // With nothing queued, the dialog is accepted with the seconds it proposed.
        if (dialogAnswers.empty()) return spec.seconds;
        auto a = dialogAnswers.front();
        dialogAnswers.pop_front();
        return a;
    }
    void ShowRecordingWindow(RecordingKind, const std::string& caption) override { windows.push_back(caption); }
    void HideRecordingWindow() override { ++hidden; }
    void Beep(int, int) override { ++beeps; }
};

struct RecordingRig {
    TempDir dir;
    std::unique_ptr<SettingsSession> settings;
    std::unique_ptr<SimRecordingUnit> unit;
    ScriptedFrontEnd front;
    QueuedSink sink;
    std::unique_ptr<RecordingControl> control;

    explicit RecordingRig(sim::SimConfig config = fastConfig()) {
        std::filesystem::create_directories(dir / "user");
        std::filesystem::create_directories(dir / "images");
        std::string why;
        EXPECT_TRUE(sim::WriteUnitImages(dir / "images", why)) << why;
        // Settings, images and the store file all live in the scratch folder, so a test touches
        // nothing outside it.
        settings = std::make_unique<SettingsSession>(Locations::At(dir / "images", dir / "user"),
                                                     SettingsStore(dir / "store.ini"));
        settings->StartUp();
        // End beeps are off; Beep only counts any calls that still arrive.
        settings->setup.endBeep = 0;
        unit = std::make_unique<SimRecordingUnit>(dir / "images", config);
        control = std::make_unique<RecordingControl>(*settings, *unit, front, sink);
    }
    // The control is destroyed in the destructor body, before any member it was built on is
    // destroyed.
    ~RecordingRig() { control.reset(); }

    static sim::SimConfig fastConfig() {
        sim::SimConfig c;
        c.clock = sim::ClockMode::Fast;
        c.signal.recordTruth = false;
        return c;
    }
    SystemSetup& setup() { return settings->setup; }
    std::string user(const std::string& name) const { return (dir / "user" / name).string(); }

    // The window system's loop: delivers posts while `busy` holds.
    template <class Busy>
    void runWhile(Busy busy, std::chrono::seconds limit = std::chrono::seconds(120)) {
        // Stops at the deadline even while still busy, 120 s by default, so a trial that never
        // ends cannot hold up the suite.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            // On each turn the simulated clock is paced against the blocks taken, then at most one
            // post, waited for up to 20 ms, is delivered.
            unit->unit.paceFastClock(&control->Status().blocksTaken, 64);
            if (auto m = sink.next(std::chrono::milliseconds(20))) control->OnMessage(m->first, m->second);
        }
    }
    // ... until no recording runs any more.
    void runUntilIdle() {
        runWhile([this] { return control->Recording(); });
        // Fails the test if the deadline, not the trial, ended the loop; the ASSERT returns only
        // from this function.
        ASSERT_FALSE(control->Recording()) << "the recording did not end";
    }
};

}  // namespace zorv::test
