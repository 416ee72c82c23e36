/*
 * Implements the script console's bounded, locked queue and the control-script library. build
 * registers every constant, property and routine as a lambda capturing this, so each script call
 * reads or changes the library's run-time state: keys, input values, file slots, serial port,
 * tracker positions, digital outputs, tone settings and the random generator. Reset must run with
 * the engine before a script starts, because blocking calls (put, takeKey, ReadTracker) poll
 * through that engine's sleepFor and give up once it reports a halt. Close undoes a run, and
 * KeyPressed feeds keys in from another thread under keysMutex_.
 */
#include "script/control_library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace zorv::script {

using basic::CallArgs;
using basic::ScriptError;
using basic::Value;

ScriptDevice::~ScriptDevice() = default;
ToneOutput::~ToneOutput() = default;

// Refuses instead of blocking when the queue is full, so the script thread can retry through put
// and still notice a halt between tries.
bool ScriptConsole::TryPut(ConsoleItem item) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= kCapacity) return false;
    items_.push_back(std::move(item));
    return true;
}

// Moves the items out and empties the queue under one lock, so each item is handed out exactly
// once even while the script keeps adding.
std::vector<ConsoleItem> ScriptConsole::TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<ConsoleItem> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
}

void ScriptConsole::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

namespace {

// How often waitFor rechecks its condition, which is also how quickly a halt is noticed during a
// wait; kTrackerWait bounds ReadTracker's wait for a new sample.
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kTrackerWait = std::chrono::milliseconds(500);

// Narrows to a 32-bit int or raises "Overflow", so for example 3000000000 is refused instead of
// wrapping to a negative number.
int intArg(const Value& v) {
    const std::int64_t i = v.toInt();
    if (i < INT32_MIN || i > INT32_MAX) throw ScriptError("Overflow");
    return static_cast<int>(i);
}

// A typed value: an integer when the text is one (within 32 bits), else a number when it
// reads as one, else the text.
Value typedValue(const std::string& text) {
    // Without this, empty text would pass every test below (no bad characters, strtoll stops at
    // the end) and become the integer 0.
    if (text.empty()) return Value(text);
    char* end = nullptr;
    // Cleared so that an ERANGE left by earlier code cannot reject a good number.
    errno = 0;
    const long long i = std::strtoll(text.c_str(), &end, 10);
    // Traced: "12" gives the integer 12; "3000000000" fails the range test and becomes the double
    // 3e9; "1.5e3" gives 1500.0; "1-2" stops both parsers early and stays text; " 7" stays text
    // because blanks are not allowed.
    const bool digitsOnly = text.find_first_not_of("+-0123456789") == std::string::npos;
    if (digitsOnly && *end == '\0' && errno == 0 && i >= INT32_MIN && i <= INT32_MAX)
        return Value(static_cast<std::int64_t>(i));
    const bool numberChars = text.find_first_not_of("+-0123456789.eE") == std::string::npos;
    if (numberChars) {
        const double d = std::strtod(text.c_str(), &end);
        if (*end == '\0' && std::isfinite(d)) return Value(d);
    }
    return Value(text);
}

// Strips only spaces and tabs at both ends; an all-blank string gives an empty one.
std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// The library is built once here; its routines capture this, which is why the class cannot be
// copied.
ControlLibrary::ControlLibrary(ScriptDevice& device, ToneOutput& tone, ScriptConsole& console)
    : device_(device), tone_(tone), console_(console) {
    build();
}

// Closing here releases files, the port and the tone and writes FinalSignalOut if no Stop did so
// first.
ControlLibrary::~ControlLibrary() { Close(); }

// Close runs first so files, the port and any pending FinalSignalOut from the last run are dealt
// with before the state is wiped.
void ControlLibrary::Reset(basic::Engine& engine) {
    Close();
    engine_ = &engine;
    {
        std::lock_guard lock(keysMutex_);
        keys_.clear();
    }
    lastKeyTime_.store(0);
    values_.clear();
    valueIndex_ = 0;
    trackerField_ = 2;
    positions_.fill(PositionPair{});
    largeFont_ = false;
    // Starts from the device's current output word so that SignalOut on one bit keeps the others
    // as they are.
    outputs_ = device_.DigitalOutputs();
    finalSignalOut_ = 0;
    finalAssigned_ = false;
    toneSettings_ = {};
    seeded_ = false;
    lastRandom_ = 0.0;
    lastSerialByte_ = 0;
}

// Clearing finalAssigned_ makes a second Close (for example the destructor after Stop) write
// nothing; each file slot is reset whole, so its assigned path is forgotten too.
void ControlLibrary::Close() {
    tone_.Stop();
    serial_.Close();
    for (auto& f : files_) {
        if (f.file) std::fclose(f.file);
        f = {};
    }
    if (finalAssigned_) {
        device_.WriteDigitalOutputs(static_cast<std::uint16_t>(finalSignalOut_));
        finalAssigned_ = false;
    }
}

// When 256 unread keys are waiting, the oldest is dropped; the key is kept as 16 bits and its time
// goes into an atomic, so the script thread can read it without the lock.
void ControlLibrary::KeyPressed(int key, std::int64_t trialMs) {
    std::lock_guard lock(keysMutex_);
    if (keys_.size() == kKeyRing) keys_.pop_front();
    keys_.push_back(static_cast<std::uint16_t>(key));
    lastKeyTime_.store(trialMs);
}

template <class Pred>
bool ControlLibrary::waitFor(Pred ready) {
    while (!ready()) {
        if (!engine_ || engine_->sleepFor(kPoll)) return false;
    }
    return true;
}

// The current font is stamped when the item is queued; if the queue stays full until a halt, the
// item is dropped.
void ControlLibrary::put(ConsoleItem item) {
    item.largeFont = largeFont_;
    waitFor([&] { return console_.TryPut(item); });
}

// Blocks until a key arrives; an empty result means only that the wait was cut off by a halt.
std::optional<int> ControlLibrary::takeKey() {
    std::optional<int> key;
    waitFor([&] {
        std::lock_guard lock(keysMutex_);
        if (keys_.empty()) return false;
        key = keys_.front();
        keys_.pop_front();
        return true;
    });
    return key;
}

// One line typed at the keyboard, echoed with a "_" cursor: Enter ends it, Backspace
// takes back a character.
void ControlLibrary::readLine(std::string& line, bool echo) {
    // Each pass shows "_" and erases it before handling the key, so the cursor never stays in the
    // text; 13 is Enter and 8 Backspace, Backspace on an empty line echoes nothing, and a halt
    // returns the line as typed so far.
    line.clear();
    for (;;) {
        if (echo) put({ConsoleItem::Kind::Text, "_"});
        const auto key = takeKey();
        if (echo) put({ConsoleItem::Kind::Text, "\b"});
        if (!key) return;
        if (*key == 13) {
            if (echo) put({ConsoleItem::Kind::EndOfLine, {}});
            return;
        }
        if (*key == 8) {
            if (!line.empty()) {
                line.pop_back();
                if (echo) put({ConsoleItem::Kind::Text, "\b"});
            }
            continue;
        }
        line += static_cast<char>(*key);
        if (echo) put({ConsoleItem::Kind::Text, std::string(1, static_cast<char>(*key))});
    }
}

// A comma is looked for first and a tab only when no comma is left: "1, 2\t3" splits at the comma
// into "1", then, with no comma left, at the tab into "2", and "3" is the last. Fields past 20 are
// dropped.
void ControlLibrary::splitIntoValues(const std::string& line) {
    std::size_t start = 0;
    for (;;) {
        std::size_t sep = line.find(',', start);
        if (sep == std::string::npos) sep = line.find('\t', start);
        if (sep == std::string::npos) break;
        if (values_.size() < kMaxValues) values_.push_back(trimBlanks(line.substr(start, sep - start)));
        start = sep + 1;
    }
    // A field that is empty only because the line ended with a separator is not added, so "1,"
    // gives one value while an empty line gives one empty value.
    const std::string last = trimBlanks(line.substr(std::min(start, line.size())));
    // A blank line is one empty value, so a loop waiting for n values always moves on.
    if ((!last.empty() || start == 0) && values_.size() < kMaxValues) values_.push_back(last);
}

// Slot numbers run from 0 to 8; anything else is a script error, whether or not the slot is open.
ControlLibrary::FileSlot& ControlLibrary::slot(const Value& n) {
    const std::int64_t i = n.toInt();
    if (i < 0 || i >= kFileSlots) throw ScriptError("Bad file number " + std::to_string(i) + " (files are 0 to 8)");
    return files_[static_cast<std::size_t>(i)];
}

ControlLibrary::FileSlot& ControlLibrary::openSlot(const Value& n) {
    FileSlot& f = slot(n);
    if (!f.file) throw ScriptError("File not open");
    return f;
}

// Backslashes become slashes, drive-letter names are refused and relative names are placed in the
// device's data folder. With base "/data/t1", "/data/t1.dat" is refused, while "/data/t1.txt",
// "/data/t1x.dat" and "/data/t1.d/x" pass.
std::string ControlLibrary::scriptPath(const std::string& name) const {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) throw ScriptError("File name is empty");
    if (p.size() > 1 && p[1] == ':') throw ScriptError("Drive names are not available here: " + name);
    if (p[0] != '/') {
        std::string folder = device_.DataFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        p = folder + p;
    }
    const std::string base = device_.TrialBase();
    if (!base.empty() && p.size() > base.size() && p.compare(0, base.size(), base) == 0 && p[base.size()] == '.' &&
        p.find('/', base.size()) == std::string::npos && p != base + ".log" && p != base + ".txt")
        throw ScriptError("A script cannot use the recording's own file " + p);
    return p;
}

