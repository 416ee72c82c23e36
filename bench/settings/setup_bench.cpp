// The settings file is rewritten after every change the user makes, and loaded at start
// and at every hardware start: both must stay far below what a person notices.
#include "settings/configuration.h"
#include "settings/setup_file.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

// Builds a settings session in a scratch folder with a reset setup, 100 library patterns and 40
// protocols, so every benchmark below works on a sizeable setup; the destructor deletes the
// folder, including its s.ini.
struct Session {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zorv-bench-settings";
    std::unique_ptr<zorv::SettingsSession> s;
    explicit Session(bool ch128) {
        std::filesystem::create_directories(dir);
        s = std::make_unique<zorv::SettingsSession>(zorv::Locations::At(dir, dir), zorv::SettingsStore(dir / "s.ini"));
        zorv::ResetSystemSetup(s->ctx);
        // Only an argument of exactly 128 selects the 128-channel mode; any other value, such as
        // 64, gives mode 0.
        s->setup.mode128channels = ch128 ? 1 : 0;
        s->setup.patterns.assign(100, zorv::DefaultLibraryPattern());
        s->setup.protocols.assign(40, zorv::DefaultProtocol());
    }
    ~Session() { std::filesystem::remove_all(dir); }
};

void BM_SaveLastSetup(benchmark::State& state) {
    Session b(state.range(0) == 128);
    // Each iteration rewrites the whole last setup through the session's context, so the figure
    // includes the file write.
    for (auto _ : state) benchmark::DoNotOptimize(zorv::SaveLastSetup(b.s->ctx));
}
BENCHMARK(BM_SaveLastSetup)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_FormatSetup(benchmark::State& state) {
    Session b(state.range(0) == 128);
    for (auto _ : state) benchmark::DoNotOptimize(zorv::FormatSystemSetup(b.s->setup, true, "1.0"));
}
BENCHMARK(BM_FormatSetup)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_LoadSetup(benchmark::State& state) {
    Session b(state.range(0) == 128);
    // The text is formatted once, outside the loop, so only parsing is timed; bytes processed are
    // iterations times text size, giving a throughput rate.
    const std::string text = zorv::FormatSystemSetup(b.s->setup, true, "1.0");
    for (auto _ : state) zorv::LoadSystemSetupText(b.s->ctx, text, false);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadSetup)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
