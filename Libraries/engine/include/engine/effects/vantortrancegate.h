#pragma once
// The trance gate: a beat-locked step sequencer that shapes a deck's audio
// step by step. Each step of the current pattern opens with an attack, holds
// for its gate and releases while the ended step fades out beneath it; its
// signal passes plain, through a state-variable low-, band- or high-pass or
// through a six-stage phaser, at the step's level and pan. Swing lengthens
// even steps and shortens odd ones; the mix blends with the dry signal.
//
// VantorTranceGate is the node (type "TranceGate", always synced: the bank's
// rate drives "Rate"); VantorTranceGateAlgo renders one deck. Each deck's
// algorithm has a random sequence of its own, seeded from the node's path
// and the deck, so two gates differ and every render repeats.
//
// Threads. Parameters and pattern data come from the control side and are
// kept as atomics; render, reset, resetState and resetDezip run on the
// rendering thread and allocate, lock and log nothing. Exponentials, the
// cosine and the random value are taken once per step.

#include "engine/effects/trancegatepatterns.h"
#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>

class VantorTranceGateAlgo : public ZqEffect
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
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };
    static constexpr std::array<int, 21> lfoStepCounts { 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96,
        128, 192, 256 };

    VantorTranceGateAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorTranceGateAlgo() override;

    void setParameter(long index, float value) override;
    // The Pattern parameter lists the pattern names once the presets are loaded.
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;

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
    // The groove that shifts the step boundaries (none: offsets 0). Set on
    // the rendering thread or before the block is placed: nothing hands one
    // over from another thread, and no parent is asked for one.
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
    void nextStep(long offset) noexcept;
    // The step clock of one frame; the attack gain of the frame.
    float clock(long frame) noexcept;
    void decayLevels(float release) noexcept;
    void renderSilent(float** out, long frames, long offset) noexcept;
    void renderOff(float** in, float** out, long frames, long offset, float mixStep) noexcept;
    void renderFilter(int mode, float** in, float** out, long frames, long offset, float mixStep) noexcept;
    void renderPhaser(float** in, float** out, long frames, long offset, float mixStep) noexcept;
    float filterOutput(int mode, int channel, Filter& state, float x, float xp, float f, float s) const noexcept;
    static float phaserChain(Phaser& state, float x, float a, float feedback) noexcept;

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

    // Rendering thread only.
    int m_step = 0;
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

class VantorTranceGate : public VantorEffect
{
public:
    static constexpr const char* kTypeName = "TranceGate";

    VantorTranceGate(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);

    void init() override;
    void setupStandardSmartControls() override;

    VantorTranceGateAlgo* algo(unsigned int deck) const;
};
