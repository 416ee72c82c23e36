// The samples behind script tones: the pitch and length a script asked for, levels that
// stay in range, and no steps in the signal where a loop repeats, a tone stops or one tone
// gives way to another (a step is heard as a click).
#include "script/tone_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace zorv::script {
namespace {

std::vector<float> render(ToneSynth& s, std::int64_t n) {
    std::vector<float> out(static_cast<std::size_t>(n));
    s.Render(out);
    return out;
}

// Sign changes, zeros skipped: twice the cycles of a periodic signal.
int signChanges(const std::vector<float>& v, std::size_t from, std::size_t to) {
    int changes = 0, last = 0;
    for (std::size_t i = from; i < to; ++i) {
        const int sign = v[i] > 0 ? 1 : v[i] < 0 ? -1 : 0;
        if (sign == 0) continue;
        if (last != 0 && sign != last) ++changes;
        last = sign;
    }
    return changes;
}

float largestStep(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float worst = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) worst = std::max(worst, std::abs(v[i] - v[i - 1]));
    return worst;
}

// The most a full-level sine of `hz` moves between samples, with room for rounding.
float sineStep(double hz, int rate) {
    return static_cast<float>(2 * std::numbers::pi * hz / rate * ToneSynth::kLevel * 1.001 + 1e-6);
}

const char* name(Waveform w) {
    switch (w) {
    case Waveform::Sine: return "sine";
    case Waveform::Square: return "square";
    case Waveform::Noise: return "noise";
    }
    return "?";
}

TEST(ToneSynth, PlaysThePitchAskedFor) {
    struct Case {
        Waveform wave;
        double hz;
        int rate;
    } cases[] = {
        {Waveform::Sine, 440, 48000},   {Waveform::Sine, 1000, 44100},  {Waveform::Sine, 7000, 48000},
        {Waveform::Sine, 441.3, 22050}, {Waveform::Square, 1000, 48000}, {Waveform::Square, 250, 44100},
        {Waveform::Square, 5000, 48000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(name(k.wave)) + " " + std::to_string(k.hz) + " Hz at " + std::to_string(k.rate));
        ToneSynth s(k.rate);
        s.Play({k.hz, 500, true, k.wave});
        const auto v = render(s, k.rate);  // a second
        // Half a second after the rise: 2 sign changes a cycle.
        const std::size_t from = static_cast<std::size_t>(k.rate / 4), span = static_cast<std::size_t>(k.rate / 2);
        EXPECT_NEAR(signChanges(v, from, from + span), 2 * k.hz * 0.5, 2.0);
        // At full level once risen.
        const auto peak = std::max_element(v.begin() + static_cast<long>(from), v.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_NEAR(std::abs(*peak), ToneSynth::kLevel, 0.05 * ToneSynth::kLevel);
    }
}

TEST(ToneSynth, StaysWithinItsLevelAtEveryPitch) {
    const Waveform waves[] = {Waveform::Sine, Waveform::Square, Waveform::Noise};
    const double pitches[] = {1, 100, 1000, 9999.9, 20000, 23999};
    for (const auto w : waves) {
        for (const double hz : pitches) {
            SCOPED_TRACE(std::string(name(w)) + " " + std::to_string(hz) + " Hz");
            ToneSynth s(48000);
            s.Play({hz, 200, false, w});
            std::vector<std::int16_t> v(48000 / 4);
            s.Render(v);
            const auto loudest = std::max_element(v.begin(), v.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
            EXPECT_LE(std::abs(*loudest), 32767 * ToneSynth::kLevel + 1);
            EXPECT_GT(std::abs(*loudest), 0);
        }
    }
}

// Each Play starts the same noise: a stimulus is the same on every trial.
TEST(ToneSynth, NoiseRepeatsFromItsSeed) {
    ToneSynth a(48000, 7), b(48000, 7), c(48000, 8);
    const ToneSettings noise{1000, 10000, true, Waveform::Noise};
    a.Play(noise), b.Play(noise), c.Play(noise);
    const auto first = render(a, 4800);
    EXPECT_EQ(first, render(b, 4800));
    EXPECT_NE(first, render(c, 4800));
    a.Stop();
    render(a, a.RampSamples());
    a.Play(noise);
    EXPECT_EQ(render(a, 4800), first);
    // Not a tone in disguise: about as many samples above zero as below.
    const auto above = std::count_if(first.begin(), first.end(), [](float x) { return x > 0; });
    EXPECT_NEAR(static_cast<double>(above), 2400, 200);
}

TEST(ToneSynth, AToneThatDoesNotLoopLastsItsDuration) {
    struct Case {
        Waveform wave;
        double hz;
        int ms;
        int rate;
    } cases[] = {
        {Waveform::Sine, 1000, 500, 48000}, {Waveform::Square, 1000, 1, 48000},  // a click
        {Waveform::Square, 1000, 1, 44100}, {Waveform::Sine, 440, 3, 48000},     // shorter than its rise and fall
        {Waveform::Noise, 1000, 20, 48000}, {Waveform::Square, 733, 250, 22050},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(name(k.wave)) + " " + std::to_string(k.ms) + " ms at " + std::to_string(k.rate));
        ToneSynth s(k.rate);
        s.Play({k.hz, k.ms, false, k.wave});
        const std::int64_t n = std::llround(k.ms * k.rate / 1000.0);
        ASSERT_EQ(s.DurationSamples(k.ms), n);
        auto v = render(s, n - 1);
        EXPECT_TRUE(s.Sounding());
        const auto rest = render(s, k.rate);
        EXPECT_FALSE(s.Sounding());
        v.insert(v.end(), rest.begin(), rest.end());

        std::int64_t last = -1;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f) last = static_cast<std::int64_t>(i);
        EXPECT_LT(last, n);
        // Sound to the end: the last period holds some.
        EXPECT_GE(last, n - 1 - std::llround(k.rate / k.hz));
        // It rises and falls: silent at both ends, so neither edge clicks.
        EXPECT_EQ(v.front(), 0.0f);
        EXPECT_LT(std::abs(v[static_cast<std::size_t>(n - 2)]), 0.5f * ToneSynth::kLevel);
    }
}

