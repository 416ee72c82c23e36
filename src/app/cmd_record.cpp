// zorv record: a whole trial on the unit without a window, through the same recording
// control the desktop program uses, saved under DEST as the save dialog would save it.
#include "app/commands.h"
#include "app/sim_session.h"
#include "sim/sim_options.h"
#include "platform/file_ops.h"
#include "sim/sim_truth_json.h"
#include "settings/stim_settings.h"
#include "stim/stim_protocol.h"
#include "script/console_view.h"

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <csignal>
#include <cstdio>

namespace zorv::cli {

namespace {

std::atomic<bool> interrupted{false};

// The user's part, played by the command line: the trial time comes from --seconds, the
// save dialog answers with DEST, every message goes to stderr.
class CliFrontEnd final : public RecordingFrontEnd {
public:
    CliFrontEnd(int seconds, std::string dest) : seconds_(seconds), prompt_(std::move(dest)) {}
    Prompt& prompt() override { return prompt_; }
    std::optional<int> StartDialog(const StartDialogSpec&) override { return seconds_; }
    void Beep(int, int) override {}

    bool saved() const { return prompt_.asked; }

private:
    class SavePrompt final : public Prompt {
    public:
        explicit SavePrompt(std::string dest) : dest_(std::move(dest)) {}
        MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon,
                          MsgButtons buttons) override {
            // Overwriting DEST and saving the trial were asked for on the command line.
            if (text == "File already exists. Overwrite?") return MsgResult::Yes;
            if (text.rfind("Collected ", 0) == 0) {
                std::fprintf(stderr, "zorv: %s\n", text.substr(0, text.find('\r')).c_str());
                return MsgResult::Yes;
            }
            return stderr_.message(caption, text, icon, buttons);
        }
        std::optional<std::string> openFile(FileDialogSpec&) override { return std::nullopt; }
        std::optional<std::string> saveFile(FileDialogSpec&) override {
            if (asked) return std::nullopt;
            asked = true;
            return dest_;
        }
        bool asked = false;

    private:
        std::string dest_;
        StderrPrompt stderr_;
    };

    int seconds_;
    SavePrompt prompt_;
};

// The script's printing, line by line on standard output: a line is written when the
// script ends it, so lines never mix with the progress bar on stderr.
class ConsolePrinter {
public:
    explicit ConsolePrinter(script::ScriptConsole& console) : console_(console) {}
    void Drain() {
        std::vector<std::string> lines;
        lines_.Drain(console_, lines);
        print(lines);
    }
    void Finish() {
        std::vector<std::string> lines;
        lines_.Finish(lines);
        print(lines);
    }

private:
    static void print(const std::vector<std::string>& lines) {
        for (const auto& l : lines) std::printf("%s\n", l.c_str());
        if (!lines.empty()) std::fflush(stdout);
    }
    script::ScriptConsole& console_;
    script::ConsoleLines lines_;
};

}  // namespace

