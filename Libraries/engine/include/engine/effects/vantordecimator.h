#pragma once
// The decimator: holds one input sample for a variable number of frames,
// quantizes it to a variable number of levels, optionally adds amplitude
// noise, drive with clipping and rectification, and removes the DC offset
// that results. An LFO (free in hertz or locked to the beat) and an envelope
// follower sweep the hold length once per tick (about 0.73 ms). The
// anti-aliasing mode filters the input, places the held steps as
// band-limited impulses and filters the result.
//
// VantorDecimator is the node ("Decimator" free, "DecimatorSynced" with the
// LFO on the beat); VantorDecimatorAlgo renders one deck and allocates nothing.

#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class VantorDecimatorAlgo : public ZqEffect
{
public:
    enum Parameter : int {
        kBitDepth = 0,
        kClip,
        kRectify,
        kNoise,
        kSampleRate,
        kAntiAlias,
        kPreFilter,
        kPostFilter,
        kLfoSync,
        kLfoRate,
        kLfoWave,
        kLfoDepth,
        kEnvAttack,
        kEnvRelease,
        kEnvDepth,
        kMix,
        kDcBias,
        kParameters, // 17, the last one hidden
    };
    enum Shape : int { kSine = 0, kTri, kSaw, kSquare, kMorse, kSampleHold, kRandom };
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };

    // The LFO, ticked once per tick interval; its output is unipolar 0..1.
    struct Lfo {
        int shape = kSine;
        float rate = 0.0f;
        float phase = 0.0f;
        float random = 0.0f;
        float delta = 0.0f;
        ZqRandom generator;
        float tick() noexcept;
        void sleep(float ticks) noexcept;
        void jamSync(float target) noexcept;
    };

    VantorDecimatorAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorDecimatorAlgo() override;

    void setParameter(long index, float value) override;
    // Descriptor 9 shows the beat divisions while the LFO is synced, hertz otherwise.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void resetAntiAliasingState() noexcept;
    void resetDcFilterState() noexcept;

    int tickInterval() const noexcept { return m_tickInterval.load(std::memory_order_relaxed); }
    float holdFactor() const noexcept { return m_holdFactor; }
    float levelCount() const noexcept { return m_levels.load(std::memory_order_relaxed); }
    float quantizerStep() const noexcept { return m_step.load(std::memory_order_relaxed); }
    float lfoRate() const noexcept { return m_lfoRate.load(std::memory_order_relaxed); }
    bool lfoSynced() const noexcept { return m_synced.load(std::memory_order_relaxed); }
    const Lfo& lfo() const noexcept { return m_lfo; }

private:
    struct Smoothed {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        float step = 0.0f;
        void begin(float dezip) noexcept;
        void advance() noexcept { current += step; }
        void jump() noexcept
        {
            current = target.load(std::memory_order_relaxed);
            step = 0.0f;
        }
    };
    struct AntiAlias {
        float s1 = 0.0f, y1 = 0.0f, s2 = 0.0f, y2 = 0.0f, previousY1 = 0.0f;
        float s3 = 0.0f, y3 = 0.0f, s4 = 0.0f, y4 = 0.0f, previousY3 = 0.0f;
    };

    void apply(long index, float value) noexcept;
    void applyRate() noexcept;
    float dcOfZero() const noexcept;
    float quantize(float x, float levels, float bias, float step) const noexcept;
    void placeStep(LinBli& ring, float height, float countdown) noexcept;
    void renderPlain(const float* const* in, float* const* out, long frames, bool drive) noexcept;
    void renderAntiAliased(const float* const* in, float* const* out, long frames, bool drive) noexcept;
    void tickEnvelope() noexcept;
    bool takeSample(float& left, float& right, bool drive) noexcept;

    qkParameterInfo m_rateInfo;

    // Derived on the control side.
    std::atomic<float> m_attackK { 0.0f };
    std::atomic<float> m_releaseK { 0.0f };
    std::atomic<float> m_envDepth { 0.0f };
    std::atomic<float> m_lfoDepth { 0.0f };
    std::atomic<float> m_cyclesPerBeat { 1.0f };
    std::atomic<bool> m_synced { false };
    std::atomic<int> m_shape { kSine };
    std::atomic<float> m_lfoRate { 0.0f };
    std::atomic<float> m_bias { 100.0f };
    std::atomic<float> m_levels { 1.0f };
    std::atomic<float> m_step { 0.25f };
    std::atomic<float> m_noise { 0.0f };
    std::atomic<float> m_logBase { 0.0f };
    std::atomic<bool> m_antiAlias { false };
    std::atomic<float> m_preFactor { 3.2f };
    std::atomic<float> m_postFactor { 3.2f };
    Smoothed m_mix;
    Smoothed m_drive;
    Smoothed m_clipScale;
    Smoothed m_rectify;

    // Rendering thread only.
    // Set by reset, read by both sides.
    std::atomic<int> m_tickInterval { 32 };
    int m_tickCountdown = 1;
    float m_peak = 0.0f;
    float m_envelope = 0.0f;
    Lfo m_lfo;
    float m_holdCountdown = 0.5f;
    float m_holdFactor = 1.0f;
    float m_maxHoldFactor = 100.0f;
    float m_a = 1.0f;
    float m_b = 1.0f;
    float m_dcK = 0.0f;
    std::array<float, 2> m_held {};
    std::array<float, 2> m_previousY {};
    std::array<float, 2> m_lastQuantized {};
    std::array<float, 2> m_dc {};
    std::array<AntiAlias, 2> m_filters {};
    std::array<LinBli, 2> m_rings {};
    ZqRandom m_noiseRandom;
};

class VantorDecimator : public VantorEffect, public PlainAndSyncedFactory<VantorDecimator>
{
public:
    static constexpr const char* kTypeName = "Decimator";
    static constexpr const char* kSyncedTypeName = "DecimatorSynced";

    VantorDecimator(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    ~VantorDecimator() override;

    void init() override;
    void setupStandardSmartControls() override;

    VantorDecimatorAlgo* algo(unsigned int deck) const;

private:
    ulvo::refptr<Property> m_lfoRate;
};
