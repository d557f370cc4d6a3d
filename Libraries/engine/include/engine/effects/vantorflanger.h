#pragma once
// The flanger: a stereo modulated short delay with saturating feedback. Each
// channel reads an interleaved delay line at a time that an LFO sweeps
// between the predelay and predelay plus depth; the LFO runs free in hertz
// or locked to the beat. A trigger restarts the sweep at half mix, which
// glides back over two beats after release.
//
// VantorFlanger is the node ("Flanger" free, "FlangerSynced" beat-locked);
// VantorFlangerAlgo renders one deck. The delay line is allocated when the
// algorithm is built, for rates up to 192 kHz; reset and render only clear
// and use the part the current rate needs.

#include "engine/effects/effectparametertypes.h"
#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/flangerline.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cmath>

class VantorFlangerAlgo : public ZqEffect
{
public:
    enum Parameter : int {
        kTrigger = 0,
        kSync,
        kRate,
        kDepth,
        kPreDelay,
        kFeedback,
        kInvert,
        kLowCut,
        kLfoWave,
        kLfoPhase,
        kMix,
        kParameters, // 11
    };
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };
    static constexpr float kMaxRate = 192000.0f;
    static constexpr long kShortenTailId = 0x5A717A7A; // 'Zqzz'

    VantorFlangerAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorFlangerAlgo() override;

    void setParameter(long index, float value) override;
    // Descriptor 2 shows the rate choices while synced, hertz otherwise.
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long length) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The dry and wet gain targets of a mix value, without the trigger.
    void setMix(float mix) noexcept;

    // Delay line length in floats (two per frame) for the current rate.
    int delayLength() const noexcept { return m_line.length(); }
    bool synced() const noexcept { return m_synced.load(std::memory_order_relaxed); }
    bool dirty() const noexcept { return m_dirty.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_dry.target.load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_wet.target.load(std::memory_order_relaxed); }
    // Rendering thread: the dry gain it glides to, the trigger's while the
    // trigger's envelope holds, the knobs' otherwise.
    float renderedDryTarget() const noexcept { return m_envelope > 0.0f ? m_triggerGains.dry : dryTarget(); }
    float feedbackTarget() const noexcept { return m_feedback.target.load(std::memory_order_relaxed); }
    float lowCutCoefficient() const noexcept { return m_lowCutK.load(std::memory_order_relaxed); }
    float lfoIncrement() const noexcept { return m_lfoIncrement.load(std::memory_order_relaxed); }
    float lfoPhase() const noexcept { return m_phase; }

private:
    using Smoothed = effecttypes::Smoothed;

    void apply(long index, float value) noexcept;
    struct Gains {
        float dry = 1.0f;
        float wet = 0.0f;
    };
    // The dry and wet gains of a mix share `m` at the feedback and invert set.
    Gains gainsFor(float m) noexcept;
    // Control side: the knobs' gain targets.
    void setGains(float m) noexcept;
    float shape(float phase, float wave) const noexcept;
    double beatDistance() const noexcept;
    double beatsPerFrame() const noexcept;

    // The sound path the Flanger part runs too.
    FlangerLine m_line;
    qkParameterInfo m_rateInfo;

    std::atomic<bool> m_synced { false };
    std::atomic<bool> m_triggerOn { false };
    std::atomic<bool> m_dirty { true };
    std::atomic<float> m_lfoIncrement { 0.0f };
    std::atomic<float> m_beatRate { 2.0f };
    std::atomic<float> m_lowCutK { 0.0f };

    // Rendering thread only: the trigger's envelope and the gains it holds,
    // kept apart from the knobs' targets so that neither side overwrites the other.
    bool m_latched = false;
    float m_envelope = 0.0f;
    Gains m_triggerGains;
    float m_phase = 0.0f;
    Smoothed m_preDelay;
    Smoothed m_depth;
    Smoothed m_feedback;
    Smoothed m_phaseOffset;
    Smoothed m_wave;
    Smoothed m_wet;
    Smoothed m_dry;
};

class VantorFlanger : public VantorEffect, public PlainAndSyncedFactory<VantorFlanger>
{
public:
    static constexpr const char* kTypeName = "Flanger";
    static constexpr const char* kSyncedTypeName = "FlangerSynced";

    VantorFlanger(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);

    void init() override;
    void setupStandardSmartControls() override;

    VantorFlangerAlgo* algo(unsigned int deck) const;
};