namespace {

// Ctrl+C, a closed terminal and a polite kill end the recording and keep it, while this lives.
class StopSignals {
public:
    StopSignals() {
        struct sigaction stop {};
        stop.sa_handler = [](int) { interrupted.store(true); };
        sigemptyset(&stop.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &stop, &previous_[i]);
    }
    ~StopSignals() {
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3] {};
};

// The unit's ground truth of the recording (its first stream, so the truth's packet numbers
// are the file's) as JSON; the reason when it cannot be written.
std::optional<std::string> WriteTruth(const std::string& path, SimSession& sim, const StreamFormat& format,
                                      std::uint64_t seed, std::uint64_t packets) {
    sim::TruthStream ts;
    ts.channels = format.channelCount();
    ts.packetsPerSecond = packetsPerSecond(format);
    ts.sampleRate = channelSampleRate(format);
    ts.seed = seed;
    ts.packets = packets;
    const std::string json = sim::TruthJson(sim.device.truth(), ts, sim.device.protocolErrors());
    if (auto r = AtomicWriteFile(path, json); !r) return r.error;
    return std::nullopt;
}

// zorv record ep: evoked-potential mode on the simulated unit, recording until N sweeps are in.
int recordEp(Args& args, sim::SimConfig cfg, const std::optional<std::string>& setupFile,
             const std::optional<std::string>& truthFile, bool fast, bool force) {
    const auto sweepsText = takeOption(args, "--sweeps");
    const auto noise = takeOption(args, "--noise");
    if (!sweepsText || args.size() != 2 || (noise && *noise != "on" && *noise != "off"))
        return usage("usage: zorv record ep DEST --sweeps N [--setup FILE] [--seed N] [--noise on|off] [--truth FILE.json] [--fast] [--force]");
    int sweeps = 0;
    try {
        sweeps = std::stoi(*sweepsText);
    } catch (const std::exception&) {
        sweeps = 0;
    }
    if (sweeps < 1 || sweeps > 1000000) throw UsageError{"--sweeps must be a whole number from 1 to 1000000"};
    RequireFileName(args[1], "DEST");
    std::string dest = args[1];
    for (const char* ext : {".epw", ".epp", ".set"})
        if (dest.size() > 4 && dest.compare(dest.size() - 4, 4, ext) == 0) dest.resize(dest.size() - 4);
    for (const char* ext : {".epw", ".epp", ".set"}) {
        if (!std::filesystem::exists(dest + ext)) continue;
        if (!force) return fail("\"" + dest + ext + "\" already exists; give --force to replace it");
        if (auto why = OutputRefusal(dest + ext)) return fail(*why);
    }

    SimSession sim(setupFile, cfg);
    Station& station = *sim.station;
    SystemSetup& s = station.setup();
    // The tissue answers on the channel the mode captures.
    sim::EvokedResponseConfig evoked;
    evoked.channel = std::clamp(s.groups[17][3], 0, 63);
    evoked.noise = !noise || *noise == "on";
    sim.device.setEvokedResponse(evoked);
    sim.BringUp();
    s.autoTrial = 0;
    s.endBeep = 0;
    s.useScript = 0;
    CliFrontEnd front(1, dest + ".epw");
    station.AttachRecordingFrontEnd(&front);
    RecordingControl& control = station.recording();
    EpRecorder& ep = station.epRecorder();
    if (fast) sim.device.paceFastClock(&control.Status().blocksTaken, 64);
    std::optional<StopSignals> signals(std::in_place);
    if (!control.StartEvokedMode(false))
        return fail(control.LastStartError().empty() ? "evoked-potential mode did not start" : control.LastStartError());
    if (auto why = ep.StartSweepRecording()) {
        control.AbortRecording();
        return fail(*why);
    }
    // Without a protocol the active pattern stimulates, as the window's ON would start it.
    const auto phases = ActiveProtocol(s).phases;
    if (std::none_of(phases.begin(), phases.end(), PhaseIncluded))
        station.unit().stimulator().StartPattern(s.stim, StimOptionsOf(s), 0);
    ProgressBar bar("Recording");
    while (control.Recording() && !interrupted.load() && ep.session() && ep.session()->count() < static_cast<std::uint32_t>(sweeps)) {
        station.Pump(std::chrono::milliseconds(100));
        if (ep.session()) bar.update(static_cast<int>(100 * ep.session()->count() / static_cast<std::uint32_t>(sweeps)));
    }
    const std::uint32_t recorded = ep.session() ? ep.session()->count() : 0;
    const std::uint64_t packets = control.Status().packetsCounted.load();
    control.AbortRecording();
    bar.finish();
    signals.reset();
    if (!front.saved() || control.UnsavedData()) {
        sim.keepScratch = true;
        return fail("the recording could not be saved under " + dest + "; it is kept as " +
                    station.settings().locations.DatasetBase + ".* (move those files to keep it)");
    }
    const auto& st = control.Status();
    if (truthFile)
        if (auto why = WriteTruth(*truthFile, sim, StreamFormat{}, cfg.signal.seed, packets)) return fail(*why);
    const std::string stopped = st.failed.load() ? ", stopped early: " + st.failureText() : std::string();
    std::printf("%s.epw: %u sweeps, %llu packets, %u packet loss events%s\n", dest.c_str(), recorded,
                static_cast<unsigned long long>(packets), st.lossEvents.load(), stopped.c_str());
    return st.failed.load() ? kFailed : kOk;
}

}  // namespace

