#pragma once
// The stereo-linked compressor that works in log2 amplitude: a peak envelope
// of the louder channel, its log2 read from a 4097-entry table, a curve of
// three quadratic segments (flat below the knee, a soft knee, a line of slope
// 1 / ratio above it) and 2^(gain change + make-up) on both channels. The
// curve, make-up and knee glide to new settings every 8 samples.
//
// Threads. setParameter and getData come from the control side: the curve is
// designed there and published whole; attack and release are atomics. render
// keeps its smoothed copies and envelope to itself and lowers the meter
// minimum atomically; it allocates, locks and logs nothing.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqpublished.h"

#include <array>
#include <atomic>
#include <cstdint>

// Ratio 1 / (1 - 0.99 v), shown "3.9:1"; texts below 1 give 0, above 100 give 1.
class qkParameterTypeRatioDyn3 : public qkParameterTypeFloat
{
public:
    qkParameterTypeRatioDyn3();
    void value2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
};

class Dyn3Compressor : public ZqEffect
{
public:
    enum Parameter : int {
        kThreshold = 0,
        kRatio,
        kKnee,
        kAttack,
        kRelease,
        kOutput,
        kParameters, // 6
    };
    static constexpr long kMeterId = 0x6D657472; // 'metr'
    static constexpr int kControlPeriod = 8;
    static constexpr int kLogEntries = 4097;

    // What render glides toward: make-up, the three segments' (a, b, c), the knee's start and span.
    struct Curve {
        enum : int { kMakeUp = 0, kLower = 1, kKnee = 4, kUpper = 7, kKneeStart = 10, kKneeSpan = 11, kValues = 12 };
        std::array<float, kValues> v {};
    };

    Dyn3Compressor(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Dyn3Compressor() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The curve for threshold, ratio and knee (log2 units) and make-up.
    static Curve design(float threshold, float ratio, float knee, float makeUp) noexcept;
    // The gain change in log2 units at `level` (log2 units) of a curve.
    static float gainChange(const Curve& curve, float level) noexcept;
    // log2 of x from the table (entry 0 is -10).
    float tableLog2(float x) const noexcept;
    // Make-up in log2 units of an Output value.
    static float makeUp(float v) noexcept;

    // The designed curve (control side, for checks) and render's envelope.
    const Curve& designedCurve() const noexcept { return m_designed; }
    float envelope() const noexcept { return m_envelope; }
    float attackCoeff() const noexcept { return m_attack.load(std::memory_order_relaxed); }
    float releaseCoeff() const noexcept { return m_release.load(std::memory_order_relaxed); }

private:
    void derive(long index) noexcept;
    void publishMeter(float lowest) noexcept;

    std::array<float, kLogEntries> m_log {};
    Curve m_designed;
    ZqPublished<Curve> m_curve;
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_meterMinimum { 1.0f };
    float m_meterValue = -0.15f;

    // Rendering thread only.
    Curve m_smoothed;
    std::int64_t m_counter = 1;
    float m_envelope = 0.1f;
};
