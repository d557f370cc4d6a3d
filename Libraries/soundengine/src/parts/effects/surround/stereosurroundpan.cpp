#include "soundengine/parts/effects/surround/stereosurroundpan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

std::vector<qkParameterInfo> ownEntries()
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    return {
        entry("InputWidth", "Input Width", 0.5f, &ZqEffect::P_Percent()),
        entry("LeftRight", "Left to Right Position", 0.5f, &ZqEffect::P_Bipolar()),
        entry("FrontRear", "Front to Rear Position", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Center", "Center Level", 1.0f, &ZqEffect::P_Percent()),
        entry("Divergence", "Divergence", 1.0f, &ZqEffect::P_Percent()),
    };
}

// The level compensation's curve of 501^t.
float compensation(double t) noexcept
{
    const double z = std::exp(t * 6.2166061);
    return static_cast<float>(((z - 1.0) * 0.002 + 1.0) * 0.5);
}

} // namespace

StereoSurroundPan::Matrix StereoSurroundPan::gainMatrix(const Settings& s, float offset) noexcept
{
    using surround::ringGain;
    const float w = s.width, lr = s.leftRight;
    const float a = std::max(lr, 0.0f), d = std::max(-lr, 0.0f);
    const float e = 50.0f * std::fabs(std::min(w + std::fabs(lr), 100.0f) * 0.01f - 1.0f);
    const float f = std::min(a + e, 100.0f), e2 = std::min(d + e, 100.0f);
    const float u = compensation(std::max(1.0f - 0.01f * (f + e2), 0.0f));
    const float m = compensation((std::min(std::max(f + e2, 50.0f), 100.0f) - 50.0f) * -0.02f + 1.0f);
    const float q = compensation(w * 0.01f);
    const float v = std::clamp((m * q + u) * 0.5f, 0.5f, 1.0f);
    const float o = s.frontRear * 0.005f + 0.5f;
    const float front = v * ringGain(1.0f - o);
    const float rear = ringGain(o) * u;
    // Left source on the ring L 0, C 1, R 2, Rs 3, Ls 4; right on R 0, Rs 1, Ls 2, L 3, C 4.
    const std::array<float, 5> p1 = surround::pan5(offset + 0.004f * f, front);
    const std::array<float, 5> p2 = surround::pan5(offset - 0.002f * f, rear);
    const std::array<float, 5> p3 = surround::pan5(offset - 0.004f * e2, front);
    const std::array<float, 5> p4 = surround::pan5(offset + 0.002f * e2, rear);
    float s1[5], s2[5];
    for (std::size_t k = 0; k < 5; ++k) {
        s1[k] = p1[k] + p2[(k + 1) % 5];
        s2[k] = p3[k] + p4[(k + 4) % 5];
    }
    const surround::CentreLaw law = surround::CentreLaw::of(s.centre / 100.0f);
    Matrix mx { { { s1[0] + law.sides * s1[1], s1[2] + law.sides * s1[1], law.centre * s1[1], s1[4], s1[3] },
        { s2[3] + law.sides * s2[4], s2[0] + law.sides * s2[4], law.centre * s2[4], s2[2], s2[1] } } };
    for (auto& row : mx) {
        if (s.rearSwapped)
            std::swap(row[kOutLs], row[kOutRs]);
        for (float& g : row)
            g = g * s.divergence + (1.0f - s.divergence) * 0.5f;
    }
    return mx;
}

StereoSurroundPan::StereoSurroundPan(qkDSP_Parent* parent, qkStreamInfo* info)
    : RotatingPanner(ownEntries(), parent, info)
{
    static_assert(kRate == kRearOrder + 5 && kParameters == kRate + 1);
    start();
}

StereoSurroundPan::~StereoSurroundPan() = default;

void StereoSurroundPan::takeParameter(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kInputWidth:
        m_width.store(v * 100.0f, relaxed);
        break;
    case kLeftRight:
        m_leftRight.store((v - 0.5f) * 200.0f, relaxed);
        break;
    case kFrontRear:
        m_frontRear.store((v - 0.5f) * 200.0f, relaxed);
        break;
    case kCenter:
        m_centre.store(v * 100.0f, relaxed);
        break;
    case kDivergence:
        m_divergence.store(v, relaxed);
        break;
    default:
        break;
    }
}

StereoSurroundPan::Settings StereoSurroundPan::settings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    Settings s;
    s.width = m_width.load(relaxed);
    s.leftRight = m_leftRight.load(relaxed);
    s.frontRear = m_frontRear.load(relaxed);
    s.divergence = m_divergence.load(relaxed);
    s.centre = m_centre.load(relaxed);
    s.rearSwapped = rearSwapped();
    return s;
}

StereoSurroundPan::Matrix StereoSurroundPan::targetGains(float offset) const noexcept
{
    return gainMatrix(settings(), offset);
}
