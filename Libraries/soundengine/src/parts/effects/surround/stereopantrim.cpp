#include "soundengine/parts/effects/surround/stereopantrim.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const qkParameterTypeString& polarity()
{
    static const qkParameterTypeString type { "+|-", -1 };
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    const qkParameterType* sign = &polarity();
    std::vector<qkParameterInfo> table {
        entry("LevelL", "Left Level", 0.5f, &ZqEffect::P_dB_12()),
        entry("PanL", "Left Pan", 0.0f, &ZqEffect::P_Percent()),
        entry("PhaseLL", "L>L Phase", 0.0f, sign),
        entry("PhaseLR", "L>R Phase", 0.0f, sign),
        entry("LevelR", "Right Level", 0.5f, &ZqEffect::P_dB_12()),
        entry("PanR", "Right Pan", 1.0f, &ZqEffect::P_Percent()),
        entry("PhaseRL", "R>L Phase", 0.0f, sign),
        entry("PhaseRR", "R>R Phase", 0.0f, sign),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

} // namespace

StereoPanTrim::StereoPanTrim(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    for (int g = 0; g < kGains; ++g)
        m_current[g] = target(static_cast<Gain>(g));
}

StereoPanTrim::~StereoPanTrim() = default;

void StereoPanTrim::updateGroup(bool right) noexcept
{
    const long first = right ? kLevelR : kLevelL;
    const float level = getParameter(first);
    const float pan = getParameter(first + 1);
    const float g = 4.0f * level * level;
    const float toLeft = polarity().value2int(getParameter(first + 2)) == 1 ? -g : g;
    const float toRight = polarity().value2int(getParameter(first + 3)) == 1 ? -g : g;
    constexpr auto relaxed = std::memory_order_relaxed;
    m_target[right ? kRL : kLL].store((1.0f - pan) * toLeft, relaxed);
    m_target[right ? kRR : kLR].store(pan * toRight, relaxed);
}

void StereoPanTrim::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    updateGroup(index >= kLevelR);
    m_glide.store(true, std::memory_order_relaxed);
}

void StereoPanTrim::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (int g = 0; g < kGains; ++g) {
        m_current[g] = target(static_cast<Gain>(g));
        m_step[g] = 0.0f;
    }
    m_glide.store(false, std::memory_order_relaxed);
}

void StereoPanTrim::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    const bool gliding = m_glide.load(relaxed);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!gliding)
            return;
    } else {
        flags &= ~kOutputSilent;
    }
    std::fill(std::begin(m_step), std::end(m_step), 0.0f);
    if (gliding) {
        m_glide.store(false, relaxed);
        // Never more than the whole distance in one block.
        const float share = std::min(dezipStep(), 1.0f / static_cast<float>(frames));
        bool moving = false;
        for (int g = 0; g < kGains; ++g) {
            const float step = (target(static_cast<Gain>(g)) - m_current[g]) * share;
            if (std::fabs(step) < 1e-6f) {
                m_current[g] = target(static_cast<Gain>(g));
            } else {
                m_step[g] = step;
                moving = true;
            }
        }
        if (moving)
            m_glide.store(true, relaxed);
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* g = m_current;
    for (long i = 0; i < frames; ++i) {
        for (int k = 0; k < kGains; ++k)
            g[k] += m_step[k];
        const float l = inL[i], r = inR[i];
        outL[i] = g[kLL] * l + g[kRL] * r;
        outR[i] = g[kLR] * l + g[kRR] * r;
    }
}
