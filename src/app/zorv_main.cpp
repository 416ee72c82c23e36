// zorv: the command-line tool over the same core as the desktop program.
#include "app/cli.h"
#include "app/commands.h"
#include "app/version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One subcommand: the word that selects it, the function run with the arguments after that word,
// and its lines of help text, already indented and newline-terminated.
struct Command {
    const char* name;
    int (*run)(zorv::cli::Args);
    const char* help;
};

// main searches this table in order and printHelp prints it in order, so an entry's place here is
// its place in the help. The scope entry exists only in builds that define ZORV_SCOPE_SNAPSHOT.
const Command kCommands[] = {
    {"setup", zorv::cli::cmdSetup,
     "  setup defaults OUT.set          write the default setup (64 channels, no trial header)\n"
     "  setup normalize IN.set OUT.set  load IN over the defaults and save it again\n"
     "  setup get FILE KEY              print the value the tolerant reader finds for KEY\n"},
    {"script", zorv::cli::cmdScript,
     "  script translate FILE          print the engine text a control script translates to\n"
     "  script check FILE              compile a control script and report its errors\n"
     "  script run FILE [--main NAME]  run a script in plain BASIC; Print writes to standard output\n"},
    {"convert", zorv::cli::cmdConvert,
     "  convert dataset SRC DEST [--force]\n"
     "                                  raw recording SRC.bin (with SRC.set) to the dataset DEST.*,\n"
     "                                  with the current setup's detection and EEG settings\n"
     "  convert bpf SRC DEST.bpf [--force]\n"
     "                                  raw recording SRC.bin (with SRC.set) to a BPF file, with the\n"
     "                                  current setup's threshold and slope\n"
     "  convert plx SRC DEST.plx [--force]\n"
     "                                  raw recording or dataset SRC to a Plexon file\n"},
    {"export", zorv::cli::cmdExport,
     "  export sorter SRC OUTDIR [--tetrodes LIST] [--filtered] [--setup FILE] [--force]\n"
     "                                  raw recording SRC for spike sorting: OUTDIR/traces.dat (int16,\n"
     "                                  frame by frame, four channels per tetrode in tetrode order),\n"
     "                                  probe.json (probeinterface, a shank per tetrode) and params.json;\n"
     "                                  LIST like 1,2,5-8 (default: the tetrodes SRC.set collects, else\n"
     "                                  all 16); --filtered: the dataset conversion's highpass\n"},
    {"info", zorv::cli::cmdInfo,
     "  info FILE                       what a raw file (.bin), dataset file, BPF file (.bpf: its\n"
     "                                  records of each kind), evoked-potential file (.epw, .epp: the\n"
     "                                  header and the sweep count) or setup file (.set) holds, then the\n"
     "                                  trial's health figures when BASE.health is beside it\n"},
    {"record", zorv::cli::cmdRecord,
     "  record raw|unit|bpf DEST --seconds S [--setup FILE] [--seed N] [--truth FILE.json] [--script FILE.bas]\n"
     "      [--fast] [--force]\n"
     "                                  record a raw trial (DEST.bin with DEST.set), a single-unit\n"
     "                                  trial (the dataset DEST.*) or a single-unit trial in BPF format\n"
     "                                  (DEST.bpf) on the (simulated) unit, running the\n"
     "                                  stimulation protocol when the setup asks; --truth writes the\n"
     "                                  unit's ground truth; --fast runs the unit's fast clock;\n"
     "                                  --script runs a control script beside the trial and prints\n"
     "                                  its lines to standard output\n"
     "  record ep DEST --sweeps N [--setup FILE] [--seed N] [--noise on|off] [--truth FILE.json] [--fast] [--force]\n"
     "                                  an evoked-potential recording of N sweeps (DEST.epw, DEST.epp,\n"
     "                                  DEST.set); the setup's protocol, else its active pattern,\n"
     "                                  stimulates; the unit's tissue answers every pulse on the captured\n"
     "                                  channel (--noise off: the response alone)\n"},
    {"ep", zorv::cli::cmdEp,
     "  ep export BASE.epp OUT.exp      the parameters of an evoked-potential recording as the\n"
     "                                  window's export writes them (TAB-separated text)\n"},
    {"repair", zorv::cli::cmdRepair,
     "  repair BASE                     finish a dataset a crash left open: counts, duration and\n"
     "                                  trailers from the records present\n"},
    {"filter", zorv::cli::cmdFilter,
     "  filter design RESPONSE KIND F1 [F2] [--ripple DB] [--rate HZ]\n"
     "                                  RESPONSE lowpass|highpass|bandpass|bandstop, KIND\n"
     "                                  butterworth|chebyshev|bessel: the design's zeros, poles and\n"
     "                                  gain, then the 13 values the unit is sent, one per line\n"},
    {"stim", zorv::cli::cmdStim,
     "  stim describe [--setup FILE]    the active pattern and every library pattern in words, one\n"
     "                                  line each: the name, a TAB and the description\n"
     "  stim check [--setup FILE]       the stimulator's rules over the active and stored patterns\n"
     "                                  and protocols: the name, a TAB and the reason of each refusal\n"},
    {"tracker", zorv::cli::cmdTracker,
     "  tracker identify [--variant 1.5|1.0|2.0|2.1|3.0|3.1|3.2|unknown|garbage|none] [--camera 625|525]\n"
     "                                  bring up the simulated unit with that tracker board (3.1, 625)\n"
     "                                  and print the board, its type and camera geometry as the\n"
     "                                  tracker set-up dialog shows them\n"},
#ifdef ZORV_SCOPE_SNAPSHOT
    {"scope", zorv::cli::cmdScope,
     "  scope snapshot OUT.gif [--setup FILE] [--seed N] [--seconds S]\n"
     "                                  run the oscilloscope S seconds (1) on the simulated unit\n"
     "                                  and save its screen as the dump command does\n"},
#endif
    {"sim", zorv::cli::cmdSim,
     "  sim DEST --seconds S [--seed N] [--setup FILE] [--truth FILE.json] [--variant full|reduced|reduced48]\n"
     "      [--referencing free|limited] [--force]\n"
     "                                  record S seconds from the simulated unit as DEST.bin with\n"
     "                                  DEST.set (trial header); --truth writes its ground truth\n"},
};

