// Script tones on the Qt side: the stream a sound output pulls, in each sample format it
// may ask for, fed from a script's thread; and the output on a machine without sound,
// which must take tones from any thread and stay silent without failing.
#include "script/ui/qt_tone_output.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace zorv::script {
namespace {

QAudioFormat format(QAudioFormat::SampleFormat sampleFormat, int channels, int rate) {
    QAudioFormat f;
    f.setSampleFormat(sampleFormat);
    f.setChannelCount(channels);
    f.setSampleRate(rate);
    return f;
}

// One sample in -1..1 as a sound server reads it: unsigned 8-bit is silent at 128 (Qt's own
// normalizedSampleValue takes 127 and would hear a constant offset as sound).
float decode(const char* at, QAudioFormat::SampleFormat f) {
    switch (f) {
    case QAudioFormat::UInt8: return (static_cast<float>(static_cast<unsigned char>(*at)) - 128.0f) / 127.0f;
    case QAudioFormat::Int16: {
        std::int16_t v;
        std::memcpy(&v, at, sizeof v);
        return v / 32767.0f;
    }
    case QAudioFormat::Int32: {
        std::int32_t v;
        std::memcpy(&v, at, sizeof v);
        return static_cast<float>(v / 2147483647.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default: return NAN;
    }
}

// Frames read from the stream, each channel's samples in -1..1.
std::vector<std::vector<float>> readFrames(ToneStream& s, const QAudioFormat& f, int frames) {
    const QByteArray bytes = s.read(qint64{frames} * f.bytesPerFrame());
    EXPECT_EQ(bytes.size(), qint64{frames} * f.bytesPerFrame());
    std::vector<std::vector<float>> out;
    for (qsizetype at = 0; at + f.bytesPerFrame() <= bytes.size(); at += f.bytesPerFrame()) {
        std::vector<float> frame;
        for (int c = 0; c < f.channelCount(); ++c)
            frame.push_back(decode(bytes.constData() + at + c * f.bytesPerSample(), f.sampleFormat()));
        out.push_back(frame);
    }
    return out;
}

float loudest(const std::vector<std::vector<float>>& frames) {
    float top = 0;
    for (const auto& f : frames)
        for (float v : f) top = std::max(top, std::abs(v));
    return top;
}

TEST(ToneStream, CarriesTheToneInTheOutputsFormat) {
    const QAudioFormat formats[] = {
        format(QAudioFormat::Int16, 1, 48000), format(QAudioFormat::Int16, 2, 44100),
        format(QAudioFormat::Float, 1, 48000), format(QAudioFormat::UInt8, 2, 22050),
        format(QAudioFormat::Int32, 1, 96000),
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(::testing::Message() << f.sampleFormat() << " x" << f.channelCount() << " at " << f.sampleRate());
        ToneStream s(f);
        // Silence before any tone is the format's own (unsigned 8-bit sits at 128).
        EXPECT_EQ(loudest(readFrames(s, f, 1000)), 0.0f);

        std::thread([&s] { s.Play({1000, 500, true, Waveform::Sine}); }).join();
        const auto tone = readFrames(s, f, f.sampleRate() / 10);
        EXPECT_NEAR(loudest(tone), ToneSynth::kLevel, 0.02);
        for (const auto& frame : tone) ASSERT_TRUE(std::all_of(frame.begin(), frame.end(), [&](float v) { return v == frame[0]; }));

        std::thread([&s] { s.Stop(); }).join();
        auto tail = readFrames(s, f, f.sampleRate() / 10);
        tail.erase(tail.begin(), tail.begin() + static_cast<long>(ToneSynth::kRampMs * f.sampleRate() / 1000.0 + 1));
        EXPECT_EQ(loudest(tail), 0.0f);
    }
}

TEST(ToneStream, HandsOutWholeFramesOnly) {
    const QAudioFormat f = format(QAudioFormat::Int16, 2, 48000);
    ToneStream s(f);
    s.Play({440, 500, true, Waveform::Square});
    for (const qint64 asked : {1, 3, 4, 7, 4099}) {
        const QByteArray got = s.read(asked);
        EXPECT_EQ(got.size(), asked / f.bytesPerFrame() * f.bytesPerFrame()) << asked;
    }
}

// A sink reads tens of milliseconds at a time, so a script's Play and the Stop that follows
// it soon after arrive together: the tone must still last until the Stop, not vanish.
TEST(ToneStream, APlayAndItsStopInOneReadKeepTheirSpacing) {
    const QAudioFormat f = format(QAudioFormat::Float, 1, 48000);
    const auto ramp = static_cast<std::int64_t>(ToneSynth::kRampMs * 48);
    struct Case {
        ToneSettings tone;
        int stopAfterMs;
        std::int64_t lastSound;  // the last sample that may sound
    } cases[] = {
        {{1000, 1, false, Waveform::Square}, 1, 48},        // a click, stopped as it ends
        {{1000, 30, false, Waveform::Square}, 30, 30 * 48},  // Sound 1000, 30
        {{700, 500, true, Waveform::Sine}, 20, 20 * 48 + ramp},
        {{700, 500, true, Waveform::Noise}, 45, 45 * 48 + ramp},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stopAfterMs);
        ToneStream s(f);
        const auto t0 = ToneStream::Clock::now();
        s.Play(k.tone, t0);
        s.Stop(t0 + std::chrono::milliseconds(k.stopAfterMs));
        const auto frames = readFrames(s, f, 4800);
        std::int64_t last = -1;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i][0] != 0.0f) last = static_cast<std::int64_t>(i);
        EXPECT_LE(last, k.lastSound);
        EXPECT_GE(last, std::max(k.lastSound - ramp - 48, k.lastSound / 2));
    }
}

// The rule for every machine without sound: tones are taken and nothing is heard.
TEST(QtToneOutput, WithoutASoundOutputTakesTonesFromAnyThreadAndStaysSilent) {
    QtToneOutput out{QAudioDevice()};
    EXPECT_FALSE(out.Audible());
    TonePort port;
    port.Attach(&out);
    std::thread script([&port] {
        for (int i = 0; i < 200; ++i) {
            port.Play({1000.0 + i, 1, false, Waveform::Square});
            port.Stop();
        }
    });
    script.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(out.Audible());
    port.Attach(nullptr);
    port.Play({});  // silent once detached
}

}  // namespace
}  // namespace zorv::script
