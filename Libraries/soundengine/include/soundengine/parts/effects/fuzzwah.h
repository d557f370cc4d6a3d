#pragma once
// The fuzz and wah part: a mono fuzz (pre-emphasis, level normalisation,
// anti-aliased clip, tone low-pass, cubic saturation) and a stereo wah (a
// state-variable filter swept by a pedal that a synced LFO or an envelope
// follower moves), in either order, each with a fading wet mix.
//
// Threads. setParameter and setData write targets only; render follows them
// and allocates, locks and logs nothing. The ModRate record is this part's
// own: note values in LFO mode, percent in Env mode.

#include "soundengine/dsp/antialiasedclip.h"
#include "soundengine/framework/zqeffect.h"

class FuzzWah : public ZqEffect
{
public:
    enum Parameter : int {
        kMix = 0,
        kOrder,
        kFuzz,
        kFuzzMix,
        kDrive,
        kTone,
        kOutput,
        kWah,
        kWahMix,
        kPedal,
        kMinFreq,
        kMaxFreq,
        kMinReso,
        kMaxReso,
        kFilterMode,
        kModMode,
        kModRate,
        kModDepth,
        kParameters, // 18
    };

    FuzzWah(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~FuzzWah() override;

    bool setData(long id, const void* data, long length) override;
    void setParameter(long index, float value) override;
    // ModRate (16) carries the note values in LFO mode and percent in Env mode.
    const qkParameterInfo* getParameterInfo(long index) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resetDezip() noexcept override;
    // A tempo change: the ModRate values taken again.
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    bool envMode() const noexcept { return m_env; }
    bool fuzzActive() const noexcept { return m_fuzzActive; }
    bool wahActive() const noexcept { return m_wahActive; }
    // The LFO's position, 0..2 a cycle.
    float lfoPosition() const noexcept { return m_lfo; }

private:
    void derive(long index) noexcept;
    void fuzz(float& l, float& r) noexcept;
    void wahControl() noexcept;
    void wah(float& l, float& r) noexcept;
    void clearFuzz() noexcept;
    void clearWah() noexcept;

    qkParameterInfo m_rateNotes;
    qkParameterInfo m_ratePercent;

    // Targets.
    float m_mixT = 1, m_fuzzMixT = 0, m_wahMixT = 0, m_outT = 1, m_driveT = 0, m_toneT = 0;
    float m_bias = -0.125f, m_wMin = 0, m_logRatio = 0, m_dampMin = 0, m_dampMax = 0;
    float m_modeGain = 0.178f, m_sideCoeff = 0, m_modDepth = 0, m_release = 0, m_decay = 0, m_k = 0;
    double m_cycles = 1.0;
    bool m_fuzzOn = false, m_wahOn = true, m_env = false, m_highpass = false, m_bandpass = true, m_wahFirst = false;
    int m_filterMode = 1;

    // Current values.
    float m_mix = 1, m_fuzzMix = 0, m_wahMix = 0, m_out = 1, m_drive = 0, m_tone = 0;
    float m_dMix = 0, m_dFuzzMix = 0, m_dWahMix = 0, m_dOut = 0, m_dDrive = 0, m_dTone = 0;
    bool m_fuzzActive = false, m_wahActive = false;
    float m_updateScale = 0, m_preCoeff = 0, m_levelCoeff = 0, m_detCoeff = 0;

    // Fuzz state.
    AntiAliasedClip m_clip;
    float m_pre = 0, m_level = 0, m_toneBand = 0, m_toneLow = 0, m_dc = 0;
    // Detector and wah control.
    float m_detBand = 0, m_detLow = 0, m_peak = 0, m_envelope = 0, m_slow = 0, m_lfo = 0;
    int m_counter = 0;
    float m_damping = 0, m_coefA = 0, m_coefB = 0, m_bandLevel = 0, m_bandInc = 0, m_bandWeight = 0;
    struct Channel {
        float band = 0, low = 0, side = 0, previous = 0;
    };
    Channel m_ch[2];
};
