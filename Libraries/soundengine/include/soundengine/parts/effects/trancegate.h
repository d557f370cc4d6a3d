#pragma once
// The trance gate part: a beat-locked step gate that shapes a stereo signal
// step by step. Each step of the current pattern opens with an attack, holds
// for its gate and releases while the ended step fades out beneath it; its
// signal passes plain, through a state-variable low-, band- or high-pass or
// through a six-stage phaser, at the step's level and pan. Swing lengthens
// even steps and shortens odd ones; the mix blends with the dry signal.
//
// The step clock is found again from the song position at every step start
// (a boundary up to 0.05 beat ahead already counts), shifted by the groove
// the parent answers for 'grve'. The deck trance gate renders with the same
// class under a rate list of its own.
//
// Threads. Parameters come from the control side as single atomics; pattern
// writes go through the pattern store, which render reads whole or not at
// all. The parent's groove is asked for in idle and handed to render through
// a one-slot handover; step starts go the other way through a ring that idle
// drains into 'step' notices. render, reset, resetState, resetDezip and
// resync allocate, lock and log nothing. Exponentials, the cosine and the
// random value are taken once per step.

#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/trancegatepatterns.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class TranceGate : public ZqEffect
{
public:
    enum Parameter : int {
        kPattern = 0,
        kRate,
        kSwing,
        kAttack,
        kGate,
        kRelease,
        kFilterMode,
        kCutoff,
        kReso,
        kEnvMod,
        kLfoMod,
        kLfoSteps,
        kMix,
        kVisibleParameters, // 13
        kTotalParameters = kVisibleParameters + TranceGatePatterns::kPatterns, // 45
    };
    enum FilterMode : int { kOff = 0, kLowPass, kBandPass, kHighPass, kPhaser };

    static constexpr float NORMALIZE = 0.006666667f;
    static constexpr float TWO_PI = 6.2831855f;
    // Steps per beat of the Rate choices, in list order: dotted, notes, triplets.
    static constexpr std::array<float, 15> rateScale { 1.0f / 3.0f, 2.0f / 3.0f, 4.0f / 3.0f, 8.0f / 3.0f, 16.0f / 3.0f,
        0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 0.75f, 1.5f, 3.0f, 6.0f, 12.0f };
    static constexpr std::array<int, 21> lfoStepCounts { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96,
        128, 192, 256 };
    // The notice (kind 5, data: the int64 frame counted from reset) idle sends per step start.
    static constexpr long kStepStartNotice = 0x73746570; // 'step'
    static constexpr int kStepRing = 256;
    // The parent's groove block: 16 float32 offsets in beats.
    static constexpr long kGrooveId = 0x67727665; // 'grve'

    // The part as patch XML builds it ("TranceGate").
    TranceGate(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~TranceGate() override;

    void setParameter(long index, float value) override;
    // The Pattern parameter lists the preset names once this part loaded them.
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    // Asks the parent for its groove on every tenth call (the first included)
    // and sends the step starts render noted.
    void idle() override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void resetFilterStates() noexcept;
    void resetPhaserStates() noexcept;

    TranceGatePatterns& patterns() { return m_patterns; }
    const TranceGatePatterns& patterns() const { return m_patterns; }
    int currentStep() const noexcept { return m_step; }
    // The groove that shifts the step boundaries (none: offsets 0), for the
    // rendering thread or before the block is placed; the parent's groove
    // arrives through idle.
    GrooveOffset& groove() noexcept { return m_groove; }
    ZqRandom& random() noexcept { return m_random; }
    // The seed of the "Random" LFO, set before the block is placed; reset and
    // resetState restart its sequence.
    void setSeed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }
    float rate() const noexcept { return m_rate.load(std::memory_order_relaxed); }
    float swing() const noexcept { return m_swing.load(std::memory_order_relaxed); }
    float phaseIncrement() const noexcept { return m_phaseIncrement; }
    // The current step's level before its release (tests).
    float stepLevel() const noexcept { return m_level; }
    // Frames rendered since reset (the clock of the step-start notices).
    std::int64_t framesRendered() const noexcept { return m_framesRendered; }

protected:
    // A gate with its own table (13 parameters first, then the 32 pattern
    // records) and its own steps per beat for the Rate choices; `askForGroove`
    // false keeps idle from asking the parent for its groove.
    TranceGate(std::vector<qkParameterInfo> table, const float* rates, int rateCount, bool askForGroove,
        qkDSP_Parent* parent, qkStreamInfo* info);

private:
    struct Filter {
        float band = 0.0f;
        float low = 0.0f;
    };
    struct Phaser {
        float input = 0.0f;
        std::array<float, 6> stages {};
    };
    struct StepSet {
        float frequency = 0.0f;
        float damping = 0.0f;
        float level = 0.0f;
        float pan = 0.0f;
        float coefficient = 0.0f;
        float feedback = 0.0f;
        float wet = 0.0f;
        std::array<Filter, 2> filters {};
        std::array<Phaser, 2> phasers {};
    };

    // The coefficient of one parameter from its value, without notifying.
    void apply(long index, float value) noexcept;
    void nextStep(long frame) noexcept;
    // The step clock of one frame; the attack gain of the frame.
    float clock(long frame) noexcept;
    void decayLevels(float release) noexcept;
    void takeGroove() noexcept;
    void noteStepStart(long frame) noexcept;
    void renderSilent(float** out, long frames, long offset) noexcept;
    void renderOff(float** in, float** out, long frames, long offset, float mixStep) noexcept;
    void renderFilter(int mode, float** in, float** out, long frames, long offset, float mixStep) noexcept;
    void renderPhaser(float** in, float** out, long frames, long offset, float mixStep) noexcept;
    float filterOutput(int mode, int channel, Filter& state, float x, float xp, float f, float s) const noexcept;
    static float phaserChain(Phaser& state, float x, float a, float feedback) noexcept;

    const float* const m_rates;
    const int m_rateCount;
    const bool m_askForGroove;
    TranceGatePatterns m_patterns;
    qkParameterInfo m_patternInfo;
    GrooveOffset m_groove;
    ZqRandom m_random;

    // Derived from the parameters on the control side.
    std::atomic<float> m_rate { 1.0f };
    std::atomic<float> m_swing { 0.0f };
    std::atomic<float> m_attackFactor { 1.0f };
    std::atomic<float> m_gateModifier { 0.0f };
    std::atomic<float> m_releaseCoefficient { 0.0f };
    std::atomic<float> m_cutoffOffset { 0.0f };
    std::atomic<float> m_dampingModifier { 0.0f };
    std::atomic<float> m_envelopeDepth { 0.0f };
    std::atomic<float> m_lfoDepth { 0.0f };
    std::atomic<float> m_mixTarget { 1.0f };
    std::atomic<int> m_filterMode { kLowPass };
    std::atomic<int> m_lfoSteps { 0 };

    // The parent's groove on its way from idle to render.
    std::array<float, GrooveOffset::kGrooveSixteenths> m_grooveHandover {};
    std::atomic<bool> m_grooveWaiting { false };
    int m_idleCountdown = 1;
    // Step starts on their way from render to idle.
    std::array<std::int64_t, kStepRing> m_stepStarts {};
    std::atomic<std::uint32_t> m_stepsWritten { 0 };
    std::uint32_t m_stepsRead = 0;

    // Rendering thread only.
    std::int64_t m_framesRendered = 0;
    long m_blockOffset = 0;
    int m_step = 0;
    TranceGatePatterns::StepRead m_stepRead;
    float m_phase = 1.0f;
    float m_phaseIncrement = 1.0f;
    float m_attack = 1.0f;
    float m_energy = 1e-8f;
    float m_mix = 1.0f;
    float m_logFrequencyBase = 0.0f;
    float m_gate = 0.0f;
    float m_frequency = 0.0f;
    float m_damping = 0.0f;
    float m_level = 0.0f;
    float m_pan = 0.0f;
    float m_coefficient = 0.0f;
    float m_feedback = 0.0f;
    float m_wet = 0.0f;
    std::array<Filter, 2> m_filters {};
    std::array<Phaser, 2> m_phasers {};
    StepSet m_previous;
    std::array<float, 2> m_lastInput {};
};
