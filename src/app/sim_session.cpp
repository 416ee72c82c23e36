/*
 * Builds a headless Station on the simulated unit inside a fresh temporary folder. The constructor
 * makes the folder, copies the chosen setup into it as last.set, picks the sleeper the clock mode
 * needs and creates the station with the session's prompt attached. BringUp must be called next,
 * before the unit or its settings are used. The destructor drops the station before it removes the
 * folder, and leaves the folder when keepScratch is set. Two helpers parse the options the sim
 * commands share.
 */
#include "app/sim_session.h"

#include "app/version.h"
#include "platform/file_ops.h"
#include "settings/setup_file.h"
#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace zorv::cli {
namespace fs = std::filesystem;

SimSession::SimSession(const std::optional<std::string>& setupFile, const sim::SimConfig& config) : device(config) {
    // A folder of our own that nobody could have prepared for us.
    std::string pattern = (fs::temp_directory_path() / "zorv-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place, so pattern holds the real folder name
    // afterwards; on failure the errno text goes into the exception.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a scratch folder: " + std::string(std::strerror(errno)));
    scratch = pattern;
    const fs::path source = setupFile ? fs::path(*setupFile) : DocumentsFolder() / "Quarn" / "last.set";
    std::string text;
    // When the default last.set cannot be read, the station starts from its own defaults; only an
    // explicitly named setup that cannot be read is an error.
    if (ReadSmallFile(source.string(), kMaxSetupFileBytes, text)) {
        if (auto r = AtomicWriteFile((scratch / "last.set").string(), text); !r) throw std::runtime_error(r.error);
    } else if (setupFile) {
        throw std::runtime_error("Couldn't open setup file \"" + *setupFile + "\".");
    }
    // The fast clock waits in the unit's own time through VirtualSleeper; real time waits on the
    // wall clock.
    Sleeper& sleeper = device.clockMode() == sim::ClockMode::RealTime ? static_cast<Sleeper&>(realSleeper)
                                                                      : static_cast<Sleeper&>(fastSleeper);
    station = std::make_unique<Station>(
        Station::Options{Locations::At(ExecutableFolder(), scratch), SettingsStore::Detached(), &device, &sleeper});
    station->AttachPrompt(&prompt);
    station->ctx().swVersion = VersionForHeader(ZORV_VERSION);
}

SimSession::~SimSession() {
    // The station goes first so that nothing of it still uses the folder when the folder is
    // removed.
    station.reset();
    if (keepScratch) return;
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

void SimSession::BringUp() {
    station->OpenUnit();
    // Pending commands and the unit's notices are run here, because nothing else pumps them in a
    // command-line session.
    station->PumpPending();
    Unit& u = unit();
    u.PumpNotices();
    if (!u.HardwareConnected.load())
        throw std::runtime_error("the simulated unit did not come up: " +
                                 (u.DownloadStatus().empty() ? std::string("no answer") : u.DownloadStatus()));
    // Initialisation comes only after the unit has reported itself connected.
    if (!u.InitHardware()) throw std::runtime_error("the hardware initialisation failed");
}

std::optional<std::string> TakeSimOptions(Args& args, sim::SimConfig& config) {
    for (const char* name : {"seed", "variant", "referencing"}) {
        if (auto v = takeOption(args, std::string("--") + name)) {
            if (auto why = sim::ApplySimOption(config, name, *v)) return why;
        }
    }
    return std::nullopt;
}

double ParseSeconds(const std::string& text) {
    // Plain decimal only: digits with at most one point (no sign, exponent or hex).
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                         std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    std::size_t used = 0;
    double v = 0;
    try {
        if (decimal) v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // !(v > 0) also turns away "0" and "0.000". The upper bound of 86400 seconds is one day.
    if (!decimal || used != text.size() || !(v > 0) || v > 86400)
        throw UsageError{"--seconds must be a number above 0 and at most 86400"};
    return v;
}

}  // namespace zorv::cli
