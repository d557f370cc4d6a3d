#pragma once
// The gain laws of one hardware mixer: fixed tables of 17 position-to-gain
// curves of 128 points for its crossfader and its channel faders, chosen by a
// curve knob, the kernels that glide each gain to the table's value, and the
// table behind its trim knob.

#include "playback/djfx/controlrecord.h"
#include "playback/djfx/utilities.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace djfx
{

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

    // The crossfader's and the channel faders' tables (built once, before
    // any audio runs).
    static const FaderCurveTable& crossfader();
    static const FaderCurveTable& channelFader();

private:
    const Curves m_curves;
};

// A table whose curve is the number of thresholds at or below
// round(c × scale).
class FaderCurveMap : public FaderCurveTable
{
public:
    using Thresholds = std::array<unsigned, kCurves>;

    FaderCurveMap(const Thresholds& thresholds, unsigned scale, const Curves& curves);
    int getCurveIndex(float curvePosition) const noexcept override;

private:
    const Thresholds m_thresholds;
    const unsigned m_scale;
};

// Left gain from the table at the fader position, right gain at 1 − it.
// An owner calls the setters either from its control threads or from its
// audio thread, never from both; process applies them at block start.
class Crossfader
{
public:
    Crossfader() noexcept;

    void setFaderPosition(float position) noexcept;
    void setCurve(float curve) noexcept;
    void updateVolumes() noexcept;
    float getVolumeTargetLeft() const noexcept { return m_leftTarget.load(std::memory_order_relaxed); }
    float getVolumeTargetRight() const noexcept { return m_rightTarget.load(std::memory_order_relaxed); }
    void setSampleRate(float sampleRate) noexcept;
    // Adds the weighted sides to `out`; nothing for frames <= 0.
    void process(float** left, float** right, float** out, int frames) noexcept;

private:
    struct Controls {
        float position = 0.5f;
        float curve = 0.0f;
        Setting<float> leftTarget;
        Setting<float> rightTarget;
        Setting<float> sampleRate;
    };
    void retarget(Controls& controls) noexcept;
    void applyControls() noexcept;

    ValueSmoother m_left;
    ValueSmoother m_right;
    ControlRecord<Controls> m_controls;
    std::atomic<float> m_leftTarget { 0.0f };
    std::atomic<float> m_rightTarget { 0.0f };
    std::uint32_t m_appliedLeft = 0;
    std::uint32_t m_appliedRight = 0;
    std::uint32_t m_appliedRate = 0;
};

// A channel fader: the gain from the channel-fader table at the fader
// position under the curve position, glided. Setters may be called on any
// thread; process applies them at block start.
class ChannelFader
{
public:
    ChannelFader() noexcept;

    void setFaderPosition(float position) noexcept;
    // As setFaderPosition, but the gain lands on the new value without a
    // glide (a fader set before the stream runs).
    void jumpTo(float position) noexcept;
    void setCurvePosition(float curve) noexcept;
    void updateTarget() noexcept;
    float getTargetVolume() const noexcept { return m_target.load(std::memory_order_relaxed); }
    void setSampleRate(float sampleRate) noexcept;
    // out = in × gain per frame; in and out may be the same block.
    void process(float** in, float** out, std::size_t frames) noexcept;

private:
    struct Controls {
        float curve = 0.5f;
        float position = 0.0f;
        Setting<float> target;
        Setting<float> sampleRate;
        Setting<bool> jump; // the target change lands at once
    };
    void applyControls() noexcept;

    ValueSmoother m_gain;
    ControlRecord<Controls> m_controls;
    std::atomic<float> m_target { 0.0f };
    std::uint32_t m_appliedTarget = 0;
    std::uint32_t m_appliedRate = 0;
    std::uint32_t m_appliedJump = 0;
};

// A view of 128 table entries with a conversion: the gain of index i is the
// conversion applied to entry i.
template <typename T, std::size_t N> class TableView
{
public:
    using Conversion = T (*)(T) noexcept;

    TableView(const std::array<T, N>& entries, Conversion conversion) noexcept
        : m_entries(&entries)
        , m_conversion(conversion)
    {
    }
    virtual ~TableView() = default;

    static constexpr std::size_t size() noexcept { return N; }
    // The gain of index i, clamped into the table.
    T operator[](std::size_t i) const noexcept { return m_conversion((*m_entries)[i < N ? i : N - 1]); }
    T gain(int i) const noexcept { return (*this)[i < 0 ? 0 : static_cast<std::size_t>(i)]; }

private:
    const std::array<T, N>* m_entries;
    Conversion m_conversion;
};

// The trim knob's table, 0 then −77 dB to +19.5 dB, strictly rising.
const std::array<float, 128>& trimTable() noexcept;

// The trim of the mixer's channels: the table itself, 0, then −77 dB to
// +19.5 dB, about unity at index 64.
class TrimTableVW38 : public TableView<float, 128>
{
public:
    TrimTableVW38() noexcept;
};

// The line-input trim: 0, then −79.2 dB to +17.3 dB.
class TrimTableLineIn : public TableView<float, 128>
{
public:
    TrimTableLineIn() noexcept;
};

} // namespace djfx
