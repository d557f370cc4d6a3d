#pragma once
// The phaser: a stereo chain of 2, 4, 6 or 8 first-order allpass stages
// whose corner frequency an LFO sweeps on a logarithmic scale, with feedback
// through a low cut against bass build-up. The corner is recomputed every N
// frames (16 at 44.1 kHz) and interpolated linearly in between; the LFO runs
// free in hertz or locked to the beat.
//
// VantorPhaser is the node ("Phaser" free, "PhaserSynced" beat-locked);
// VantorPhaserAlgo renders one deck and allocates nothing.

#include "engine/effects/effectparametertypes.h"
#include "engine/effects/vantoreffect.h"

#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class VantorPhaserAlgo : public ZqEffect
{
public:
    enum Parameter : int {
        kSync = 0,
        kRate,
        kDepth,
        kFeedback,
        kLowCut,
        kCentre,
        kPoles,
        kLfoWave,
        kOffset,
        kMix,
        kParameters, // 10
    };
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };

    VantorPhaserAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorPhaserAlgo() override;

    // The update interval of a rate: trunc(rate × 0.00036281178), in single precision.
    static int updateInterval(float sampleRate) noexcept;

    void setParameter(long index, float value) override;
    // Descriptor 1 shows the rate choices while synced, hertz otherwise.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    // The LFO update, every N frames.
    void calcLfo(float advance) noexcept;

    int interval() const noexcept { return m_interval.load(std::memory_order_relaxed); }
    int poles() const noexcept { return 2 * (m_poleChoice.load(std::memory_order_relaxed) + 1); }
    bool synced() const noexcept { return m_synced.load(std::memory_order_relaxed); }
    float increment() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    float lfoPhase() const noexcept { return m_phase; }
    float wetTarget() const noexcept { return m_wet.target.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dry.target.load(std::memory_order_relaxed); }

private:
    using Smoothed = effecttypes::Smoothed;
    struct Channel {
        std::array<float, 2> inputs {};
        std::array<float, 8> stages {};
        float coefficient = 0.0f;
        float coefficientStep = 0.0f;
        float feedback = 0.0f;
        float lowCut = 0.0f;
    };

    void apply(long index, float value) noexcept;
    void applySweep() noexcept;
    float shape(float phase) const noexcept;
    float beatTarget() const noexcept;
    static float run(float in, float& inputMemory, float* stages, int count, float a) noexcept;

    qkParameterInfo m_rateInfo;
    // Set by reset, read by both sides.
    std::atomic<int> m_interval { 16 };
    float m_reciprocal = 1.0f / 16.0f;
    int m_countdown = 1;

    std::atomic<bool> m_synced { false };
    std::atomic<int> m_poleChoice { 0 };
    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_beatRate { 2.0f };
    std::atomic<float> m_beatOffset { 0.0f };
    std::atomic<float> m_base { 0.0f };
    std::atomic<float> m_depth { 0.0f };
    std::atomic<float> m_wave { 0.0f };
    std::atomic<float> m_lowCutK { 0.0f };

    float m_phase = 0.0f;
    Smoothed m_phaseOffset;
    Smoothed m_wet;
    Smoothed m_dry;
    Smoothed m_mix;
    Smoothed m_feedback;
    std::array<Channel, 2> m_channels {};
};

class VantorPhaser : public VantorEffect, public PlainAndSyncedFactory<VantorPhaser>
{
public:
    static constexpr const char* kTypeName = "Phaser";
    static constexpr const char* kSyncedTypeName = "PhaserSynced";

    VantorPhaser(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    ~VantorPhaser() override;

    void init() override;
    void setupStandardSmartControls() override;

    VantorPhaserAlgo* algo(unsigned int deck) const;

private:
    ulvo::refptr<Property> m_rate;
};