TEST(ToneSynth, ALoopingSineRunsOnWithoutASeam) {
    // 441.3 Hz does not fit 500 ms in whole cycles: a tone restarted at each repeat
    // would jump where the repeats meet.
    for (const double hz : {1000.0, 441.3}) {
        SCOPED_TRACE(hz);
        const int rate = 48000;
        ToneSynth s(rate);
        s.Play({hz, 500, true, Waveform::Sine});
        const auto v = render(s, rate * 2 + rate / 2);  // five repeats
        EXPECT_TRUE(s.Sounding());
        EXPECT_LE(largestStep(v, 0, v.size()), sineStep(hz, rate));
        // Still at full level over each place where one repeat meets the next.
        for (int seam = 1; seam < 5; ++seam) {
            const auto at = static_cast<std::size_t>(seam * rate / 2);
            const auto top = std::max_element(v.begin() + static_cast<long>(at) - 100, v.begin() + static_cast<long>(at) + 100);
            EXPECT_NEAR(*top, ToneSynth::kLevel, 0.01) << "repeat " << seam;
        }
    }
}

TEST(ToneSynth, StopFadesToSilence) {
    for (const auto w : {Waveform::Sine, Waveform::Square, Waveform::Noise}) {
        SCOPED_TRACE(name(w));
        ToneSynth s(48000);
        s.Play({1000, 500, true, w});
        auto v = render(s, 10007);
        s.Stop();
        const auto tail = render(s, s.RampSamples() + 4800);
        EXPECT_FALSE(s.Sounding());
        EXPECT_TRUE(std::all_of(tail.begin() + static_cast<long>(s.RampSamples()), tail.end(), [](float x) { return x == 0.0f; }));
        // The fade takes the level down gradually, not at the first sample.
        EXPECT_GT(std::abs(tail[2]) + std::abs(tail[3]) + std::abs(tail[4]), 0.0f);
        if (w == Waveform::Sine) {
            v.insert(v.end(), tail.begin(), tail.end());
            EXPECT_LE(largestStep(v, 0, v.size()), sineStep(1000, 48000));
        }
        // Stopping again, or with nothing playing, changes nothing.
        s.Stop();
        EXPECT_EQ(render(s, 10), std::vector<float>(10, 0.0f));
    }
}

TEST(ToneSynth, ANewToneWaitsForTheOldOneToFade) {
    const int rate = 48000;
    ToneSynth s(rate);
    s.Play({1000, 500, true, Waveform::Sine});
    auto v = render(s, 3001);
    s.Play({3000, 500, true, Waveform::Sine});
    const auto after = render(s, rate / 2);
    v.insert(v.end(), after.begin(), after.end());
    EXPECT_LE(largestStep(v, 0, v.size()), sineStep(3000, rate));
    // The new pitch, once the fade and the rise are over.
    EXPECT_NEAR(signChanges(after, 2400, 2400 + 4800), 2 * 3000 * 0.1, 2.0);
    EXPECT_TRUE(s.Sounding());
}

TEST(ToneSynth, APitchTheRateCannotCarryPlaysNothing) {
    const double unplayable[] = {0, -5, 24000, 30000, 48000, std::nan("")};
    for (const double hz : unplayable) {
        SCOPED_TRACE(hz);
        ToneSynth s(48000);
        EXPECT_FALSE(s.Playable({hz, 500, true, Waveform::Sine}));
        s.Play({hz, 500, true, Waveform::Square});
        EXPECT_EQ(render(s, 480), std::vector<float>(480, 0.0f));
        // ...and stops what played, gently.
        s.Play({440, 500, true, Waveform::Sine});
        render(s, 4800);
        s.Play({hz, 500, true, Waveform::Sine});
        render(s, s.RampSamples());
        EXPECT_FALSE(s.Sounding());
    }
    // Noise has no pitch to carry.
    ToneSynth s(48000);
    s.Play({48000, 500, true, Waveform::Noise});
    EXPECT_TRUE(s.Sounding());
}

}  // namespace
}  // namespace zorv::script
