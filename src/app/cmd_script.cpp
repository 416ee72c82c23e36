// zorv script translate FILE: the engine text a control script becomes.
// zorv script check FILE: compiles a control script (or, without SUB MAIN, a plain program).
// zorv script run FILE [--main NAME]: runs a plain BASIC program, with Print writing one
// line to standard output.
#include "app/commands.h"
#include "basic/engine.h"
#include "script/control_script.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace zorv::cli {

namespace {

// Ctrl+C halts the script instead of killing the program mid-write. The signal is taken
// by a watcher thread (sigtimedwait), so the halt runs outside any signal handler.
class InterruptHalts {
public:
    explicit InterruptHalts(basic::Engine& engine) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
        watcher_ = std::thread([this, &engine, set] {
            timespec tick{0, 100'000'000};
            while (!done_.load(std::memory_order_acquire)) {
                if (sigtimedwait(&set, nullptr, &tick) == SIGINT) engine.requestHalt();
            }
        });
    }
    ~InterruptHalts() {
        done_.store(true, std::memory_order_release);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptHalts(const InterruptHalts&) = delete;
    InterruptHalts& operator=(const InterruptHalts&) = delete;

private:
    sigset_t previous_{};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

std::string where(const std::string& file, const basic::ErrorInfo& e) {
    if (e.line == 0) return file + ": " + e.message;
    return file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

constexpr const char* kScriptUsage = "script needs 'translate FILE', 'check FILE' or 'run FILE [--main NAME]'";

}  // namespace

int cmdScript(Args args) {
    if (args.empty()) return usage(kScriptUsage);
    std::string action = args[0];
    args.erase(args.begin());
    std::optional<std::string> mainName = action == "run" ? takeOption(args, "--main") : std::nullopt;
    if ((action != "check" && action != "run" && action != "translate") || args.size() != 1) return usage(kScriptUsage);
    const std::string& file = args[0];

    std::string source;
    if (auto r = script::ReadScriptFile(file, source); !r) return fail(r.error);
    std::optional<basic::ErrorInfo> controlError;
    if (action == "translate" || action == "check") {
        const auto lines = script::SplitScriptLines(source);
        if (action == "translate") {
            std::string out = script::TranslateControlScript(lines).text;
            for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, "\n");
            std::fwrite(out.data(), 1, out.size(), stdout);
            return kOk;
        }
        const script::CheckResult r = script::CheckControlScript(lines);
        if (r.ok) {
            std::printf("%s: no errors\n", file.c_str());
            return kOk;
        }
        // Without an entry sub it is a plain program, checked as `zorv script run` runs it.
        if (r.error.line != 0) return fail(where(file, r.error));
        controlError = r.error;
    }

    basic::Library console("console");
    console.addRoutine("Print", 1, [](basic::CallArgs& a) {
        std::string line = a[0].toText() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        return basic::Value();
    });
    basic::Engine engine;
    engine.addLibrary(console);
    engine.setSource(std::move(source));
    if (!engine.compile()) return fail(where(file, controlError ? *controlError : engine.error()));
    if (action == "check") {
        std::printf("%s: no errors (a plain program: without SUB MAIN it does not run as a control script)\n",
                    file.c_str());
        return kOk;
    }
    // A file of procedures only runs its sub main, as a control script would.
    if (!mainName && !engine.hasMainBlock()) {
        if (!engine.hasProcedure("main")) {
            std::fprintf(stderr, "zorv: %s: nothing to run: no statements outside procedures and no sub main\n",
                         file.c_str());
            return kOk;
        }
        mainName = "main";
    }

    basic::RunResult r;
    {
        InterruptHalts interrupts(engine);
        r = mainName ? engine.run(*mainName) : engine.run();
    }
    std::fflush(stdout);
    switch (r.status) {
    case basic::RunResult::Status::Finished: return kOk;
    case basic::RunResult::Status::Halted: return fail(file + ": stopped");
    case basic::RunResult::Status::Failed: break;
    }
    return fail(where(file, r.error));
}

}  // namespace zorv::cli
