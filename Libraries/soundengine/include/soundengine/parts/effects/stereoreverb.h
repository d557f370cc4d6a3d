#pragma once
// The stereo room reverb part: an input width stage, the predelay and early
// reflections core, the late reverb core, an early/late balance, a high cut on
// the wet signal, an output width stage and a dry/wet mix.
//
// The parameters, the balance, the glides, the tail and the threads are
// RoomReverb's.

#include "soundengine/dsp/reverbcores.h"
#include "soundengine/parts/effects/roomreverb.h"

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

extern template class RoomReverb<ReverbERdelayW2, ReverbAlgoW2eco, 2>;

class StereoReverb : public RoomReverb<ReverbERdelayW2, ReverbAlgoW2eco, 2>
{
public:
    // setData: clears the tail (both cores' lines and the work buffers).
    static constexpr long kResetId = 0x72736574; // 'rset'
    // setData: the part becomes fully wet, and fully wet is its Mix default
    // from then on, and the Mix default of every reverb made afterwards
    // (those made before keep their own).
    static constexpr long kFullyWetId = 0x44564343; // 'DVCC'
    // The Mix default a new reverb takes (0.5 until a 'DVCC').
    static float mixDefaultForNewParts() noexcept;

    struct WidthMatrix {
        float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    };
    static WidthMatrix widthMatrix(float x) noexcept;

    StereoReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoReverb() override;

    bool setData(long id, const void* data, long size) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

private:
    void deriveWidth(long index, float value) noexcept override;
    void renderBlock(float** in, float** out, long frames, long offset) noexcept override;

    qkParameterInfo m_mixInfo;
    std::atomic<float> m_inWidth[4] {};
    std::atomic<float> m_outWidth[4] {};
    // 'rset' asks, the render clears at its next block.
    std::atomic<bool> m_clearRequested { false };
};
