#pragma once
// The tape delay part: the mono sum of the input and the fed-back echoes
// pass a saturating record stage onto a circular tape whose speed wobbles
// (wow and flutter); four playback taps, each with its delay, level, pan and
// feedback, read it back; the tap sums pass tape-speed low-passes and a low
// cut. The tape holds four seconds at the tape rate (the rate halved until
// it is at most 65 kHz).
//
// Threads. setParameter stores the normalised values and counts the change;
// render derives every target from the stored values at the start of the
// next block (so a block never sees a tap set or a feedback normalisation
// half made) and glides to them. The tape is sized by prepare or by reset
// with a stream (the owner's thread, before the part is placed); before it
// exists render passes its input through. render allocates, locks and logs
// nothing; the flutter noise comes from the part's own generator.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

class TapeDelay : public ZqEffect
{
public:
    enum Parameter : int {
        kSync = 0,
        kTime,
        kSpeed,
        kInput,
        kOutput,
        kFeedback,
        kHighpass,
        kLowpass,
        kFlutRate,
        kFlutter,
        kWowRate,
        kWow,
        kMix,
        kOn1, // then Del1, Mix1, Pan1, Fbk1; taps 2 to 4 follow in fives
        kPreset = 33,
        kParameters, // 34, 33 of them shown
    };
    static constexpr int kTaps = 4;
    static constexpr int kPresets = 5;
    static constexpr int kNoteValues = 17;
    // One preset: On, Del, Mix, Pan, Fbk of taps 1 to 4 (parameters 13 to 32).
    using TapPreset = std::array<float, 20>;
    static const std::array<TapPreset, kPresets> tapPresets;
    // The tape rate of a sample rate: halved until at most 65 kHz.
    static float tapeRate(float sampleRate) noexcept;

    TapeDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~TapeDelay() override;

    void setParameter(long index, float value) override;
    // Time (1) carries the note-value type while this part is synced, else milliseconds.
    const qkParameterInfo* getParameterInfo(long index) override;
    // 'Zqzz': every tap feedback above 0.25 is held at 0.25 until a feedback is set again.
    bool setData(long id, const void* data, long size) override;
    // 33: the 80-byte record of the selected preset.
    const char* getData(long id, long& size) override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beats) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The flutter noise's generator (tests seed it).
    void setNoiseSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

    // Rendering side (and tests): the targets of the last derivation.
    int tapeLength() const noexcept { return m_length; }
    float baseDelay() const noexcept { return m_baseDelay; }
    float tapDelayTarget(int tap) const noexcept { return m_taps[static_cast<std::size_t>(tap)].delay.target; }
    float tapFeedbackTarget(int tap) const noexcept { return m_taps[static_cast<std::size_t>(tap)].feedback.target; }
    float tapGainTarget(int tap) const noexcept { return m_taps[static_cast<std::size_t>(tap)].gain.target; }
    float wetMaster() const noexcept { return m_wetMaster; }
    float dryTarget() const noexcept { return m_dry.target; }
    float speedTarget() const noexcept { return m_speed.target; }
    // Derives the targets from the stored values now (rendering side).
    void deriveTargets() noexcept;

private:
    struct Glide {
        float target = 0.0f, current = 0.0f, increment = 0.0f;
        void begin(float step) noexcept
        {
            increment = (target - current) * step;
            if (std::fabs(increment) < 1e-6f) {
                current = target;
                increment = 0.0f;
            }
        }
        void end() noexcept
        {
            current = target;
            increment = 0.0f;
        }
    };
    struct Tap {
        Glide delay, gain, pan, feedback;
    };
    void deriveBaseDelay() noexcept;
    void endDezip() noexcept;
    float tapeAt(float position) const noexcept;

    qkParameterInfo m_timeMs;
    qkParameterInfo m_timeNotes;
    std::atomic<bool> m_sync { false };
    std::atomic<std::uint32_t> m_changes { 1 };
    std::atomic<bool> m_feedbackCapped { false };
    ZqRandom m_random;

    // Rendering side.
    std::uint32_t m_derived = 0;
    FloatBuffer m_tape;
    int m_length = 0;
    int m_write = 0;
    float m_tapePhase = 0.0f;
    float m_tapeRate = 44100.0f;
    float m_baseDelay = 0.0f;
    std::array<Tap, kTaps> m_taps {};
    Glide m_speed, m_inputGain, m_dry;
    float m_wetMaster = 0.0f;
    float m_flutterState = 1.0f, m_flutterCoefficient = 0.0f, m_flutterDepth = 0.0f;
    float m_wowPhase = 0.0f, m_wowIncrement = 0.0f, m_wowDepth = 0.0f;
    std::array<float, 3> m_history {};
    std::array<WarpedLowpass5pole, 4> m_lowpass {}; // record, left, right, feedback
    float m_lastCutoff = -1.0f;
    float m_lowCut = 0.0f, m_highCutFactor = 0.7f;
    std::array<float, 3> m_lowCutState {}; // record, left, right
    std::int64_t m_tail = 0;
    mutable TapPreset m_presetOut {};
};
