#include "script/ui/qt_tone_output.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace zorv::script {

namespace {

// Samples in each render, for every channel: a few milliseconds at any rate.
constexpr std::size_t kBlockFrames = 512;
// What the sink holds ahead of the speaker: a tone starts about this long after the
// script asks for it.
constexpr qint64 kSinkBufferUs = 50'000;
// The longest that commands one read takes up are held apart (twice that buffer).
constexpr double kMaxSpacingS = 0.1;

// One channel, 16 bits, at the output's own rate when it takes that; else the output's
// own format, which the stream converts to.
QAudioFormat chooseFormat(const QAudioDevice& device) {
    QAudioFormat preferred = device.preferredFormat();
    if (preferred.sampleRate() <= 0) preferred.setSampleRate(48000);
    QAudioFormat mono = preferred;
    mono.setChannelCount(1);
    mono.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(mono)) return mono;
    if (preferred.channelCount() <= 0) preferred.setChannelCount(1);
    if (preferred.sampleFormat() == QAudioFormat::Unknown) preferred.setSampleFormat(QAudioFormat::Int16);
    return preferred;
}

void writeSample(char* to, float v, QAudioFormat::SampleFormat format) {
    v = std::clamp(v, -1.0f, 1.0f);
    switch (format) {
    case QAudioFormat::UInt8: {
        // Unsigned 8-bit is silent at its middle, not at zero.
        const auto s = static_cast<std::uint8_t>(128 + std::lround(v * 127.0f));
        std::memcpy(to, &s, sizeof s);
        break;
    }
    case QAudioFormat::Int16: {
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0f));
        std::memcpy(to, &s, sizeof s);
        break;
    }
    case QAudioFormat::Int32: {
        const auto s = static_cast<std::int32_t>(std::llround(static_cast<double>(v) * 2147483647.0));
        std::memcpy(to, &s, sizeof s);
        break;
    }
    case QAudioFormat::Float: std::memcpy(to, &v, sizeof v); break;
    default: break;
    }
}

}  // namespace

ToneStream::ToneStream(const QAudioFormat& format, QObject* parent)
    : QIODevice(parent), format_(format), synth_(format.sampleRate()), block_(kBlockFrames) {
    // Unbuffered: a read ahead of what the sink asked for would delay every Play and Stop.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ToneStream::Play(const ToneSettings& tone, Clock::time_point at) { post({at, tone}); }

void ToneStream::Stop(Clock::time_point at) { post({at, std::nullopt}); }

void ToneStream::post(Command c) {
    std::lock_guard lock(mutex_);
    if (posted_.size() >= kMaxWaiting) posted_.pop_front();
    posted_.push_back(c);
}

qint64 ToneStream::bytesAvailable() const {
    // Endless: whatever the sink asks for.
    return QIODevice::bytesAvailable() + (qint64{1} << 20);
}

qint64 ToneStream::readData(char* data, qint64 maxSize) {
    {
        std::lock_guard lock(mutex_);
        due_.insert(due_.end(), posted_.begin(), posted_.end());
        posted_.clear();
    }
    while (due_.size() > kMaxWaiting) due_.pop_front();

    const int frameBytes = format_.bytesPerFrame();
    const int sampleBytes = format_.bytesPerSample();
    const int channels = format_.channelCount();
    if (frameBytes <= 0 || sampleBytes <= 0 || channels <= 0) return 0;
    const QAudioFormat::SampleFormat sampleFormat = format_.sampleFormat();
    const double rate = format_.sampleRate();
    auto frames = static_cast<std::int64_t>(std::max<qint64>(maxSize, 0) / frameBytes);
    char* to = data;
    while (frames > 0) {
        // Every command whose time has come, then samples up to the next one.
        std::int64_t untilNext = frames;
        while (!due_.empty()) {
            const Command& c = due_.front();
            if (lastApplied_) {
                const double after = std::chrono::duration<double>(c.at - *lastApplied_).count();
                // Spacing kept up to what one read can hold; a sink that stalled for
                // longer must not hold the next tone back by the whole stall.
                const double spacing = std::min(after, kMaxSpacingS);
                const auto wait = static_cast<std::int64_t>(spacing * rate) - sinceApplied_;
                if (wait > 0) {
                    untilNext = wait;
                    break;
                }
            }
            if (c.tone)
                synth_.Play(*c.tone);
            else
                synth_.Stop();
            lastApplied_ = c.at;
            sinceApplied_ = 0;
            due_.pop_front();
        }
        const auto n = static_cast<std::size_t>(std::min({frames, untilNext, static_cast<std::int64_t>(block_.size())}));
        synth_.Render(std::span<float>(block_.data(), n));
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                writeSample(to, block_[i], sampleFormat);
                to += sampleBytes;
            }
        }
        frames -= static_cast<std::int64_t>(n);
        sinceApplied_ += static_cast<std::int64_t>(n);
    }
    return to - data;
}

qint64 ToneStream::writeData(const char*, qint64) { return -1; }

QtToneOutput::QtToneOutput(QObject* parent) : QtToneOutput(QMediaDevices::defaultAudioOutput(), parent) {}

QtToneOutput::QtToneOutput(const QAudioDevice& device, QObject* parent) : QObject(parent), device_(device) {
    if (device_.isNull()) return;
    format_ = chooseFormat(device_);
    if (!format_.isValid()) {
        silentWhy_.store("the sound output offers no format to play in");
        return;
    }
    stream_ = std::make_unique<ToneStream>(format_);
    audible_.store(true);
}

QtToneOutput::~QtToneOutput() {
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
    }
    sink_.reset();
    stream_.reset();
}

void QtToneOutput::Play(const ToneSettings& tone) {
    if (!audible_.load()) {
        sayOnce(silentWhy_.load());
        return;
    }
    stream_->Play(tone);
    if (!startAsked_.exchange(true)) QMetaObject::invokeMethod(this, [this] { startSink(); }, Qt::QueuedConnection);
}

void QtToneOutput::Stop() {
    if (audible_.load()) stream_->Stop();
}

void QtToneOutput::startSink() {
    if (!audible_.load() || sink_) return;
    sink_ = std::make_unique<QAudioSink>(device_, format_);
    sink_->setBufferSize(format_.bytesForDuration(kSinkBufferUs));
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State) {
        const QAudio::Error e = sink_->error();
        if (e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError)
            giveUp("the sound output failed");
    });
    sink_->start(stream_.get());
    if (const QAudio::Error e = sink_->error(); e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError)
        giveUp("the sound output would not open");
}

void QtToneOutput::giveUp(const char* why) {
    if (!audible_.exchange(false)) return;
    silentWhy_.store(why);
    sayOnce(why);
    // Not from inside the sink's own signal.
    QTimer::singleShot(0, this, [this] {
        if (sink_) sink_->stop();
    });
}

void QtToneOutput::sayOnce(const char* why) {
    if (!said_.exchange(true)) qWarning("Script tones are silent: %s", why);
}

}  // namespace zorv::script
