#pragma once
// Script tones through the machine's sound output. The sink pulls samples from a
// ToneStream, which turns the synthesizer's samples into whatever format the output
// takes; the script thread only leaves its latest Play or Stop with the stream, so a
// slow or stuck sound server never holds a script up.
//
// A machine without a sound output (or whose output will not open) plays nothing, as
// SilentTone does: a rig is still usable without speakers, so this is said once on
// stderr and never as an error.

#include "script/script_host.h"
#include "script/tone_synth.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAudioSink;

namespace zorv::script {

// An endless read-only stream of tone samples in `format` (any rate, channel count and
// sample format; every channel carries the same tone).
class ToneStream final : public QIODevice {
    Q_OBJECT
public:
    // Opened for reading. Any thread; the stream then belongs to the thread that reads it.
    explicit ToneStream(const QAudioFormat& format, QObject* parent = nullptr);
    ToneStream(const ToneStream&) = delete;
    ToneStream& operator=(const ToneStream&) = delete;

    using Clock = std::chrono::steady_clock;

    // Any thread. The sink reads well ahead of the speaker, so a Play and the Stop that
    // follows it a millisecond later often reach the stream in one read: each takes effect
    // as far into the samples as it came after the one before (`at`: when it was asked
    // for), and a short beep is heard whole rather than cut before it began.
    void Play(const ToneSettings& tone, Clock::time_point at = Clock::now());
    void Stop(Clock::time_point at = Clock::now());

    // The reader's thread.
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    // The reader's thread. Whole frames only, never fewer than asked for that fit.
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Command {
        Clock::time_point at;
        std::optional<ToneSettings> tone;  // none: Stop
    };
    // Commands beyond this many wait for nobody who reads (a stalled sink): the oldest go.
    static constexpr std::size_t kMaxWaiting = 256;

    void post(Command c);

    QAudioFormat format_;
    ToneSynth synth_;
    std::vector<float> block_;
    std::mutex mutex_;
    std::deque<Command> posted_;  // guarded by mutex_
    // The reader's: commands taken whose time has not come, and where the last one applied.
    std::deque<Command> due_;
    std::optional<Clock::time_point> lastApplied_;
    std::int64_t sinceApplied_ = 0;  // samples rendered since
};

// ToneOutput through Qt's audio sink. Build and destroy it on the main thread, with a
// QCoreApplication (at least) running its event loop.
class QtToneOutput final : public QObject, public ToneOutput {
    Q_OBJECT
public:
    // The system's default sound output.
    explicit QtToneOutput(QObject* parent = nullptr);
    // `device`; a null device plays nothing.
    explicit QtToneOutput(const QAudioDevice& device, QObject* parent = nullptr);
    // Stops the sink; no Play or Stop may be under way (detach it from its port first).
    ~QtToneOutput() override;
    QtToneOutput(const QtToneOutput&) = delete;
    QtToneOutput& operator=(const QtToneOutput&) = delete;

    // Any thread; they never wait for the sound output. The sink opens at the first Play.
    void Play(const ToneSettings& tone) override;
    void Stop() override;

    // Any thread. False when tones cannot be heard: no output, or it would not open or
    // failed. True before the first Play if there is an output to try.
    bool Audible() const { return audible_.load(); }

private:
    void startSink();  // the object's thread
    void giveUp(const char* why);
    void sayOnce(const char* why);

    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<ToneStream> stream_;
    std::unique_ptr<QAudioSink> sink_;
    std::atomic<bool> audible_{false};
    std::atomic<bool> startAsked_{false};
    std::atomic<bool> said_{false};
    std::atomic<const char*> silentWhy_{"there is no sound output"};
};

}  // namespace zorv::script
