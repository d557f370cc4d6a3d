#pragma once
// The surround room reverb: the stereo reverb's chain widened to the five main
// channels (L, R, Ls, Rs, C; the LFE buffer is never touched). An input spread
// around the speaker ring, the five-channel predelay and early-reflection
// core, the five-channel late core, an early/late balance, a high cut per
// channel, a left-right and front-rear output width and a dry/wet mix.
//
// The parameters, the balance, the glides, the tail and the threads are
// RoomReverb's.

#include "soundengine/dsp/reverb/surroundreverbcores.h"
#include "soundengine/parts/effects/roomreverb.h"
#include "soundengine/parts/effects/stereoreverb.h"

#include <atomic>

// The surround reverb's time type: the stereo reverb time's range and texts.
class qkParameterTypeW5RevT : public qkParameterTypeW2RevT
{
};

extern template class RoomReverb<ReverbERdelayW5, ReverbAlgoW5eco, 5>;

class SurroundReverb : public RoomReverb<ReverbERdelayW5, ReverbAlgoW5eco, 5>
{
public:
    // PreDelay to Mix are listed; InWidth to OutWidth count only in the total.
    static constexpr long kListedParameters = kInWidth;
    static constexpr int kChannels = 5;
    // The rear pair (2, 3) and the centre (4) carry signal after this part.
    static constexpr long kFiveChannelLayout = 0x300000;

    // The input spread: own, neighbours' and common weights.
    struct Spread {
        float own = 1.0f, neighbours = 0.0f, common = 0.0f;
    };
    static Spread spreadFor(float inWidth) noexcept;
    // The output width's level compensation V.
    static float outputLevelFor(float outWidth) noexcept { return 1.4125f - 0.7046f * outWidth; }
    // One frame of the spread, in the engine's channel order: every core
    // input is half the channel's spread value plus half the spread sum.
    static void spreadFrame(const float (&x)[kChannels], const Spread& s, float (&w)[kChannels]) noexcept;

    SurroundReverb(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundReverb() override;

    void setIWgains(float value) noexcept;
    void setOWgains(float value) noexcept;

    // Values as setParameter derived them (for checks).
    Spread spread() const noexcept;
    StereoReverb::WidthMatrix outputMatrix() const noexcept;
    float outputLevel() const noexcept { return m_outLevel.load(std::memory_order_relaxed); }

private:
    void deriveWidth(long index, float value) noexcept override;
    void renderBlock(float** in, float** out, long frames, long offset) noexcept override;

    std::atomic<float> m_spread[3] {};
    std::atomic<float> m_outWidth[2] {}; // m00 = m11, m01 = m10
    std::atomic<float> m_outLevel { 1.0602f };
};
