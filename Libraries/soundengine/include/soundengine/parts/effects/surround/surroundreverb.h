#pragma once
// The surround room reverb: the stereo reverb's chain widened to the five main
// channels (L, R, Ls, Rs, C; the LFE buffer is never touched). An input spread
// around the speaker ring, the five-channel predelay and early-reflection
// core, the five-channel late core, an early/late balance, a high cut per
// channel, a left-right and front-rear output width and a dry/wet mix.
//
// Threads. setParameter comes from the control side: it writes the cores'
// atomic targets and this part's atomic gains, spread and width values;
// render takes them at the start of a block and glides the gains. The cores
// are allocated at construction; the ten work buffers grow in reset (the
// owner's thread) to the stream's largest block, so setData and render
// allocate, lock and log nothing. Before its first reset the part passes its
// input through; a block longer than its buffers comes out silent.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/reverb/surroundreverbcores.h"
#include "soundengine/parts/effects/stereoreverb.h"

#include <array>
#include <atomic>

// The surround reverb's time type: the stereo reverb time's range and texts.
class qkParameterTypeW5RevT : public qkParameterTypeW2RevT
{
};

class SurroundReverb : public ZqEffect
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
    // PreDelay to Mix are listed; InWidth to OutWidth count only in the total.
    static constexpr long kListedParameters = kInWidth;
    static constexpr int kChannels = 5;
    // The rear pair (2, 3) and the centre (4) carry signal after this part.
    static constexpr long kFiveChannelLayout = 0x300000;
    // setData: caps the decay (RTimeMain 0.7, RTimeLow and RTimeHigh 0.5)
    // without changing the stored values.
    static constexpr long kDisableId = 0x5A717A7A; // 'Zqzz'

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

    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    void setIWgains(float value) noexcept;
    void setOWgains(float value) noexcept;

    // Values as setParameter derived them (for checks).
    Spread spread() const noexcept;
    StereoReverb::WidthMatrix outputMatrix() const noexcept;
    float outputLevel() const noexcept { return m_outLevel.load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    const ReverbERdelayW5& earlyCore() const noexcept { return m_early; }
    const ReverbAlgoW5eco& lateCore() const noexcept { return m_late; }
    long allocatedFrames() const noexcept { return m_allocated; }

private:
    enum Gain : int { kDry = 0, kWet, kEr, kTail, kGains };

    void derive(long index) noexcept;
    bool settled() const noexcept;
    void renderBlock(float** in, float** out, long frames, long offset) noexcept;

    ReverbERdelayW5 m_early;
    ReverbAlgoW5eco m_late;
    std::array<FloatBuffer, kChannels> m_wet;
    std::array<FloatBuffer, kChannels> m_er;
    long m_allocated = 0;

    std::atomic<float> m_target[kGains] {};
    std::atomic<float> m_spread[3] {};
    std::atomic<float> m_outWidth[2] {}; // m00 = m11, m01 = m10
    std::atomic<float> m_outLevel { 1.0602f };
    std::atomic<float> m_cutA { 0.0f };
    std::atomic<float> m_cutB { 0.5f };

    // Rendering thread only.
    float m_current[kGains] {};
    float m_cutX[kChannels] {};
    float m_cutY[kChannels] {};
};
