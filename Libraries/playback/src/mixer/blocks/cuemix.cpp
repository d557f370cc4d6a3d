#include "playback/mixer/blocks/cuemix.h"

#include <algorithm>
#include <cmath>

CueMix::CueMix(unsigned int count)
    : ulvo::SideChainDsp(count)
{
}

CueMix::~CueMix() = default;

void CueMix::setBlend(float blend)
{
    if (!std::isfinite(blend))
        return;
    m_blend.store(std::clamp(blend, 0.0f, 1.0f), std::memory_order_relaxed);
    m_changed.store(true, std::memory_order_release);
}

void CueMix::setSplitCue(bool split)
{
    m_split.store(split, std::memory_order_relaxed);
    m_changed.store(true, std::memory_order_release);
}

CueMix::Gains CueMix::targetsFor(float b, bool split) noexcept
{
    Gains g;
    if (!split) {
        g.mainLeft = g.mainRight = std::sqrt(b);
        g.cueLeft = g.cueRight = std::sqrt(1.0f - b);
    } else {
        g.mainLeft = std::max(0.0f, 2.0f * b - 1.0f);
        g.mainRight = std::min(1.0f, 2.0f * b);
        g.cueLeft = std::min(1.0f, 2.0f - 2.0f * b);
        g.cueRight = std::max(0.0f, 1.0f - 2.0f * b);
    }
    return g;
}

float CueMix::cueFactor(float senders) noexcept
{
    return std::pow(10.0f, (senders - 1.0f) * -3.0f / 20.0f);
}

void CueMix::takeTargets() noexcept
{
    m_target = targetsFor(m_blend.load(std::memory_order_relaxed), m_split.load(std::memory_order_relaxed));
}

bool CueMix::reset(qkStreamInfo* info)
{
    m_changed.store(false, std::memory_order_relaxed);
    takeTargets();
    m_current = m_target;
    m_ramping = false;
    m_senders = 0.0f;
    m_appliedFactor = 1.0f;
    return ulvo::SideChainDsp::reset(info);
}

void CueMix::sidechainAudio(
    unsigned int numIn, float** in, unsigned int frames, unsigned int index, long& status, long offset) noexcept
{
    ulvo::SideChainDsp::sidechainAudio(numIn, in, frames, index, status, offset);
    m_senders += 1.0f;
}

void CueMix::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    if (numIn != 2 || numOut != 2 || !in || !out || !in[0] || !in[1] || !out[0] || !out[1] || numSidechains() == 0)
        return;
    // A sender joining or leaving glides the cue like a blend change; no
    // sender sends silence, so it keeps the last factor.
    const float factor = m_senders >= 1.0f ? cueFactor(m_senders) : m_appliedFactor;
    if (factor != m_appliedFactor) {
        m_appliedFactor = factor;
        m_ramping = true;
    }
    if (m_changed.exchange(false, std::memory_order_acq_rel)) {
        takeTargets();
        m_ramping = true;
    }
    float steps[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    bool anyStep = false;
    if (m_ramping) {
        m_ramping = false;
        float* current[4] = { &m_current.mainLeft, &m_current.mainRight, &m_current.cueLeft, &m_current.cueRight };
        const float target[4]
            = { m_target.mainLeft, m_target.mainRight, m_target.cueLeft * factor, m_target.cueRight * factor };
        for (int k = 0; k < 4; ++k) {
            const float step = (target[k] - *current[k]) * dezipStep();
            if (std::fabs(step) < SILENT) {
                *current[k] = target[k];
            } else {
                steps[k] = step;
                anyStep = true;
                m_ramping = true;
            }
        }
    }
    float** side = sidechainBuffer(0)->data();
    const float* x0 = in[0] + offset;
    const float* x1 = in[1] + offset;
    float* y0 = out[0] + offset;
    float* y1 = out[1] + offset;
    const float* s0 = side[0];
    const float* s1 = side[1];
    Gains g = m_current;
    for (unsigned int i = 0; i < frames; ++i) {
        if (anyStep) {
            g.mainLeft += steps[0];
            g.mainRight += steps[1];
            g.cueLeft += steps[2];
            g.cueRight += steps[3];
        }
        const double cueL = g.cueLeft;
        const double cueR = g.cueRight;
        y0[i] = static_cast<float>(static_cast<double>(g.mainLeft * x0[i]) + s0[i] * cueL);
        y1[i] = static_cast<float>(static_cast<double>(g.mainRight * x1[i]) + s1[i] * cueR);
    }
    m_current = g;
    consume(0, frames);
    m_senders = 0.0f;
}
