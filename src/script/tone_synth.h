#pragma once
// The samples behind a script's tones, for whichever sound output plays them: a sine,
// a square or noise at the script's frequency and length, mono, at the output's rate.
//
// Every tone rises and falls over a few milliseconds, and Stop fades rather than cuts:
// a step in the signal is heard as a click, and an animal hears it as a second stimulus.
// A looping tone runs on with its phase unbroken until stopped, so its repeats join
// without a seam. A new Play while a tone sounds fades the old one out first.
//
// Threads: one object is used by one thread at a time (the sound output's); whoever hands
// tones over from other threads does its own locking.

#include "script/script_host.h"

#include <cstdint>
#include <span>

namespace zorv::script {

class ToneSynth {
public:
    // Peak level of every waveform, as a fraction of full scale: loud enough to hear on
    // a rig's amplifier, with room left for the output's own mixing.
    static constexpr float kLevel = 0.5f;
    // Length of each rise, fall and stop fade.
    static constexpr double kRampMs = 5.0;

    // `sampleRate` in Hz (a rate below 1000 is taken as 1000); `noiseSeed` makes noise
    // repeatable, each Play starting the sequence afresh.
    explicit ToneSynth(int sampleRate, std::uint32_t noiseSeed = 0x2545F491u);
    ToneSynth(const ToneSynth&) = delete;
    ToneSynth& operator=(const ToneSynth&) = delete;

    // Starts `tone` from its beginning. A frequency this rate cannot carry (not above 0,
    // not below half the rate, or not a number) plays nothing, rather than a wrong pitch
    // folded back from above the rate; noise has no frequency and always plays.
    void Play(const ToneSettings& tone);
    // Fades out whatever sounds (and drops a tone waiting for a fade to end).
    void Stop();

    // The next samples, in -1..1 (16-bit: full scale 32767). Silence once nothing sounds.
    void Render(std::span<float> out);
    void Render(std::span<std::int16_t> out);

    // A tone sounds or fades.
    bool Sounding() const { return phase_ != Phase::Idle; }
    int SampleRate() const { return rate_; }
    // Whether `tone` would be heard at this rate (see Play).
    bool Playable(const ToneSettings& tone) const;
    // Samples in each rise, fall and stop fade.
    std::int64_t RampSamples() const { return ramp_; }
    // Samples a non-looping tone of `durationMs` lasts, its rise and fall inside them.
    std::int64_t DurationSamples(int durationMs) const;

private:
    enum class Phase : std::uint8_t { Idle, Sounding, FadingOut };

    void begin(const ToneSettings& tone);
    float waveSample();
    float nextNoise();

    int rate_;
    std::int64_t ramp_;
    std::uint32_t seed_;
    Phase phase_ = Phase::Idle;
    ToneSettings tone_;
    bool waiting_ = false;  // a tone to start once the fade ends
    ToneSettings next_;
    double cycle_ = 0.0;     // position within the waveform's period, 0..1
    double step_ = 0.0;      // cycles per sample
    std::int64_t at_ = 0;    // samples since the tone began
    std::int64_t length_ = 0;  // a non-looping tone's samples
    float gain_ = 0.0f;       // the envelope where a fade began
    std::int64_t fadeAt_ = 0;  // samples into the fade
    std::uint32_t noise_ = 0;
};

}  // namespace zorv::script
