#pragma once
// The talk box part: each channel through a 20th-order all-pole lattice whose
// reflection coefficients and gain come from a closed loop of 42 vowel
// frames. The vowel position is set by a parameter and moved by a free or
// tempo-synced LFO and an envelope follower on the input, all once per tick
// (about 0.73 ms); a formant shift stretches the coefficient series. The
// lattice runs with a row delay of 3 (doubled for each halving that brings
// the rate to 64 kHz or below).
//
// Threads. setParameter stores single values as relaxed atomics; the
// coefficients the lattices read change only on the rendering thread (reset
// and render), which allocates, locks and logs nothing. The LFO's random
// shapes and the vowel dither draw from generators of the part's own; the
// rate's type switch on sync is the instance's own record.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/oscillators.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

// A float of 0 to 1 shown as the vowel name at trunc(v × 12.9).
class qkParameterTypeVowel : public qkParameterTypeFloat
{
public:
    qkParameterTypeVowel();
    void value2string(char* buffer, float value) const override;
};

class TalkBox : public ZqEffect
{
public:
    enum Parameter : int {
        kVowel = 0,
        kFormant,
        kLfoSync,
        kLfoRate,
        kLfoWave,
        kLfoDepth,
        kEnvThresh,
        kEnvAttack,
        kEnvRelease,
        kEnvDepth,
        kMix,
        kParameters, // 11
    };
    enum Shape : int { kSine = 0, kTri, kSaw, kSquare, kSampleHold, kRandom };
    static constexpr int kFrames = 42;
    static constexpr int kOrder = 20;
    // Gain, then the 20 reflection coefficients, per vowel frame.
    static const float coeffs[kFrames][kOrder + 1];
    // getData id of the published vowel position (float).
    static constexpr long kVowelPosition = 12;

    // The vowel LFO, stepped once per tick; values 0 .. 1.
    struct LFO {
        int shape = 0;
        float increment = 0.0f;
        float phase = 0.0f;
        float current = 0.0f;
        float difference = 0.0f;
        void setRate(float perTick) noexcept { increment = perTick; }
        void setShape(int s) noexcept { shape = s; }
        float tick(ZqRandom& random) noexcept;
        void sleep(long ticks) noexcept;
        void jamSync(float p) noexcept;
    };

    TalkBox(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~TalkBox() override;

    const char* getData(long id, long& size) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beats) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    // The row delay and the 48 kHz family flag of a rate.
    static int latticeDelayFor(float sampleRate) noexcept;
    static bool rateFamilyFor(float sampleRate) noexcept;

    // Rendering side (tests).
    int latticeDelay() const noexcept { return m_delay; }
    float formantStretch() const noexcept { return m_stretch.load(std::memory_order_relaxed); }
    float publishedVowel() const noexcept { return m_published.load(std::memory_order_relaxed); }
    int currentFrame() const noexcept { return m_frame; }
    int tickLength() const noexcept { return m_tickLength; }
    float currentGain() const noexcept { return m_gain; }
    const float* reflections() const noexcept { return m_reflections; }
    const LFO& lfo() const noexcept { return m_lfo; }

private:
    void apply(long index, float v) noexcept;
    void applyRate() noexcept;
    void loadFrame(int frame) noexcept;
    void tick() noexcept;

    qkParameterInfo m_rateHz;
    qkParameterInfo m_rateNotes;

    // Control side writes, rendering side reads.
    std::atomic<float> m_position { 0.3f };
    std::atomic<float> m_stretch { 1.0f };
    std::atomic<bool> m_sync { false };
    std::atomic<float> m_syncRate { 1.0f };
    std::atomic<float> m_increment { 0.0f };
    std::atomic<int> m_shape { 0 };
    std::atomic<float> m_lfoDepth { 0.0f };
    std::atomic<float> m_threshold { 0.0f };
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_envDepth { 1e-8f };
    std::atomic<float> m_wet { 1.0f };
    std::atomic<float> m_published { 0.3f };
    std::atomic<bool> m_rateFamily { false };
    float m_vowelAnswer = 0.0f; // getData's copy (control side)

    // Rendering thread.
    float m_gain = 0.0f;
    float m_reflections[kOrder] = {};
    LatticeFilter m_lattice[2];
    int m_delay = 3;
    int m_tickLength = 32;
    int m_tickCounter = 1;
    float m_smoothing = 0.0f;
    float m_smoothedWet = 1.0f;
    float m_peak = 0.0f;
    float m_envelope = 0.0f;
    int m_frame = 0;
    LFO m_lfo;
    ZqRandom m_random;
    RepeatableRandomNumber m_dither;
};
