#include "playback/mixer/fadercurves.h"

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

// dB of a fixed curve at every point from its first sounding one on: straight in dB between its
// points, 0 dB after the last.
std::array<float, FaderCurveTable::kPoints> fixedCurveDb(const std::map<int, float>& anchors, int firstPoint)
{
    std::array<float, FaderCurveTable::kPoints> db {};
    for (int p = firstPoint; p < FaderCurveTable::kPoints; ++p) {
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
        db[curve] = fixedCurveDb(anchors, kFirstSoundingPoint);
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

// The channel-fader curves whose shape is fixed, as dB at their points (the
// last is the first point at unity); point 0 is silent in every curve.
const std::map<int, std::map<int, float>>& fixedChannelCurves()
{
    static const std::map<int, std::map<int, float>> curves = {
        { 1, { { 1, -116.8f }, { 16, -114.9f }, { 32, -112.8f }, { 64, -108.6f }, { 96, -102.2f }, { 127, 0.0f } } },
        { 10, { { 1, -107.7f }, { 16, -56.9f }, { 32, -33.2f }, { 64, -14.4f }, { 96, -4.7f }, { 127, 0.0f } } },
        { 14, { { 1, -82.2f }, { 16, -21.8f }, { 32, -8.9f }, { 64, -3.0f }, { 96, -0.9f }, { 127, 0.0f } } },
        { 15, { { 1, -72.9f }, { 16, -5.7f }, { 32, -1.1f }, { 50, 0.0f } } },
    };
    return curves;
}

// Channel-fader curve 5 is straight in dB: 1.6263 dB per point up to point
// 15, then 0.8131 dB per point up to 0 dB at point 127.
std::array<float, FaderCurveTable::kPoints> straightChannelCurveDb()
{
    std::array<float, FaderCurveTable::kPoints> db {};
    for (int p = 1; p < FaderCurveTable::kPoints; ++p) {
        const float value
            = p <= 15 ? -113.84f + static_cast<float>(p - 1) * 1.6263f : -91.07f + static_cast<float>(p - 15) * 0.8131f;
        db[static_cast<size_t>(p)] = p == FaderCurveTable::kPoints - 1 ? 0.0f : std::min(value, -0.001f);
    }
    return db;
}

float gainOfDb(float db) noexcept
{
    return db >= 0.0f ? 1.0f : std::pow(10.0f, db / 20.0f);
}

// Curve 0 is silent up to point 124 and unity from 125; curve 16 silent for
// points 0 to 2 and unity from 3; the others follow their fixed rows and lie
// between their fixed neighbours, point by point in dB.
FaderCurveTable::Curves buildChannelCurves()
{
    std::map<int, std::array<float, FaderCurveTable::kPoints>> db;
    for (const auto& [curve, anchors] : fixedChannelCurves())
        db[curve] = fixedCurveDb(anchors, 1);
    db[5] = straightChannelCurveDb();
    FaderCurveTable::Curves curves {};
    for (int c = 0; c < FaderCurveTable::kCurves; ++c) {
        auto& row = curves[static_cast<size_t>(c)];
        if (c == 0 || c == 16) {
            const int firstUnity = c == 0 ? 125 : 3;
            for (int p = 0; p < FaderCurveTable::kPoints; ++p)
                row[static_cast<size_t>(p)] = p >= firstUnity ? 1.0f : 0.0f;
            continue;
        }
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
        row[0] = 0.0f;
        for (int p = 1; p < FaderCurveTable::kPoints; ++p)
            row[static_cast<size_t>(p)] = gainOfDb(level[static_cast<size_t>(p)]);
    }
    return curves;
}

int roundedIndex(float value, int scale) noexcept
{
    return static_cast<int>(tableIndex(value, static_cast<std::size_t>(scale) + 1));
}

} // namespace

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

const FaderCurveTable& FaderCurveTable::channelFader()
{
    static const FaderCurveMap table(
        { 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 76, 86, 96, 106, 116, 128 }, 127, buildChannelCurves());
    return table;
}

FaderCurveMap::FaderCurveMap(const Thresholds& thresholds, unsigned scale, const Curves& curves)
    : FaderCurveTable(curves)
    , m_thresholds(thresholds)
    , m_scale(scale)
{
}

int FaderCurveMap::getCurveIndex(float curvePosition) const noexcept
{
    const auto step = static_cast<unsigned>(tableIndex(curvePosition, m_scale + 1));
    int curve = 0;
    for (const unsigned threshold : m_thresholds)
        curve += threshold <= step ? 1 : 0;
    return std::min(curve, kCurves - 1);
}

namespace
{
// Built during static initialisation, so no audio thread ever builds them.
[[maybe_unused]] const FaderCurveTable& builtCrossfaderTable = FaderCurveTable::crossfader();
[[maybe_unused]] const FaderCurveTable& builtChannelTable = FaderCurveTable::channelFader();
} // namespace

// Both gains stay at 0 until a setter gives them their targets.
Crossfader::Crossfader() noexcept = default;

void Crossfader::retarget(Controls& c) noexcept
{
    const FaderCurveTable& table = FaderCurveTable::crossfader();
    c.leftTarget.set(table.lookup(c.curve, c.position));
    c.rightTarget.set(table.lookup(c.curve, 1.0f - c.position));
    m_leftTarget.store(c.leftTarget.value, std::memory_order_relaxed);
    m_rightTarget.store(c.rightTarget.value, std::memory_order_relaxed);
}

void Crossfader::setFaderPosition(float position) noexcept
{
    if (std::isnan(position))
        return;
    m_controls.edit([&](Controls& c) {
        c.position = position;
        retarget(c);
    });
}

void Crossfader::setCurve(float curve) noexcept
{
    if (std::isnan(curve))
        return;
    m_controls.edit([&](Controls& c) {
        c.curve = curve;
        retarget(c);
    });
}

void Crossfader::updateVolumes() noexcept
{
    m_controls.edit([&](Controls& c) { retarget(c); });
}

void Crossfader::setSampleRate(float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    m_controls.edit([&](Controls& c) { c.sampleRate.set(sampleRate); });
}

void Crossfader::applyControls() noexcept
{
    const Controls* c = m_controls.take();
    if (!c)
        return;
    if (takeChange(c->sampleRate, m_appliedRate)) {
        m_left.setSampleRate(c->sampleRate.value);
        m_right.setSampleRate(c->sampleRate.value);
    }
    if (takeChange(c->leftTarget, m_appliedLeft))
        m_left.setTarget(c->leftTarget.value);
    if (takeChange(c->rightTarget, m_appliedRight))
        m_right.setTarget(c->rightTarget.value);
}

void Crossfader::process(float** left, float** right, float** out, int frames) noexcept
{
    if (frames <= 0)
        return;
    applyControls();
    for (int i = 0; i < frames; ++i) {
        m_left.smooth();
        m_right.smooth();
        const float l = m_left.getValue();
        const float r = m_right.getValue();
        for (int c = 0; c < 2; ++c)
            out[c][i] += l * left[c][i] + r * right[c][i];
    }
}

ChannelFader::ChannelFader() noexcept
{
    updateTarget();
}

void ChannelFader::setFaderPosition(float position) noexcept
{
    if (std::isnan(position))
        return;
    m_controls.edit([&](Controls& c) {
        c.position = position;
        c.target.set(FaderCurveTable::channelFader().lookup(c.curve, c.position));
        m_target.store(c.target.value, std::memory_order_relaxed);
    });
}

void ChannelFader::jumpTo(float position) noexcept
{
    if (std::isnan(position))
        return;
    m_controls.edit([&](Controls& c) {
        c.position = position;
        c.target.set(FaderCurveTable::channelFader().lookup(c.curve, c.position));
        c.jump.set(true);
        m_target.store(c.target.value, std::memory_order_relaxed);
    });
}

void ChannelFader::setCurvePosition(float curve) noexcept
{
    if (std::isnan(curve))
        return;
    m_controls.edit([&](Controls& c) {
        c.curve = curve;
        c.target.set(FaderCurveTable::channelFader().lookup(c.curve, c.position));
        m_target.store(c.target.value, std::memory_order_relaxed);
    });
}

void ChannelFader::updateTarget() noexcept
{
    m_controls.edit([&](Controls& c) {
        c.target.set(FaderCurveTable::channelFader().lookup(c.curve, c.position));
        m_target.store(c.target.value, std::memory_order_relaxed);
    });
}

void ChannelFader::setSampleRate(float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    m_controls.edit([&](Controls& c) { c.sampleRate.set(sampleRate); });
}

void ChannelFader::applyControls() noexcept
{
    const Controls* c = m_controls.take();
    if (!c)
        return;
    if (takeChange(c->sampleRate, m_appliedRate))
        m_gain.setSampleRate(c->sampleRate.value);
    const bool jump = takeChange(c->jump, m_appliedJump);
    if (takeChange(c->target, m_appliedTarget)) {
        if (jump)
            m_gain.reset(c->target.value);
        else
            m_gain.setTarget(c->target.value);
    }
}

void ChannelFader::process(float** in, float** out, std::size_t frames) noexcept
{
    applyControls();
    for (std::size_t i = 0; i < frames; ++i) {
        m_gain.smooth();
        const float g = m_gain.getValue();
        out[0][i] = in[0][i] * g;
        out[1][i] = in[1][i] * g;
    }
}

namespace
{

// Entry i in dB; entry 0 is silence.
constexpr std::array<float, 127> kTrimDb = { -77, -74, -72, -70, -67, -64, -62, -60, -57, -54, -52, -50, -48, -46, -43,
    -40, -38, -36, -33, -30, -29, -28, -26, -24, -23, -22, -20.5f, -19, -18.5f, -18, -17, -16, -15, -14, -13, -12,
    -11.5f, -11, -10.5f, -10, -9.5f, -9, -8.5f, -8, -7.5f, -7, -6.5f, -6, -5.5f, -5, -4.5f, -4, -3.75f, -3.5f, -3.25f,
    -3, -2.5f, -2, -1.75f, -1.5f, -1, -0.5f, -1.0f / 6.0f, 0.0625f, 0.1875f, 0.3125f, 0.4375f, 0.5625f, 0.6875f,
    0.8125f, 0.9375f, 1.0625f, 1.1875f, 1.3125f, 1.4375f, 1.625f, 1.875f, 2.125f, 2.375f, 2.5625f, 2.6875f, 2.875f,
    3.125f, 3.375f, 3.625f, 3.8125f, 3.9375f, 4.125f, 4.375f, 4.625f, 4.875f, 5.125f, 5.375f, 5.625f, 5.875f, 6.125f,
    6.375f, 6.625f, 6.875f, 7.125f, 7.375f, 7.625f, 7.875f, 8.1875f, 8.5625f, 8.8125f, 8.9375f, 9.625f, 9.875f, 10.25f,
    10.75f, 11.25f, 11.75f, 12.25f, 12.75f, 13.25f, 13.75f, 14.25f, 14.75f, 15.25f, 15.75f, 16.25f, 16.75f, 17.25f,
    17.75f, 18.5f, 19.5f };

std::array<float, 128> buildTrimTable()
{
    std::array<float, 128> table {};
    for (size_t i = 1; i < table.size(); ++i)
        table[i] = std::pow(10.0f, kTrimDb[i - 1] / 20.0f);
    return table;
}

// The channel trim takes the entries as they are: the centre knob (64,
// +0.0625 dB) plays a channel at its own level.
float vw38(float entry) noexcept
{
    return entry;
}

float lineIn(float entry) noexcept
{
    return entry * 0.77624714f;
}

[[maybe_unused]] const std::array<float, 128>& builtTrimTable = trimTable();

} // namespace

const std::array<float, 128>& trimTable() noexcept
{
    static const std::array<float, 128> table = buildTrimTable();
    return table;
}

TrimTableVW38::TrimTableVW38() noexcept
    : TableView(trimTable(), &vw38)
{
}

TrimTableLineIn::TrimTableLineIn() noexcept
    : TableView(trimTable(), &lineIn)
{
}

} // namespace djfx