// Writes the usage to standard output: the heading, each command's help block as given, then the
// shared options and the exit statuses.
void printHelp() {
    std::printf("Usage: zorv COMMAND [ARGS...]\n\n"
                "Records, converts and checks zorvUSB data without a window.\n\n"
                "Commands:\n");
    // fputs writes each block as is, with no format processing, so a % in a help string needs no
    // escaping.
    for (const auto& c : kCommands) std::fputs(c.help, stdout);
    std::printf("\nOptions:\n"
                "  --setup FILE   use FILE as the current setup instead of the user's last.set\n"
                "  --force        replace the earlier trial (every file of it) or file a destination holds\n"
                "  --help         show this help\n"
                "  --version      show the program version\n\n"
                "Exit status: 0 success, 1 refused or failed, 2 bad usage.\n");
}

}  // namespace

// Dispatches on the first argument. The help and version words are handled here; anything else
// must name a command in kCommands, whose function gets the remaining arguments.
int main(int argc, char** argv) {
    // argv[0], the program path, is skipped, so args holds only what the user typed.
    zorv::cli::Args args(argv + 1, argv + argc);
    // With no arguments the help is still printed, but the status is kUsage, unlike an explicit
    // help request, which returns kOk.
    if (args.empty()) {
        printHelp();
        return zorv::cli::kUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp();
        return zorv::cli::kOk;
    }
    // --version is recognised only as the first argument; in "zorv convert --version" it reaches
    // the convert command instead.
    if (args[0] == "--version") {
        std::printf("zorv %s\n", ZORV_VERSION);
        return zorv::cli::kOk;
    }
    // Only the first argument is matched, and names are compared exactly, so case matters and
    // abbreviations are not accepted.
    for (const auto& c : kCommands) {
        if (args[0] == c.name) {
            try {
                // The command sees only its own arguments: for "zorv setup get a.set K" it
                // receives get, a.set and K.
                return c.run(zorv::cli::Args(args.begin() + 1, args.end()));
            } catch (const zorv::cli::UsageError& e) {
                // A UsageError thrown anywhere in a command ends on the bad-usage path with its
                // message. Its handler comes first, so this case is not reported as a failure.
                return zorv::cli::usage(e.message);
            } catch (const std::exception& e) {
                // Any other standard exception ends on the failure path with its what() text.
                // Exceptions not derived from std::exception are not caught here.
                return zorv::cli::fail(e.what());
            }
        }
    }
    // Reached only when no entry matched: "zorv conver x" reports unknown command 'conver'.
    return zorv::cli::usage("unknown command '" + args[0] + "'");
}
