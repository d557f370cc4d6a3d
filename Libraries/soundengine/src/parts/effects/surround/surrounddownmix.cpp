#include "soundengine/parts/effects/surround/surrounddownmix.h"

#include "soundengine/parts/effects/surround/surroundring.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

std::vector<qkParameterInfo> parameterTable()
{
    using P = qkParameterInfo;
    const qkParameterType* level = &ZqEffect::P_dB_0();
    const qkParameterType* width = &ZqEffect::P_Percent200();
    const qkParameterType* onOff = &ZqEffect::P_OffOn();
    std::vector<qkParameterInfo> table {
        P(0, "LevelL", 0, 1.0f, "Front Left Level", level, nullptr, 0),
        P(0, "LevelR", 0, 1.0f, "Front Right Level", level, nullptr, 0),
        P(0, "WidthLR", 0, 0.5f, "Front Width", width, nullptr, 0),
        P(0, "LevelLs", 0, 1.0f, "Rear Left Level", level, nullptr, 0),
        P(0, "LevelRs", 0, 1.0f, "Rear Right Level", level, nullptr, 0),
        P(0, "WidthLsRs", 0, 0.5f, "Rear Width", width, nullptr, 0),
        P(0, "DownmixLsRs", 0, 1.0f, "Rear Downmix", onOff, "Mix Ls,Rs into L,R", 0),
        P(0, "LevelC", 0, 0.708f, "Center Level", level, nullptr, 0),
        P(0, "DownmixC", 0, 1.0f, "Center Downmix ", onOff, "Mix C into L,R", 0),
        P(0, "LevelLFE", 0, 0.316f, "LFE Level", level, nullptr, 0),
        P(0, "DownmixLFE", 0, 1.0f, "LFE Downmix", onOff, "Mix LFE into L,R", 0),
        P(0, "Output", 0, 0.5f, "Output", &ZqEffect::P_dB_Trim(), nullptr, 0),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

// The layout bits of the groups a fold removes.
constexpr long kRearBit = 0x100000;
constexpr long kCentreBit = 0x200000;
constexpr long kLfeBit = 0x400000;

} // namespace

SurroundDownmix::SurroundDownmix(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    for (int v = 0; v < kValues; ++v)
        m_current[v] = target(static_cast<Value>(v));
}

SurroundDownmix::~SurroundDownmix() = default;

void SurroundDownmix::updateLevels() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float gain = m_outputGain.load(relaxed);
    auto level = [&](long index, Value v) {
        const float x = getParameter(index);
        m_target[v].store(gain * x * x, relaxed);
    };
    level(kLevelL, kFrontLeft);
    level(kLevelR, kFrontRight);
    level(kLevelLs, kRearLeft);
    level(kLevelRs, kRearRight);
    level(kLevelC, kCentre);
    level(kLevelLFE, kLfe);
}

void SurroundDownmix::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index) {
    case kWidthLR:
        m_target[kFrontWidth].store(0.5f - v, relaxed);
        break;
    case kWidthLsRs:
        m_target[kRearWidth].store(0.5f - v, relaxed);
        break;
    case kDownmixLsRs:
        m_foldRear.store(v >= 0.5f, relaxed);
        break;
    case kDownmixC:
        m_foldCentre.store(v >= 0.5f, relaxed);
        break;
    case kDownmixLFE:
        m_foldLfe.store(v >= 0.5f, relaxed);
        break;
    case kOutput:
        m_outputGain.store(std::exp((v - 0.5f) * 4.605f), relaxed);
        updateLevels();
        break;
    default:
        updateLevels();
        break;
    }
    m_glide.store(true, relaxed);
}

void SurroundDownmix::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (int v = 0; v < kValues; ++v) {
        m_current[v] = target(static_cast<Value>(v));
        m_step[v] = 0.0f;
    }
    m_glide.store(false, std::memory_order_relaxed);
}

bool SurroundDownmix::startGlide(long frames) noexcept
{
    // Each block covers the smoothing step's share of the remaining distance
    // per frame, never more than all of it (a long block would overshoot).
    const float share = std::min(dezipStep(), 1.0f / static_cast<float>(frames));
    bool moving = false;
    for (int v = 0; v < kValues; ++v) {
        const float step = (target(static_cast<Value>(v)) - m_current[v]) * share;
        if (std::fabs(step) < 1e-6f) {
            m_current[v] = target(static_cast<Value>(v));
            m_step[v] = 0.0f;
        } else {
            m_step[v] = step;
            moving = true;
        }
    }
    return moving;
}

void SurroundDownmix::render(float** in, float** out, long frames, long& flags, long offset) noexcept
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
    if (gliding) {
        m_glide.store(false, relaxed);
        if (startGlide(frames))
            m_glide.store(true, relaxed);
    } else {
        std::fill(std::begin(m_step), std::end(m_step), 0.0f);
    }
    const bool foldRear = m_foldRear.load(relaxed);
    const bool foldCentre = m_foldCentre.load(relaxed);
    const bool foldLfe = m_foldLfe.load(relaxed);
    using namespace surround;
    const float* src[kChannels];
    float* dst[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        src[c] = in[c] + offset;
        dst[c] = out[c] + offset;
    }
    float* g = m_current;
    const float* s = m_step;
    for (long i = 0; i < frames; ++i) {
        for (int v = 0; v < kValues; ++v)
            g[v] += s[v];
        const float l = src[kLeft][i], r = src[kRight][i], ls = src[kLeftSurround][i], rs = src[kRightSurround][i];
        const float c = src[kCentre][i] * g[kCentre];
        const float e = src[kLfe][i] * g[kLfe];
        dst[kCentre][i] = foldCentre ? 0.0f : c;
        dst[kLfe][i] = foldLfe ? 0.0f : e;
        const float m = (foldCentre ? c : 0.0f) + (foldLfe ? e : 0.0f);
        const float d = (r - l) * g[kFrontWidth];
        float outL = (l + d) * g[kFrontLeft] + m;
        float outR = (r - d) * g[kFrontRight] + m;
        const float f = (rs - ls) * g[kRearWidth];
        const float rearL = (ls + f) * g[kRearLeft];
        const float rearR = (rs - f) * g[kRearRight];
        if (foldRear) {
            outL += rearL;
            outR += rearR;
        } else {
            dst[kLeftSurround][i] = rearL;
            dst[kRightSurround][i] = rearR;
        }
        dst[kLeft][i] = outL;
        dst[kRight][i] = outR;
    }
    if (foldLfe)
        flags &= ~kLfeBit;
    if (foldCentre)
        flags &= ~kCentreBit;
    if (foldRear) {
        flags &= ~kRearBit;
        std::fill(dst[kLeftSurround], dst[kLeftSurround] + frames, 0.0f);
        std::fill(dst[kRightSurround], dst[kRightSurround] + frames, 0.0f);
    }
}
