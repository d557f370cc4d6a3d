#pragma once
// The gain laws of one hardware mixer's crossfader: a fixed table of 17
// position-to-gain curves of 128 points, chosen by a curve knob, and the
// kernel that glides each side's gain to the table's value with a one-pole
// smoother.

#include <array>
#include <chrono>

namespace djfx
{

// One-pole value smoother (2 ms at 44.1 kHz by default).
class ValueSmoother
{
public:
    void reset(float value) noexcept;
    void setTimeConstant(std::chrono::milliseconds timeConstant) noexcept;
    void setSampleRate(float sampleRate) noexcept;
    // At the target at once when within the stop threshold: twice the float
    // spacing at the target or 1 % of the distance, whichever is larger.
    void setTarget(float target) noexcept;
    void smooth() noexcept;
    float getValue() const noexcept { return m_value; }
    float getTarget() const noexcept { return m_target; }
    bool isAtTarget() const noexcept { return m_atTarget; }

private:
    void updateFactor() noexcept;

    float m_value = 0.0f;
    float m_target = 0.0f;
    float m_threshold = 0.0f;
    bool m_atTarget = true;
    float m_timeConstantMs = 2.0f;
    float m_sampleRate = 44100.0f;
    float m_factor = 0.0f;
};

// 17 curves of 128 linear gains, each from 0 at point 0 rising to exactly 1.
class FaderCurveTable
{
public:
    static constexpr int kCurves = 17;
    static constexpr int kPoints = 128;
    using Curves = std::array<std::array<float, kPoints>, kCurves>;

    explicit FaderCurveTable(const Curves& curves);
    virtual ~FaderCurveTable() = default;

    // The curve for a curve position 0..1: round(c × 16) (clamped).
    virtual int getCurveIndex(float curvePosition) const noexcept;
    // The gain at point round(p × 127) (clamped) of that curve.
    float lookup(float curvePosition, float faderPosition) const noexcept;
    float point(int curve, int index) const noexcept;

    // The crossfader's table (built once, before any audio runs).
    static const FaderCurveTable& crossfader();

private:
    const Curves m_curves;
};

// Left gain from the table at the fader position, right gain at 1 − it.
class Crossfader
{
public:
    void setFaderPosition(float position) noexcept;
    void setCurve(float curve) noexcept;
    void updateVolumes() noexcept;
    float getVolumeTargetLeft() const noexcept { return m_left.getTarget(); }
    float getVolumeTargetRight() const noexcept { return m_right.getTarget(); }
    void setSampleRate(float sampleRate) noexcept;
    // Adds the weighted sides to `out`; nothing for frames <= 0.
    void process(float** left, float** right, float** out, int frames) noexcept;

private:
    ValueSmoother m_left;
    ValueSmoother m_right;
    float m_position = 0.5f;
    float m_curve = 0.0f;
};

} // namespace djfx