// The top 53 bits of the 64-bit output times 2^-53 give a double in [0, 1); it is kept so Rnd(0)
// can repeat it.
double ControlLibrary::draw() {
    lastRandom_ = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    return lastRandom_;
}

// Names registered here are all the control script sees beyond plain BASIC; "off" and "all" both
// stand for 0.
void ControlLibrary::build() {
    auto& L = library_;
    L.addConstant("pi", Value(3.1415926535897932385));
    L.addConstant("on", Value(1));
    L.addConstant("off", Value(0));
    L.addConstant("all", Value(0));

    // ---- properties ----------------------------------------------------------------
    L.addProperty("TrialTime", [this] { return Value(device_.TrialTimeMs()); });
    L.addProperty("TrialDuration", [this] { return Value(device_.TrialDurationSeconds()); });
    L.addProperty("TrackerMinX", [this] { return Value(device_.Window().xmin); });
    L.addProperty("TrackerMaxX", [this] { return Value(device_.Window().xmax); });
    L.addProperty("TrackerMinY", [this] { return Value(device_.Window().ymin); });
    L.addProperty("TrackerMaxY", [this] { return Value(device_.Window().ymax); });
    // Each colour gets X and Y properties that read the positions stored by the last ReadTracker,
    // not live values.
    static constexpr const char* colours[4] = {"Red", "Green", "Blue", "White"};
    for (std::size_t c = 0; c < 4; ++c) {
        L.addProperty(std::string(colours[c]) + "X", [this, c] { return Value(int{positions_[c].x}); });
        L.addProperty(std::string(colours[c]) + "Y", [this, c] { return Value(int{positions_[c].y}); });
    }
    // Only reports whether a key is waiting, without taking it; ReadKey takes one, waiting if
    // needed, and gives an empty string if halted.
    L.addProperty("KeyPressed", [this] {
        std::lock_guard lock(keysMutex_);
        return Value(keys_.empty() ? 0 : 1);
    });
    L.addProperty("ReadKey", [this] {
        const auto key = takeKey();
        return key ? Value(std::string(1, static_cast<char>(*key))) : Value(std::string());
    });
    L.addProperty("LastKeyTime", [this] { return Value(lastKeyTime_.load()); });
    // Never waits: when no byte is waiting it returns the previous byte again, which is 0 after
    // Reset.
    auto serialByte = [this] {
        if (auto b = serial_.Take()) lastSerialByte_ = *b;
        return lastSerialByte_;
    };
    L.addProperty("ReadSerialPortChar", [serialByte] { return Value(std::string(1, static_cast<char>(serialByte()))); });
    L.addProperty("ReadSerialPortByte", [serialByte] { return Value(int{serialByte()}); });
    L.addProperty("SerialPortDataReady", [this] { return Value(serial_.Ready() ? 1 : 0); });
    // The setter refuses anything but 0, 1 or 2 and keeps the old value in that case.
    L.addProperty("ReadTrackerField", [this] { return Value(trackerField_); },
                  [this](const Value& v) {
                      const int f = intArg(v);
                      if (f < 0 || f > 2) throw ScriptError("ReadTrackerField must be 0, 1 or 2");
                      trackerField_ = f;
                  });
    // Only the low 16 bits are kept, and nothing reaches the device until Close, which writes it
    // only if the script assigned it.
    L.addProperty("FinalSignalOut", [this] { return Value(finalSignalOut_); },
                  [this](const Value& v) {
                      finalSignalOut_ = v.toInt() & 0xFFFF;
                      finalAssigned_ = true;
                  });

    // ---- timing --------------------------------------------------------------------
    auto sleep = [this](CallArgs& a) {
        const std::int64_t ms = a[0].toInt();
        if (ms > 0) a.engine().sleepFor(std::chrono::milliseconds(ms));
        return Value();
    };
    L.addRoutine("Sleep", 1, sleep);
    L.addRoutine("DelayMS", 1, sleep);
    // Sleeps in one-second steps until sleepFor reports a halt, so the script stays parked here
    // until it is stopped.
    L.addRoutine("Halt", 0, [](CallArgs& a) {
        while (!a.engine().sleepFor(std::chrono::milliseconds(1000))) {
        }
        return Value();
    });

    // ---- printing ------------------------------------------------------------------
    L.addRoutine("Print", 1, [this](CallArgs& a) {
        put({ConsoleItem::Kind::Text, a[0].toText()});
        return Value();
    });
    L.addRoutine("PrintDone", 0, [this](CallArgs&) {
        put({ConsoleItem::Kind::EndOfLine, {}});
        return Value();
    });
    // The first argument is the column and the second the row; negative values are clamped to 0.
    L.addRoutine("GotoXY", 2, [this](CallArgs& a) {
        ConsoleItem item{ConsoleItem::Kind::GotoXY, {}};
        item.column = std::max(0, intArg(a[0]));
        item.row = std::max(0, intArg(a[1]));
        put(std::move(item));
        return Value();
    });
    L.addRoutine("ClearScreen", 0, [this](CallArgs&) {
        put({ConsoleItem::Kind::Clear, {}});
        return Value();
    });
    // The font switch affects only items queued after it, because put stamps the font at that
    // moment.
    L.addRoutine("LargeFont", 0, [this](CallArgs&) { largeFont_ = true; return Value(); });
    L.addRoutine("SmallFont", 0, [this](CallArgs&) { largeFont_ = false; return Value(); });

    // ---- input ---------------------------------------------------------------------
    auto wanted = [](const Value& v) {
        const int n = intArg(v);
        if (n < 0 || n > static_cast<int>(kMaxValues)) throw ScriptError("At most 20 values can be read at once");
        return static_cast<std::size_t>(n);
    };
    // Keeps reading lines until n values are gathered; one line may supply several, and more than
    // n (up to 20) stay available. A line ended by a halt is discarded, and valueIndex_ is reset
    // so InputParam starts at the first value.
    L.addRoutine("KeyboardInputStart", 1, [this, wanted](CallArgs& a) {
        const std::size_t n = wanted(a[0]);
        values_.clear();
        std::string line;
        while (values_.size() < n && !a.engine().haltRequested()) {
            readLine(line, true);
            if (a.engine().haltRequested()) break;
            splitIntoValues(line);
        }
        valueIndex_ = 0;
        return Value();
    });
    // Reads across as many lines as the count needs; unlike the keyboard version it has no halt
    // check, and a trailing "\r" is removed so CRLF files split the same way.
    L.addRoutine("FileInputStart", 2, [this, wanted](CallArgs& a) {
        FileSlot& f = openSlot(a[0]);
        const std::size_t n = wanted(a[1]);
        if (!f.reading) throw ScriptError("File not open for input");
        values_.clear();
        while (values_.size() < n) {
            std::string line;
            int c;
            while ((c = std::fgetc(f.file)) != EOF && c != '\n') line += static_cast<char>(c);
            // A last line without a newline still counts; only end of file with nothing read is an
            // error.
            if (c == EOF && line.empty()) throw ScriptError("Input past end of file");
            if (!line.empty() && line.back() == '\r') line.pop_back();
            splitIntoValues(line);
        }
        valueIndex_ = 0;
        return Value();
    });
    // Writes the next value, typed by typedValue, into its first argument; once the values run
    // out, the argument is left unchanged.
    L.addRoutine("InputParam", 1, [this](CallArgs& a) {
        if (valueIndex_ < values_.size()) a[0] = typedValue(values_[valueIndex_++]);
        return Value();
    }, {0});

    // ---- numbers -------------------------------------------------------------------
    L.addRoutine("Randomize", 0, [this](CallArgs&) {
        // Seeds from the steady clock's tick count, so each run gives a different sequence.
        random_.seed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        seeded_ = true;
        return Value();
    });
    // A negative argument reseeds from the number's bit pattern, so the same negative value always
    // restarts the same sequence; a positive one draws the next number and 0 repeats the last. The
    // first call with no seed yet seeds from the clock and draws, even for 0.
    L.addRoutine("Rnd", 1, [this](CallArgs& a) {
        const double n = a[0].toDouble();
        if (n < 0) {
            std::uint64_t bits;
            std::memcpy(&bits, &n, sizeof bits);
            random_.seed(bits);
            seeded_ = true;
            return Value(draw());
        }
        if (!seeded_) {
            random_.seed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
            seeded_ = true;
            return Value(draw());
        }
        return Value(n > 0 ? draw() : lastRandom_);
    });
    L.addRoutine("Sign", 1, [](CallArgs& a) {
        const double x = a[0].toDouble();
        return Value(x > 0 ? 1 : x < 0 ? -1 : 0);
    });
    // Wraps a one-argument function and raises its message on any non-finite result: Ln(0) gives
    // minus infinity and so "Invalid argument to Ln", and Exp(1000) gives "Overflow".
    auto math = [](double (*f)(double), const char* domain) {
        return [f, domain](CallArgs& a) {
            const double r = f(a[0].toDouble());
            if (!std::isfinite(r)) throw ScriptError(domain);
            return Value(r);
        };
    };
    L.addRoutine("Ln", 1, math([](double x) { return std::log(x); }, "Invalid argument to Ln"));
    L.addRoutine("Exp", 1, math([](double x) { return std::exp(x); }, "Overflow"));
    L.addRoutine("ArcSin", 1, math([](double x) { return std::asin(x); }, "Invalid argument to ArcSin"));
    L.addRoutine("ArcCos", 1, math([](double x) { return std::acos(x); }, "Invalid argument to ArcCos"));
    L.addRoutine("ArcTan", 1, math([](double x) { return std::atan(x); }, "Invalid argument to ArcTan"));
    L.addRoutine("ArcTan2", 2, [](CallArgs& a) { return Value(std::atan2(a[0].toDouble(), a[1].toDouble())); });

    // ---- tracker and digital lines ---------------------------------------------------
    L.addRoutine("ReadTracker", 0, [this](CallArgs&) {
        // The next sample the recording takes; without a tracker (or a recording that
        // takes none) every colour is missing after half a second instead of a hang.
        const std::uint64_t before = device_.PositionSerial();
        const auto deadline = std::chrono::steady_clock::now() + kTrackerWait;
        const bool fresh = waitFor([&] {
            return device_.PositionSerial() != before || std::chrono::steady_clock::now() >= deadline;
        });
        // The second serial check tells a new sample apart from the deadline passing; the deadline
        // or a halt leaves every colour missing.
        if (fresh && device_.PositionSerial() != before) positions_ = device_.Positions();
        else positions_.fill(PositionPair{});
        return Value();
    });
    // Bit 0 returns the whole input word, and bits 1 to 16 return one bit, with bit 1 the lowest:
    // for the word 0x0005, SignalIn(3) is 1.
    L.addRoutine("SignalIn", 1, [this](CallArgs& a) {
        const int bit = intArg(a[0]);
        const std::uint16_t word = device_.DigitalInputs();
        if (bit == 0) return Value(int{word});
        if (bit < 1 || bit > 16) throw ScriptError("Bad input bit " + std::to_string(bit) + " (bits are 0 to 16)");
        return Value(static_cast<int>((word >> (bit - 1)) & 1u));
    });
    // Changes the kept output word and writes all of it each time: with outputs_ at 0x0001,
    // SignalOut(3, 1) writes 0x0005; bit 0 replaces the whole word with the value's low 16 bits.
    L.addRoutine("SignalOut", 2, [this](CallArgs& a) {
        const int bit = intArg(a[0]);
        const std::int64_t value = a[1].toInt();
        if (bit == 0) {
            outputs_ = static_cast<std::uint16_t>(value & 0xFFFF);
        } else if (bit >= 1 && bit <= 16) {
            const auto mask = static_cast<std::uint16_t>(1u << (bit - 1));
            outputs_ = value != 0 ? static_cast<std::uint16_t>(outputs_ | mask)
                                  : static_cast<std::uint16_t>(outputs_ & ~mask);
        } else {
            throw ScriptError("Bad output bit " + std::to_string(bit) + " (bits are 0 to 16)");
        }
        device_.WriteDigitalOutputs(outputs_);
        return Value();
    });

    // ---- tones ---------------------------------------------------------------------
    L.addRoutine("FMPlayTone", 2, [this](CallArgs& a) {
        const double f = a[1].toDouble();
        if (!(f > 0 && f <= 48000)) throw ScriptError("Tone frequency out of range (1 to 48000 Hz)");
        toneSettings_.frequency = f;
        tone_.Play(toneSettings_);
        return Value();
    });
    // Its argument is not used.
    L.addRoutine("FMStopTone", 1, [this](CallArgs&) { tone_.Stop(); return Value(); });
    // Changes duration, loop and waveform but keeps the last frequency, while the click and noise
    // modes replace all four settings.
    L.addRoutine("FMToneMode", 0, [this](CallArgs&) {
        toneSettings_.durationMs = 500, toneSettings_.loop = true, toneSettings_.waveform = Waveform::Sine;
        return Value();
    });
    L.addRoutine("FMClickMode", 0, [this](CallArgs&) {
        toneSettings_ = {1000.0, 1, false, Waveform::Square};
        return Value();
    });
    L.addRoutine("FMNoiseMode", 0, [this](CallArgs&) {
        toneSettings_ = {1000.0, 10000, true, Waveform::Noise};
        return Value();
    });
    // The tone length is capped at 60000 ms but the wait is not, and invalid values do nothing and
    // return at once.
    L.addRoutine("Sound", 2, [this](CallArgs& a) {
        const double f = a[0].toDouble();
        const std::int64_t ms = a[1].toInt();
        if (f > 0 && f <= 48000 && ms > 0) {
            tone_.Play({f, static_cast<int>(std::min<std::int64_t>(ms, 60000)), false, Waveform::Square});
            // The beep held the script for its length; scripts use it as a delay.
            a.engine().sleepFor(std::chrono::milliseconds(ms));
            tone_.Stop();
        }
        return Value();
    });

    // ---- stimulator and the recording ------------------------------------------------
    L.addRoutine("StimSinglePulse", 2, [this](CallArgs& a) {
        // The device returns an empty string on success and otherwise a message, which becomes the
        // script error.
        if (auto why = device_.StimSinglePulse(intArg(a[0]), intArg(a[1])); !why.empty()) throw ScriptError(why);
        return Value();
    });
    L.addRoutine("StimPatternOn", 0, [this](CallArgs&) {
        if (auto why = device_.StimPatternOn(); !why.empty()) throw ScriptError(why);
        return Value();
    });
    L.addRoutine("StimPatternOff", 0, [this](CallArgs&) { device_.StimPatternOff(); return Value(); });
    L.addRoutine("StartUnitRecording", 0, [this](CallArgs&) { device_.OpenGate(); return Value(); });
    L.addRoutine("StopUnitRecording", 0, [this](CallArgs&) { device_.StopRecording(); return Value(); });

    // ---- serial port -----------------------------------------------------------------
    L.addRoutine("OpenSerialPort", 5, [this](CallArgs& a) {
        // A port is a device path ("/dev/ttyUSB0", a pseudo terminal) or a number n for /dev/ttyS(n-1).
        std::string path;
        if (a[0].type() == Value::Type::String) path = a[0].toText();
        else {
            const int n = intArg(a[0]);
            if (n < 1 || n > 256) throw ScriptError("Bad serial port number " + std::to_string(n));
            path = "/dev/ttyS" + std::to_string(n - 1);
        }
        SerialSettings s;
        s.baud = intArg(a[1]);
        const int bits = intArg(a[2]);
        s.dataBits = bits >= 4 && bits <= 7 ? bits : 8;
        s.stopBits = intArg(a[3]) == 1 ? 1 : 2;
        s.parity = std::clamp(intArg(a[4]), 0, 4);
        if (auto why = serial_.Open(path, s)) throw ScriptError(*why);
        return Value();
    });
    // Shared by both write routines, so both raise the same error when the port is closed or the
    // write fails.
    auto sendByte = [this](std::uint8_t b) {
        if (!serial_.IsOpen()) throw ScriptError("Serial port not open");
        if (!serial_.Write(b)) throw ScriptError("Serial port write failed");
    };
    L.addRoutine("WriteSerialPortChar", 1, [sendByte](CallArgs& a) {
        const std::string t = a[0].toText();
        // Only the first character is sent; empty text sends nothing.
        if (!t.empty()) sendByte(static_cast<std::uint8_t>(t[0]));
        return Value();
    });
    L.addRoutine("WriteSerialPortByte", 1, [sendByte](CallArgs& a) {
        // Only the low 8 bits are sent, so 256 sends 0.
        sendByte(static_cast<std::uint8_t>(a[0].toInt() & 0xFF));
        return Value();
    });

    // ---- files -----------------------------------------------------------------------
    L.addRoutine("AssignFileD", 2, [this](CallArgs& a) {
        FileSlot& f = slot(a[0]);
        if (f.file) throw ScriptError("File already open");
        f.path = scriptPath(a[1].toText());
        return Value();
    });
    // Files open in binary modes, so line endings are written and read byte for byte; the path
    // stays in the slot after CloseFileD.
    auto opener = [this](const char* mode, bool reading) {
        return [this, mode, reading](CallArgs& a) {
            FileSlot& f = slot(a[0]);
            if (f.file) throw ScriptError("File already open");
            if (f.path.empty()) throw ScriptError("File not assigned");
            f.file = std::fopen(f.path.c_str(), mode);
            if (!f.file) throw ScriptError((reading ? "File not found: " : "Cannot write file: ") + f.path);
            f.reading = reading;
            return Value();
        };
    };
    L.addRoutine("ResetD", 1, opener("rb", true));
    L.addRoutine("RewriteD", 1, opener("wb", false));
    L.addRoutine("AppendD", 1, opener("ab", false));
    // Closing a slot that is not open is not an error, and the path is kept, so the slot can be
    // reopened without AssignFileD.
    L.addRoutine("CloseFileD", 1, [this](CallArgs& a) {
        FileSlot& f = slot(a[0]);
        if (f.file) std::fclose(f.file);
        f.file = nullptr;
        return Value();
    });
    // Each write is flushed at once, and WriteLnD adds CRLF; a short write or a failed flush
    // becomes a script error.
    auto write = [this](CallArgs& a, bool line) {
        FileSlot& f = openSlot(a[0]);
        if (f.reading) throw ScriptError("File not open for output");
        std::string text = a[1].toText();
        if (line) text += "\r\n";
        if (std::fwrite(text.data(), 1, text.size(), f.file) != text.size() || std::fflush(f.file) != 0)
            throw ScriptError("Disk write error: " + f.path);
        return Value();
    };
    L.addRoutine("WriteD", 2, [write](CallArgs& a) { return write(a, false); });
    L.addRoutine("WriteLnD", 2, [write](CallArgs& a) { return write(a, true); });
    // Lines longer than 1 MiB are refused, and a trailing "\r" is dropped so CRLF files read the
    // same as LF ones.
    L.addRoutine("ReadLnD", 1, [this](CallArgs& a) {
        FileSlot& f = openSlot(a[0]);
        if (!f.reading) throw ScriptError("File not open for input");
        std::string line;
        int c;
        while ((c = std::fgetc(f.file)) != EOF && c != '\n') {
            line += static_cast<char>(c);
            if (line.size() > (1u << 20)) throw ScriptError("Line too long in " + f.path);
        }
        if (c == EOF && line.empty()) throw ScriptError("Read past end of file: " + f.path);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Value(line);
    });
    // Peeks one byte and pushes it back, so the next read still sees it.
    L.addRoutine("EOFD", 1, [this](CallArgs& a) {
        FileSlot& f = openSlot(a[0]);
        const int c = std::fgetc(f.file);
        if (c == EOF) return Value(true);
        std::ungetc(c, f.file);
        return Value(false);
    });
    L.addRoutine("FilePosD", 1, [this](CallArgs& a) { return Value(static_cast<std::int64_t>(std::ftell(openSlot(a[0]).file))); });
    // Flushes first so bytes still buffered by earlier writes count in the size fstat reports.
    L.addRoutine("FileSizeD", 1, [this](CallArgs& a) {
        FileSlot& f = openSlot(a[0]);
        std::fflush(f.file);
        struct stat st {};
        if (::fstat(fileno(f.file), &st) != 0) throw ScriptError("Cannot read the size of " + f.path);
        return Value(static_cast<std::int64_t>(st.st_size));
    });
}

}  // namespace zorv::script