int cmdRecord(Args args) {
    const auto secondsText = takeOption(args, "--seconds");
    const auto setupFile = takeOption(args, "--setup");
    const bool fast = takeFlag(args, "--fast");
    const bool force = takeFlag(args, "--force");
    const auto truthFile = takeOption(args, "--truth");
    const auto scriptFile = takeOption(args, "--script");
    sim::SimConfig cfg;
    cfg.clock = fast ? sim::ClockMode::Fast : sim::ClockMode::RealTime;
    cfg.signal.recordTruth = truthFile.has_value();
    if (auto why = TakeSimOptions(args, cfg)) return usage(*why);
    if (!args.empty() && args[0] == "ep") return recordEp(args, cfg, setupFile, truthFile, fast, force);
    if (!secondsText || args.size() != 2 || (args[0] != "raw" && args[0] != "unit" && args[0] != "bpf"))
        return usage("usage: zorv record raw|unit|bpf DEST --seconds S [--setup FILE] [--seed N] [--truth FILE.json] [--script FILE.bas] [--fast] [--force]");
    const bool bpf = args[0] == "bpf";
    const bool units = args[0] == "unit" || bpf;
    const double seconds = ParseSeconds(*secondsText);
    if (seconds != std::floor(seconds)) throw UsageError{"--seconds must be whole seconds for a trial"};
    RequireFileName(args[1], "DEST");
    std::string dest = args[1];
    for (const char* ext : {".bin", ".set", ".bpf"})
        if (dest.size() > 4 && dest.compare(dest.size() - 4, 4, ext) == 0) dest.resize(dest.size() - 4);
    if (int r = ClaimTrialBase(dest, force); r != kOk) return r;
    if (bpf && std::filesystem::exists(dest + ".bpf")) {
        if (!force) return fail("\"" + dest + ".bpf\" already exists; give --force to replace it");
        if (auto why = OutputRefusal(dest + ".bpf")) return fail(*why);
    }

    SimSession sim(setupFile, cfg);
    sim.BringUp();
    Station& station = *sim.station;
    SystemSetup& s = station.setup();
    s.autoTrial = 0;  // one trial, the one asked for
    s.endBeep = 0;
    s.useScript = scriptFile ? 1 : 0;
    if (scriptFile) s.script = std::filesystem::absolute(*scriptFile).string();
    s.RawRename = 1;
    // Single units go to a dataset, or with "bpf" to one BPF file.
    if (units) s.BPFunitrecord = bpf ? 1 : 0;
    CliFrontEnd front(static_cast<int>(seconds), dest + (bpf ? ".bpf" : units ? ".set" : ".bin"));
    station.AttachRecordingFrontEnd(&front);
    RecordingControl& control = station.recording();
    if (fast) sim.device.paceFastClock(&control.Status().blocksTaken, 64);

    // Ctrl+C, a closed terminal and a polite kill all end the trial and keep it; the
    // handlers are in place before the trial writes its first packet.
    std::optional<StopSignals> signals(std::in_place);
    const bool started = units ? control.StartUnitRecording(false) : control.StartRawRecording(false);
    if (!started) return fail(control.LastStartError().empty() ? "the recording did not start" : control.LastStartError());
    ProgressBar bar("Recording");
    ConsolePrinter printer(station.scriptTrial().console());
    while (control.Recording()) {
        if (interrupted.load()) control.AbortRecording();  // Ctrl+C ends the trial and keeps it
        else station.Pump(std::chrono::milliseconds(20));
        printer.Drain();
        const auto total = std::max<std::uint64_t>(1, control.PacketsToRecord());
        bar.update(static_cast<int>(100 * control.Status().packetsCounted.load() / total));
    }
    printer.Drain();
    printer.Finish();
    bar.finish();
    signals.reset();
    if (!front.saved() || control.UnsavedData()) {
        // Nothing recorded is thrown away: the trial stays where it was recorded.
        sim.keepScratch = true;
        return fail("the trial could not be saved under " + dest + "; it is kept as " +
                    station.settings().locations.DatasetBase + ".* (move those files to keep it)");
    }
    const auto& st = control.Status();
    if (truthFile) {
        StreamFormat format;
        format.mode = station.unit().Mode128() ? ChannelMode::Channels128 : ChannelMode::Channels64;
        format.reducedRate = station.unit().Mode128() || (!units && s.rawRate == 1);
        if (auto why = WriteTruth(*truthFile, sim, format, cfg.signal.seed, st.packetsCounted.load())) return fail(*why);
    }
    const std::string stopped = st.failed.load() ? ", stopped early: " + st.failureText() : std::string();
    if (bpf) {
        std::printf("%s.bpf: %u spikes, %llu packets, %u packet loss events%s\n", dest.c_str(), control.LastTrialCount(),
                    static_cast<unsigned long long>(st.packetsCounted.load()), st.lossEvents.load(), stopped.c_str());
    } else if (units) {
        std::printf("%s: %u spikes, %llu packets, %u packet loss events%s\n", dest.c_str(), control.LastTrialCount(),
                    static_cast<unsigned long long>(st.packetsCounted.load()), st.lossEvents.load(), stopped.c_str());
    } else {
        std::printf("%s.bin: %llu packets, %u packet loss events%s\n", dest.c_str(),
                    static_cast<unsigned long long>(st.bytesWritten.load() / kRawPacketBytes), st.lossEvents.load(),
                    stopped.c_str());
    }
    return st.failed.load() ? kFailed : kOk;
}

}  // namespace zorv::cli
