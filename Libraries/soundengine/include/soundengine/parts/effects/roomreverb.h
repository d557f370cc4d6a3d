#pragma once
// What the stereo and surround room reverbs share over their `Channels`
// channels: the seventeen parameters and how they reach the cores (Early,
// the predelay and early reflections; Late, the late reverb), the early/late
// balance, the dry and wet glides, the high cut's state, the tail and the
// decay cap. A reverb adds its input stage, hands the channels to its cores
// and writes its outputs (renderBlock), and places the widths
// (deriveWidth).
//
// Threads. setParameter comes from the control side: it writes the cores'
// atomic targets and the part's atomic gains and coefficients; render takes
// them at the start of a block and glides the gains. The cores are allocated
// at construction; the work buffers grow in reset (the owner's thread, before
// the part is placed) to the stream's largest block, so setData and render
// allocate, lock and log nothing. Before its first reset the part passes its
// input through; a block longer than its buffers comes out silent.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace roomreverb
{
// Both reverbs' parameters in order, with their reverb time's and early
// reflections' types.
std::vector<qkParameterInfo> parameterTable(const qkParameterType& reverbTime, const qkParameterType& erType);
} // namespace roomreverb

template <typename Early, typename Late, int Channels> class RoomReverb : public ZqEffect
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
    // setData: caps the decay (RTimeMain 0.7, RTimeLow and RTimeHigh 0.5)
    // without changing the stored values, until they are set again or reset.
    static constexpr long kDisableId = 0x5A717A7A; // 'Zqzz'

    // The constant-power crossfade curve g(s) = 1 − 1.35 s² + 0.35 s³,
    // clamped so that g(1) is exactly 0 (float rounding leaves −3e-8).
    static float gainCurve(float s) noexcept { return std::max(0.0f, 1.0f - 1.35f * s * s + 0.35f * s * s * s); }

    void setParameter(long index, float value) override;
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets as setParameter derived them (for checks).
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float erTarget() const noexcept { return m_target[kEr].load(std::memory_order_relaxed); }
    float tailTarget() const noexcept { return m_target[kTail].load(std::memory_order_relaxed); }
    float highCutA() const noexcept { return m_cutA.load(std::memory_order_relaxed); }
    const Early& earlyCore() const noexcept { return m_early; }
    const Late& lateCore() const noexcept { return m_late; }
    // Frames the work buffers hold (0 before the first reset).
    long allocatedFrames() const noexcept { return m_allocated; }

protected:
    enum Gain : int { kDry = 0, kWet, kEr, kTail, kGains };
    using Increments = std::array<float, kGains>;

    // `outputFlags` are render's flags on the way out.
    RoomReverb(std::vector<qkParameterInfo> table, long outputFlags, qkDSP_Parent* parent, qkStreamInfo* info);
    ~RoomReverb() override;

    // The part's constructor, once deriveWidth can run: every parameter derived, the gains at their targets.
    void deriveAll() noexcept;
    // kInWidth or kOutWidth.
    virtual void deriveWidth(long index, float value) noexcept = 0;
    // One block that fits the work buffers.
    virtual void renderBlock(float** in, float** out, long frames, long offset) noexcept = 0;

    // The cores' lines, the work buffers and the high cut's state cleared (rendering side).
    void clearTail() noexcept;
    // This block's steps of the four gains.
    Increments glide(long frames) noexcept;
    // The cores' output in the wet buffers, the reflections mixed in by the balance while erActive.
    void balance(bool erActive, long frames, const Increments& increment) noexcept;
    // One sample of channel c through the wet signal's high cut.
    float highCut(int c, float x, float a, float b) noexcept
    {
        const float y = a * m_cutY[c] + b * (x + m_cutX[c]);
        m_cutX[c] = x;
        m_cutY[c] = y;
        return y;
    }
    float* wet(int c) noexcept { return m_wet[static_cast<std::size_t>(c)].data(); }
    float* er(int c) noexcept { return m_er[static_cast<std::size_t>(c)].data(); }
    float highCutB() const noexcept { return m_cutB.load(std::memory_order_relaxed); }
    float& current(Gain gain) noexcept { return m_current[gain]; }
    float target(Gain gain) const noexcept { return m_target[gain].load(std::memory_order_relaxed); }

    Early m_early;
    Late m_late;

private:
    void derive(long index) noexcept;
    bool settled() const noexcept;

    const long m_outputFlags;
    std::array<FloatBuffer, Channels> m_wet;
    std::array<FloatBuffer, Channels> m_er;
    long m_allocated = 0;

    std::atomic<float> m_target[kGains] {};
    std::atomic<float> m_cutA { 0.0f };
    std::atomic<float> m_cutB { 0.5f };

    // Rendering thread only.
    float m_current[kGains] {};
    float m_cutX[Channels] {};
    float m_cutY[Channels] {};
};
