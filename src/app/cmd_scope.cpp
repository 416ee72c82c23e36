// zorv scope snapshot: the oscilloscope on the simulated unit, run headless for a while,
// its screen saved as the dump command saves it.
#include "app/commands.h"
#include "app/sim_session.h"
#include "platform/file_ops.h"
#include "scope/gif_dump.h"
#include "scope/scope_screen.h"
#include "scope/ui/image_text_painter.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

namespace zorv::cli {

namespace {

// Nobody to ask: every question is left unanswered.
struct NobodyAtTheStimulator final : StimulatorFrontEnd {
    bool ConfirmDescription(const std::string&) override { return false; }
    void RunSetupDialog() override {}
    void RunPatternDialog() override {}
    void RunProtocolDialog() override {}
};

struct NobodyAtTheScope final : ScopeWindowPort {
    std::optional<std::string> Ask(const std::string&) override { return std::nullopt; }
    int Menu(const MenuModel&, int, int) override { return kMenuCancel; }
    std::optional<FilterSetupFields> FilterDialog(const std::string&, const FilterSetupFields&) override {
        return std::nullopt;
    }
    std::optional<std::vector<BusChange>> ReferenceDialog(ReferenceHalf) override { return std::nullopt; }
    void SaveDump(bool) override {}
    void ShowHelp(int) override {}
    void CloseScope() override {}
    void AbortRecording() override {}
    StimulatorFrontEnd& StimulatorWindows() override { return stimulator; }
    NobodyAtTheStimulator stimulator;
};

}  // namespace

int cmdScope(Args args) {
    if (args.empty() || args[0] != "snapshot")
        return usage("usage: zorv scope snapshot OUT.gif [--setup FILE] [--seed N] [--seconds S]");
    args.erase(args.begin());
    const auto secondsText = takeOption(args, "--seconds");
    const auto setupFile = takeOption(args, "--setup");
    sim::SimConfig cfg;
    cfg.clock = sim::ClockMode::Stepped;
    cfg.signal.recordTruth = false;
    if (auto why = TakeSimOptions(args, cfg)) return usage(*why);
    if (args.size() != 1) return usage("usage: zorv scope snapshot OUT.gif [--setup FILE] [--seed N] [--seconds S]");
    const double seconds = secondsText ? ParseSeconds(*secondsText) : 1.0;
    RequireFileName(args[0], "OUT.gif");
    if (auto why = OutputRefusal(args[0])) return fail(*why);

    // Fonts want an application object; nothing is shown.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "zorv";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    SimSession sim(setupFile, cfg);
    sim.BringUp();
    Station& station = *sim.station;
    NobodyAtTheScope nobody;
    ScopeController scope(station, nobody);
    QImage image(kScopeWidth, kScopeHeight, QImage::Format_RGB32);
    ScopeScreen screen(station, scope, SurfaceOf(image), [&image] { return std::make_unique<ImageTextPainter>(image); });
    // As the main window shows it: the scope's stream, the settings in force.
    scope.Init(ScopeKind::SingleUnit, false);
    scope.SendShowWords();
    station.unit().registers().SetRegister(kTargetMaster, reg::StreamFormat, 0);
    station.unit().registers().SetRegister(kTargetMaster, reg::Streaming, 1);
    screen.Reset();

    // The unit's time moves a step at a time; the scope polls after each, as its
    // millisecond timer would. Before any stream has started a step is 100 packets of
    // the unit's own rate, whatever the setup's stream would use.
    constexpr int kPacketsPerStep = 100;
    const auto steps = std::lround(seconds * packetsPerSecond(StreamFormat{}) / kPacketsPerStep);
    for (long i = 0; i < steps; ++i) {
        sim.device.step(1);
        while (screen.Tick()) {
        }
    }
    if (auto why = WriteGifDump(args[0], PaletteIndices(screen.surface()), kScopeWidth, kScopeHeight, false))
        return fail(*why);
    std::printf("%s: %llu sweeps in %g s\n", args[0].c_str(), static_cast<unsigned long long>(screen.frames()), seconds);
    return kOk;
}

}  // namespace zorv::cli
