#pragma once
// The look-ahead peak limiter of the main and cue channels. The signal is
// delayed by L - 1 frames (L = 1.4 ms of frames) while a hold-and-release
// detector measures the undelayed peaks; a soft-knee curve with make-up
// gain maps the peak to a gain that is smoothed (0.2 ms attack, adjustable
// release) and applied to the delayed signal. All level arithmetic goes
// through two tables, so the audio path has no log, pow or exp.
//
// Setters run on the control's thread: they clamp the normalised value to
// 0..1 (a value that is not finite is refused), publish the targets as one
// record (a sequence lock: the audio thread never sees half of a change and
// never waits) and mark the parameters pending; audio() glides the current
// values to the targets.
// The delay line is part of the block (sized for 192 kHz), so reset()
// neither frees nor allocates and audio() before reset() is safe.

#include "playback/dsp/dsp.h"

#include <array>
#include <atomic>

class ChannelLimiter : public ulvo::Dsp
{
public:
    static constexpr int kLevelTableSize = 32768;
    static constexpr int kDecibelTableSize = 1024;
    static constexpr float kLinMin = 0.0008913f; // -61 dB
    static constexpr float kLinMax = 11.220185f; // +21 dB
    static constexpr float kLinRangeInverse = 0.089132175f;
    static constexpr float kLookAheadMs = 1.4f;
    // L at 192 kHz: the longest delay line the block holds.
    static constexpr int kMaxLookAhead = 268;

    ChannelLimiter();
    ~ChannelLimiter() override;

    // Threshold -40..0 dB (40x - 40), knee 0.1..20.1 dB (20x + 0.1), make-up
    // 0..40 dB (40x), release 0.001..200 ms (199.999x + 0.001).
    void setThresh(float x);
    float getThresh() const;
    void setSoftKnee(float x);
    float getSoftKnee() const;
    void setMakeUpGain(float x);
    void setSmoothRelTime(float x);
    // The four normalised settings at once, as the setters map them.
    struct Settings {
        float threshold;
        float knee;
        float makeUp;
        float release;
    };
    void setSettings(const Settings& normalized);
    // Switching on restarts the parameters' glide from 0 dB / 0.1 dB / 0 dB.
    void setLimitingOnOff(bool on);
    bool limitingOn() const noexcept { return m_limitingOn.load(std::memory_order_relaxed); }
    // 0..1: the reduction below the make-up gain, in units of 8 dB.
    float getCurrentGainReduction() const;

    // Main thread, stream stopped: L for the rate, coefficients, gain 1.
    bool reset(qkStreamInfo* info) override;
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    // Once the tail has run out and nothing waits, silence in is silence out.
    bool isSilentOnSilence() const noexcept override
    {
        return m_tailCounter <= 0 && !m_pending.load(std::memory_order_acquire);
    }

    int lookAhead() const noexcept { return m_lookAhead; }
    // Rendering thread: the present values.
    float gain() const noexcept { return m_gain; }
    float threshold() const noexcept { return m_threshold; }
    float knee() const noexcept { return m_knee; }
    float makeUp() const noexcept { return m_makeUp; }
    float releaseCoefficient() const noexcept { return m_releaseCoefficient; }
    bool parametersPending() const noexcept { return m_pending.load(std::memory_order_relaxed); }

    // The table lookups (linear interpolation).
    float linToDBFS(float x) const noexcept;
    float dBFSToLin(float d) const noexcept;

private:
    void initParameters(float rate);
    void computeCoefficients(float rate);
    void updateDerived() noexcept;
    void restartGlide() noexcept;
    void processSideChain(float left, float right) noexcept;
    // Limiting on, nothing gliding: the per-frame path.
    void renderSteady(const float* inL, const float* inR, float* outL, float* outR, unsigned int frames) noexcept;
    float delay(int channel, float x) noexcept;
    void advanceWriteIndex() noexcept;
    // The gain computer's and smoother's targets in their own units.
    struct Targets {
        float threshold = 0.0f;
        float knee = 0.1f;
        float makeUp = 0.0f;
        float releaseCoefficient = 1.0f;
    };
    // Control side: changes the targets under the sequence lock.
    template <typename Change> void publishTargets(Change&& change);
    // Audio side: a consistent copy, or false while a writer is inside.
    bool readTargets(Targets& targets) const noexcept;

    // The level and decibel tables, the same for every limiter: made once, never changed.
    struct Tables {
        Tables();
        std::array<float, kLevelTableSize> levelToDb {};
        std::array<float, kDecibelTableSize> dbToLevel {};
    };
    static const Tables& tables();

    const Tables& m_tables;
    std::array<std::array<float, kMaxLookAhead>, 2> m_delay {};
    int m_lookAhead = 1;
    int m_writeIndex = 0;

    // Peak detector.
    float m_envelope = 0.0f;
    int m_holdCounter = 0;
    int m_counterStart = 0;
    int m_holdShift = 0;
    float m_peakReleaseComplement = 1.0f;

    // Gain computer: current values (rendering thread) and targets (control).
    float m_threshold = 0.0f;
    float m_knee = 0.1f;
    float m_makeUp = 0.0f;
    std::atomic<float> m_thresholdTarget { 0.0f };
    std::atomic<float> m_kneeTarget { 0.1f };
    std::atomic<float> m_makeUpTarget { 0.0f };
    // Odd while a writer changes the targets.
    std::atomic<unsigned int> m_targetsSequence { 0 };
    // The last consistent targets the audio thread read.
    Targets m_targets;
    float m_thresholdLevel = 1.0f;
    float m_makeUpLevel = 1.0f;
    float m_lowerKnee = 1.0f;
    float m_upperKnee = 1.0f;
    float m_q2 = -2.5f;
    float m_q0 = -0.025f;

    // Gain smoother.
    float m_attack = 1.0f;
    float m_attackComplement = 0.0f;
    std::atomic<float> m_releaseMs { 30.0f };
    float m_releaseCoefficient = 1.0f;
    float m_releaseComplement = 0.0f;
    std::atomic<float> m_releaseTarget { 1.0f };
    float m_gain = 1.0f;

    std::atomic<bool> m_limitingOn { true };
    std::atomic<bool> m_restart { false };
    std::atomic<bool> m_pending { false };
    // What the meter reads.
    std::atomic<float> m_publishedGain { 1.0f };
    std::atomic<float> m_publishedMakeUpLevel { 1.0f };
};
