#pragma once
// The three-band equaliser part: a low shelf, a peaking mid band of
// adjustable width (a state-variable band pass; cuts twice as wide as
// boosts), a high shelf, each ±15 dB, and an output trim of ±20 dB. At 0 dB
// in every band and the output at 0 dB it passes its input bit for bit (the
// mid band is skipped, the shelf gains are 0). An editor reads an
// approximate response curve (data 10) of a point count it sets (data 9).
//
// Threads. setParameter writes its targets as single atomic values and
// raises the gliding flag; render glides the eight current values towards
// the targets per frame and allocates, locks and logs nothing. The curve,
// the count and the axis marks are answered in the calling thread's own
// buffers, so two editors never share what they read.

#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

// The mid band's width: 0.5 to 10, shown as 1 / (2 - 1.9 v).
class qkParameterTypeQ : public qkParameterTypeFloat
{
public:
    qkParameterTypeQ();
    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
};

class ThreeBandEQ : public ZqEffect
{
public:
    enum Parameter : int {
        kLowGain = 0,
        kLowFreq,
        kMidGain,
        kMidFreq,
        kMidQ,
        kHighGain,
        kHighFreq,
        kOutput,
        kParameters, // 8
    };
    // Data ids: the curve's point count, the curve, the axis marks.
    static constexpr long kPointCountId = 9;
    static constexpr long kCurveId = 10;
    static constexpr long kMarksId = 11;
    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 512;
    static constexpr float dB_RANGE = 15.0f;

    // The state-variable filter's coefficient of a frequency (a fraction of
    // the rate) at a damping.
    static float svfFreq(float f, float damping) noexcept;

    ThreeBandEQ(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ThreeBandEQ() override;

    // Count: a 32-bit point count of 2 to 512; anything else is refused.
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;

    // The targets of the eight gliding values (tests).
    enum Value : int {
        kLowCoeff = 0,
        kLowShelfGain,
        kMidCoeff,
        kMidAmount,
        kMidDamping,
        kHighCoeff,
        kHighShelfGain,
        kOutputGain,
        kValues
    };
    float target(Value v) const noexcept { return m_target[v].load(std::memory_order_relaxed); }
    bool gliding() const noexcept { return m_gliding.load(std::memory_order_relaxed); }

private:
    struct Channel {
        float band = 0.0f, low = 0.0f, x1 = 0.0f; // mid band
        float lowShelf = 0.0f, highShelf = 0.0f, y1 = 0.0f; // shelves
    };
    template <bool Glide, bool Mid> void run(float** in, float** out, long frames, long offset) noexcept;
    void deriveLow() noexcept;
    void deriveMid() noexcept;
    void deriveHigh() noexcept;
    void fillCurve(float* curve, int n) const noexcept;

    std::atomic<float> m_target[kValues] {};
    float m_current[kValues] {};
    float m_step[kValues] {};
    std::atomic<bool> m_gliding { false };
    Channel m_channel[2];
    std::atomic<std::int32_t> m_points { kMaxPoints };
};
