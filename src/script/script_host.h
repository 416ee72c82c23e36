#pragma once
// What a control script reaches beyond plain BASIC, as interfaces the recording (or a
// test) implements: the unit and the trial, the tone output, and the console the script
// prints to. Nothing here knows about windows.

#include "packets/packet_decoding.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zorv::script {

// The trial and the unit as the script sees them. Every method is called on the script
// thread and must return promptly: anything the main thread must do is posted there.
class ScriptDevice {
public:
    virtual ~ScriptDevice();
    // Time since the trial started counting, in ms; 0 while the count waits.
    virtual std::int64_t TrialTimeMs() const = 0;
    virtual int TrialDurationSeconds() const = 0;
    virtual TrackingWindow Window() const = 0;
    // Digital input lines 16..1 of the latest packet the recording saw.
    virtual std::uint16_t DigitalInputs() const = 0;
    // Serial number of the latest position sample the recording took, and that sample.
    virtual std::uint64_t PositionSerial() const = 0;
    virtual PositionSample Positions() const = 0;
    // The digital output word in force, and a new one: stored as `digout_state` and sent to the unit.
    virtual std::uint16_t DigitalOutputs() const = 0;
    virtual void WriteDigitalOutputs(std::uint16_t word) = 0;
    // Stimulator calls; a non-empty answer is the reason nothing was done.
    virtual std::string StimSinglePulse(int widthUs, int currentUa) = 0;
    virtual std::string StimPatternOn() = 0;
    virtual void StimPatternOff() = 0;
    // Opens the recording's count (StartUnitRecording).
    virtual void OpenGate() = 0;
    // Asks the recording to end, as the recording window's stop does.
    virtual void StopRecording() = 0;
    // Where bare script file names live.
    virtual std::string DataFolder() const = 0;
    // The running trial's base name: its own files are never a script's to write.
    virtual std::string TrialBase() const = 0;
};

enum class Waveform : std::uint8_t { Sine, Square, Noise };

struct ToneSettings {
    double frequency = 1000.0;
    int durationMs = 500;
    bool loop = true;
    Waveform waveform = Waveform::Sine;
};

// The tone generator. Any thread; a machine without a sound device plays nothing.
class ToneOutput {
public:
    virtual ~ToneOutput();
    virtual void Play(const ToneSettings& tone) = 0;
    virtual void Stop() = 0;
};

class SilentTone final : public ToneOutput {
public:
    void Play(const ToneSettings&) override {}
    void Stop() override {}
};

// The tone output a front end attaches (Qt audio in the desktop program); silent until
// one is attached. Attach on the main thread while no script plays.
class TonePort final : public ToneOutput {
public:
    void Attach(ToneOutput* output) { target_.store(output ? output : &silent_); }
    void Play(const ToneSettings& tone) override { target_.load()->Play(tone); }
    void Stop() override { target_.load()->Stop(); }

private:
    SilentTone silent_;
    std::atomic<ToneOutput*> target_{&silent_};
};

// One item the script printed: text at the cursor, the end of a line, a cursor move
// (GotoXY in characters) or a cleared screen.
struct ConsoleItem {
    enum class Kind : std::uint8_t { Text, EndOfLine, GotoXY, Clear } kind = Kind::Text;
    std::string text;
    int column = 0, row = 0;
    bool largeFont = false;
};

// What the script printed and the recording window has not drawn yet. The script thread
// writes, the window (or the command line) takes. A full console makes the script wait,
// as a slow display would. Any thread.
class ScriptConsole {
public:
    static constexpr std::size_t kCapacity = 4096;

    // False when the console is full.
    bool TryPut(ConsoleItem item);
    std::vector<ConsoleItem> TakeAll();
    void Clear();

private:
    std::mutex mutex_;
    std::deque<ConsoleItem> items_;
};

}  // namespace zorv::script
