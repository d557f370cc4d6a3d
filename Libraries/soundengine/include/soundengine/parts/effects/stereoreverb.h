#pragma once
// The stereo room reverb part: an input width stage, the predelay and early
// reflections core, the late reverb core, an early/late balance, a high cut on
// the wet signal, an output width stage and a dry/wet mix.
//
// Threads. setParameter comes from the control side: it writes the cores'
// atomic targets and this part's atomic gains and coefficients; render takes
// them at the start of a block and glides the gains. Both cores are
// allocated at construction; the work buffers grow in reset (the owner's
// thread, before the part is placed) to the stream's largest block, so
// setData and render allocate, lock and log nothing. Before its first reset
// the part passes its input through; a block longer than its buffers comes
// out silent.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/reverbcores.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

// The reverb time: v shows as (v + 0.45) / (1 − v) seconds, "+inf" above
// 0.99; a typed t becomes (t − 0.45) / (t + 1), 0 below 0.45 and 1 above 144.
class qkParameterTypeW2RevT : public qkParameterTypeFloat
{
public:
    qkParameterTypeW2RevT();
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
};

class StereoReverb : public ZqEffect
{
public:
    enum Parameter : int {
        kPreDelay = 0,
        kERGain,
        kRoomSize,
        kRTimeMain,
        kRTimeHigh,
        kRTFreqHigh,
        kHighCut,
        kMix,
        kInWidth,
        kERType,
        kERSpread,
        kReverbDelay,
        kDensity,
        kAmbience,
        kRTimeLow,
        kRTFreqLow,
        kOutWidth,
        kParameters, // 17
    };
    // setData: clears the tail (both cores' lines and the work buffers).
    static constexpr long kResetId = 0x72736574; // 'rset'
    // setData: caps the decay (RTimeMain 0.7, RTimeLow and RTimeHigh 0.5)
    // without changing the stored values, until they are set again or reset.
    static constexpr long kDisableId = 0x5A717A7A; // 'Zqzz'
    // setData: the part becomes fully wet, and fully wet is its Mix default
    // from then on, and the Mix default of every reverb made afterwards
    // (those made before keep their own).
    static constexpr long kFullyWetId = 0x44564343; // 'DVCC'
    // The Mix default a new reverb takes (0.5 until a 'DVCC').
    static float mixDefaultForNewParts() noexcept;

    // The constant-power crossfade curve g(s) = 1 − 1.35 s² + 0.35 s³.
    static float gainCurve(float s) noexcept;
    struct WidthMatrix {
        float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    };
    static WidthMatrix widthMatrix(float x) noexcept;

    StereoReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoReverb() override;

    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long size) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets as setParameter derived them (for checks).
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float erTarget() const noexcept { return m_target[kEr].load(std::memory_order_relaxed); }
    float tailTarget() const noexcept { return m_target[kTail].load(std::memory_order_relaxed); }
    float highCutA() const noexcept { return m_cutA.load(std::memory_order_relaxed); }
    const ReverbERdelayW2& earlyCore() const noexcept { return m_early; }
    const ReverbAlgoW2eco& lateCore() const noexcept { return m_late; }
    // Frames the work buffers hold (0 before the first reset).
    long allocatedFrames() const noexcept { return m_allocated; }

private:
    enum Gain : int { kDry = 0, kWet, kEr, kTail, kGains };

    void derive(long index) noexcept;
    void storeMatrix(std::atomic<float> (&m)[4], float x) noexcept;
    void clearTail() noexcept;
    void renderBlock(float** in, float** out, long frames, long offset) noexcept;

    qkParameterInfo m_mixInfo;
    ReverbERdelayW2 m_early;
    ReverbAlgoW2eco m_late;
    FloatBuffer m_wetL, m_wetR, m_erL, m_erR;
    long m_allocated = 0;

    std::atomic<float> m_target[kGains] {};
    std::atomic<float> m_inWidth[4] {};
    std::atomic<float> m_outWidth[4] {};
    // 'rset' asks, the render clears at its next block.
    std::atomic<bool> m_clearRequested { false };
    std::atomic<float> m_cutA { 0.0f };
    std::atomic<float> m_cutB { 0.5f };

    // Rendering thread only.
    float m_current[kGains] {};
    float m_cutX[2] {};
    float m_cutY[2] {};
};
