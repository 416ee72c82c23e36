// zorv script check FILE / zorv script run FILE [--main NAME]: compile or run a script
// in plain BASIC, with Print writing one line to standard output.
#include "app/commands.h"
#include "basic/engine.h"
#include "platform/file_ops.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace zorv::cli {

namespace {

constexpr std::size_t kMaxScriptBytes = 16u << 20;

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

}  // namespace

int cmdScript(Args args) {
    if (args.empty()) return usage("script needs 'check FILE' or 'run FILE [--main NAME]'");
    std::string action = args[0];
    args.erase(args.begin());
    std::optional<std::string> mainName = action == "run" ? takeOption(args, "--main") : std::nullopt;
    if ((action != "check" && action != "run") || args.size() != 1)
        return usage("script needs 'check FILE' or 'run FILE [--main NAME]'");
    const std::string& file = args[0];

    basic::Library console("console");
    console.addRoutine("Print", 1, [](basic::CallArgs& a) {
        std::string line = a[0].toText() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        return basic::Value();
    });
    basic::Engine engine;
    engine.addLibrary(console);
    std::string source;
    if (auto r = ReadSmallFileWhy(file, kMaxScriptBytes, source); !r) return fail(r.error);
    // Editors that save UTF-8 may put a byte order mark first; it is no part of the program.
    if (source.rfind("\xEF\xBB\xBF", 0) == 0) source.erase(0, 3);
    engine.setSource(std::move(source));
    if (!engine.compile()) return fail(where(file, engine.error()));
    if (action == "check") {
        std::printf("%s: no errors\n", file.c_str());
        return kOk;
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
