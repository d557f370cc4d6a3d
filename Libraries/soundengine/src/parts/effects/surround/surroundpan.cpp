#include "soundengine/parts/effects/surround/surroundpan.h"

#include <cmath>
#include <vector>

namespace
{

std::vector<qkParameterInfo> ownEntries()
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    return {
        entry("LRCmix", "LRC Mix", 1.0f, &ZqEffect::P_Percent()),
        entry("FrontDivergence", "Front Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("RearDivergence", "Rear Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("FrontRearDivergence", "Front-Rear Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("Center", "Center Level", 1.0f, &ZqEffect::P_Percent()),
        entry("MasterDivergence", "Master Divergence", 1.0f, &ZqEffect::P_Percent()),
    };
}

// Ring slots of the five outputs (Ls 0, L 1, C 2, R 3, Rs 4), by Output.
constexpr int kSlotOfOutput[5] = { 1, 3, 2, 0, 4 };

} // namespace

SurroundPan::Matrix SurroundPan::gainMatrix(const Settings& s, float offset) noexcept
{
    using surround::ringGain;
    const float x = 1.0f - s.lrcMix;
    const float g1 = ringGain(x);
    const float g2 = ringGain(1.0f - 0.333332f * x);
    const std::array<float, 5> pan = surround::pan5(offset, 1.0f);
    const surround::CentreLaw law = surround::CentreLaw::of(s.centre / 100.0f);
    const float fd = s.frontDivergence, rd = s.rearDivergence, frd = s.frontRearDivergence;
    const float md = s.masterDivergence;
    Matrix m {};
    for (int k = 0; k < 5; ++k) {
        // A unit signal on input buffer k alone (L, R, Ls, Rs, C).
        float in[5] = {};
        in[k] = 1.0f;
        const float l = in[0], r = in[1], ls = in[2], rs = in[3], c = in[4];
        const float l1 = g1 * l, r1 = g1 * r, c1 = g2 * (l + r) + c;
        const float f = (l1 + r1 + c1) * (1.0f - fd) * 0.33333334f;
        const float l2 = f + fd * l1, r2 = f + fd * r1, c2 = f + fd * c1;
        const float sr = (ls + rs) * (1.0f - rd) * 0.5f;
        const float ls2 = sr + rd * ls, rs2 = sr + rd * rs;
        const float sideL = (l2 + ls2) * (1.0f - frd) * 0.5f;
        const float sideR = (r2 + rs2) * (1.0f - frd) * 0.5f;
        // The virtual sources, by Output.
        const float source[5] = { sideL + frd * l2, sideR + frd * r2, c2, sideL + frd * ls2, sideR + frd * rs2 };
        float o[5] = {};
        for (int speaker = 0; speaker < 5; ++speaker) {
            for (int v = 0; v < 5; ++v)
                o[speaker] += source[v] * pan[static_cast<size_t>((kSlotOfOutput[speaker] - kSlotOfOutput[v] + 5) % 5)];
        }
        o[kOutL] += law.sides * o[kOutC];
        o[kOutR] += law.sides * o[kOutC];
        o[kOutC] *= law.centre;
        for (float& g : o)
            g = g * md + (1.0f - md) * 0.2f;
        if (s.rearSwapped)
            std::swap(o[kOutLs], o[kOutRs]);
        for (int j = 0; j < 5; ++j)
            m[static_cast<size_t>(k)][static_cast<size_t>(j)] = o[j];
    }
    return m;
}

SurroundPan::SurroundPan(qkDSP_Parent* parent, qkStreamInfo* info)
    : RotatingPanner(ownEntries(), parent, info)
{
    static_assert(kRate == kRearOrder + 5 && kParameters == kRate + 1);
    start();
}

SurroundPan::~SurroundPan() = default;

void SurroundPan::takeParameter(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kLRCmix:
        m_lrcMix.store(v, relaxed);
        break;
    case kFrontDivergence:
        m_frontDivergence.store(v, relaxed);
        break;
    case kRearDivergence:
        m_rearDivergence.store(v, relaxed);
        break;
    case kFrontRearDivergence:
        m_frontRearDivergence.store(v, relaxed);
        break;
    case kCenter:
        m_centre.store(v * 100.0f, relaxed);
        break;
    case kMasterDivergence:
        m_masterDivergence.store(v, relaxed);
        break;
    default:
        break;
    }
}

SurroundPan::Settings SurroundPan::settings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    Settings s;
    s.lrcMix = m_lrcMix.load(relaxed);
    s.frontDivergence = m_frontDivergence.load(relaxed);
    s.rearDivergence = m_rearDivergence.load(relaxed);
    s.frontRearDivergence = m_frontRearDivergence.load(relaxed);
    s.masterDivergence = m_masterDivergence.load(relaxed);
    s.centre = m_centre.load(relaxed);
    s.rearSwapped = rearSwapped();
    return s;
}

SurroundPan::Matrix SurroundPan::targetGains(float offset) const noexcept
{
    return gainMatrix(settings(), offset);
}
