#pragma once
// The control-script library ("DERARAVIR"): the constants, properties and routines a
// control script has beyond plain BASIC, and the run-time state behind them (keys, the
// input values, nine text files, the serial port, the tracker fields, FinalSignalOut).
//
// Threads: the routines run on the script thread; KeyPressed on the main thread; Reset
// and Close on the main thread while no script runs.

#include "basic/engine.h"
#include "basic/library.h"
#include "script/script_host.h"
#include "script/serial_port.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zorv::script {

class ControlLibrary {
public:
    static constexpr std::size_t kKeyRing = 256;
    static constexpr std::size_t kMaxValues = 20;
    static constexpr int kFileSlots = 9;

    ControlLibrary(ScriptDevice& device, ToneOutput& tone, ScriptConsole& console);
    ~ControlLibrary();
    ControlLibrary(const ControlLibrary&) = delete;
    ControlLibrary& operator=(const ControlLibrary&) = delete;

    const basic::Library& library() const { return library_; }

    // Before a run: the state as a fresh script finds it, waiting through `engine`.
    void Reset(basic::Engine& engine);
    // After a run: tone off, serial port and files closed; FinalSignalOut written when
    // the script assigned it.
    void Close();

    // Main thread: a key typed during the trial. The ring keeps the newest 256 unread keys.
    void KeyPressed(int key, std::int64_t trialMs);

private:
    void build();
    // Polls `ready` until it holds; false when the script is being halted.
    template <class Pred>
    bool waitFor(Pred ready);
    void put(ConsoleItem item);
    std::optional<int> takeKey();
    void readLine(std::string& line, bool echo);
    void splitIntoValues(const std::string& line);
    struct FileSlot;
    FileSlot& slot(const basic::Value& n);
    FileSlot& openSlot(const basic::Value& n);
    std::string scriptPath(const std::string& name) const;
    double draw();

    ScriptDevice& device_;
    ToneOutput& tone_;
    ScriptConsole& console_;
    basic::Library library_{"DERARAVIR"};
    basic::Engine* engine_ = nullptr;

    std::mutex keysMutex_;
    std::deque<std::uint16_t> keys_;
    std::atomic<std::int64_t> lastKeyTime_{0};

    std::vector<std::string> values_;
    std::size_t valueIndex_ = 0;

    struct FileSlot {
        std::string path;
        std::FILE* file = nullptr;
        bool reading = false;
    };
    std::array<FileSlot, kFileSlots> files_;

    SerialPort serial_;
    std::uint8_t lastSerialByte_ = 0;

    int trackerField_ = 2;
    PositionSample positions_{};
    bool largeFont_ = false;
    std::uint16_t outputs_ = 0;
    std::int64_t finalSignalOut_ = 0;
    bool finalAssigned_ = false;
    ToneSettings toneSettings_;

    std::mt19937_64 random_;
    double lastRandom_ = 0.0;
    bool seeded_ = false;
};

}  // namespace zorv::script
