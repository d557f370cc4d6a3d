#include "engine/mixer/fadercurves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace djfx
{

namespace
{

// The crossfader curves whose shape is fixed, as dB at their points (the
// last is the first point at unity); points 0 to 2 are silent in every curve.
const std::map<int, std::map<int, float>>& fixedCrossfaderCurves()
{
    static const std::map<int, std::map<int, float>> curves = {
        { 0,
            { { 3, -80.0f }, { 4, -70.0f }, { 5, -62.5f }, { 6, -58.75f }, { 16, -39.3f }, { 32, -19.6f },
                { 64, -5.9f }, { 96, -2.0f }, { 127, 0.0f } } },
        { 1, { { 3, -78.1f }, { 16, -36.2f }, { 32, -17.3f }, { 64, -4.6f }, { 96, -1.1f }, { 117, 0.0f } } },
        { 4, { { 3, -74.4f }, { 16, -28.7f }, { 32, -12.1f }, { 64, -2.4f }, { 96, -0.4f }, { 109, 0.0f } } },
        { 8, { { 3, -69.4f }, { 16, -18.6f }, { 32, -5.3f }, { 60, 0.0f } } },
        { 12, { { 3, -34.4f }, { 16, -9.0f }, { 32, -2.3f }, { 54, 0.0f } } },
        { 15, { { 3, -8.1f }, { 16, -1.8f }, { 32, -0.1f }, { 37, 0.0f } } },
        { 16, { { 3, 0.0f } } },
    };
    return curves;
}

constexpr int kFirstSoundingPoint = 3;

// dB of a fixed curve at every point from 3 on: straight in dB between its
// points, 0 dB after the last.
std::array<float, FaderCurveTable::kPoints> fixedCurveDb(const std::map<int, float>& anchors)
{
    std::array<float, FaderCurveTable::kPoints> db {};
    for (int p = kFirstSoundingPoint; p < FaderCurveTable::kPoints; ++p) {
        const auto next = anchors.lower_bound(p);
        if (next == anchors.end()) {
            db[static_cast<size_t>(p)] = 0.0f;
        } else if (next->first == p || next == anchors.begin()) {
            db[static_cast<size_t>(p)] = next->second;
        } else {
            const auto previous = std::prev(next);
            const float t = static_cast<float>(p - previous->first) / static_cast<float>(next->first - previous->first);
            db[static_cast<size_t>(p)] = previous->second + t * (next->second - previous->second);
        }
    }
    return db;
}

// The other curves lie between their fixed neighbours, point by point in dB,
// so every curve rises and reaches unity no earlier than the steeper one.
FaderCurveTable::Curves buildCrossfaderCurves()
{
    const auto& fixed = fixedCrossfaderCurves();
    std::map<int, std::array<float, FaderCurveTable::kPoints>> db;
    for (const auto& [curve, anchors] : fixed)
        db[curve] = fixedCurveDb(anchors);
    FaderCurveTable::Curves curves {};
    for (int c = 0; c < FaderCurveTable::kCurves; ++c) {
        std::array<float, FaderCurveTable::kPoints> level {};
        const auto at = db.lower_bound(c);
        if (at->first == c) {
            level = at->second;
        } else {
            const auto below = std::prev(at);
            const float t = static_cast<float>(c - below->first) / static_cast<float>(at->first - below->first);
            for (size_t p = 0; p < level.size(); ++p)
                level[p] = below->second[p] + t * (at->second[p] - below->second[p]);
        }
        for (int p = 0; p < FaderCurveTable::kPoints; ++p) {
            const float gain = p < kFirstSoundingPoint  ? 0.0f
                : level[static_cast<size_t>(p)] >= 0.0f ? 1.0f
                                                        : std::pow(10.0f, level[static_cast<size_t>(p)] / 20.0f);
            curves[static_cast<size_t>(c)][static_cast<size_t>(p)] = gain;
        }
    }
    return curves;
}

int roundedIndex(float value, int scale) noexcept
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(scale)));
}

} // namespace

void ValueSmoother::reset(float value) noexcept
{
    m_value = value;
    m_target = value;
    m_atTarget = true;
}

void ValueSmoother::setTimeConstant(std::chrono::milliseconds timeConstant) noexcept
{
    m_timeConstantMs = static_cast<float>(timeConstant.count());
    updateFactor();
}

void ValueSmoother::setSampleRate(float sampleRate) noexcept
{
    m_sampleRate = sampleRate;
    updateFactor();
}

void ValueSmoother::updateFactor() noexcept
{
    const float steps = m_timeConstantMs / 1000.0f * m_sampleRate;
    m_factor = steps > 1.0f ? 1.0f / steps : 1.0f;
}

void ValueSmoother::setTarget(float target) noexcept
{
    m_target = target;
    const float spacing = std::nextafter(std::fabs(target), std::numeric_limits<float>::infinity()) - std::fabs(target);
    m_threshold = std::max(2.0f * spacing, 0.01f * std::fabs(target - m_value));
    if (std::fabs(target - m_value) <= m_threshold) {
        m_value = target;
        m_atTarget = true;
    } else {
        m_atTarget = false;
    }
}

void ValueSmoother::smooth() noexcept
{
    if (m_atTarget)
        return;
    if (m_factor == 0.0f)
        updateFactor();
    m_value += (m_target - m_value) * m_factor;
    if (std::fabs(m_target - m_value) <= m_threshold) {
        m_value = m_target;
        m_atTarget = true;
    }
}

FaderCurveTable::FaderCurveTable(const Curves& curves)
    : m_curves(curves)
{
}

int FaderCurveTable::getCurveIndex(float curvePosition) const noexcept
{
    return roundedIndex(curvePosition, kCurves - 1);
}

float FaderCurveTable::lookup(float curvePosition, float faderPosition) const noexcept
{
    return point(getCurveIndex(curvePosition), roundedIndex(faderPosition, kPoints - 1));
}

float FaderCurveTable::point(int curve, int index) const noexcept
{
    if (curve < 0 || curve >= kCurves || index < 0 || index >= kPoints)
        return 0.0f;
    return m_curves[static_cast<size_t>(curve)][static_cast<size_t>(index)];
}

const FaderCurveTable& FaderCurveTable::crossfader()
{
    static const FaderCurveTable table(buildCrossfaderCurves());
    return table;
}

namespace
{
// Built during static initialisation, so no audio thread ever builds it.
[[maybe_unused]] const FaderCurveTable& builtCrossfaderTable = FaderCurveTable::crossfader();
} // namespace

void Crossfader::setFaderPosition(float position) noexcept
{
    m_position = position;
    updateVolumes();
}

void Crossfader::setCurve(float curve) noexcept
{
    m_curve = curve;
    updateVolumes();
}

void Crossfader::updateVolumes() noexcept
{
    const FaderCurveTable& table = FaderCurveTable::crossfader();
    m_left.setTarget(table.lookup(m_curve, m_position));
    m_right.setTarget(table.lookup(m_curve, 1.0f - m_position));
}

void Crossfader::setSampleRate(float sampleRate) noexcept
{
    m_left.setSampleRate(sampleRate);
    m_right.setSampleRate(sampleRate);
}

void Crossfader::process(float** left, float** right, float** out, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        m_left.smooth();
        m_right.smooth();
        const float l = m_left.getValue();
        const float r = m_right.getValue();
        for (int c = 0; c < 2; ++c)
            out[c][i] += l * left[c][i] + r * right[c][i];
    }
}

} // namespace djfx
