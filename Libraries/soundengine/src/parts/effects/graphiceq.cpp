#include "soundengine/parts/effects/graphiceq.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr float kOutputScale = 0.318f;

struct GraphicEQTypes {
    qkParameterTypeCutBoost band { 12.0f, "dB", "%+.1f" };
    qkParameterTypeCutBoost output { 20.0f, "dB", "%+.1f" };
};

const GraphicEQTypes& types()
{
    static const GraphicEQTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const GraphicEQTypes& t = types();
    return {
        entry("Band31", "31 Hz", 0.5f, &t.band),
        entry("Band63", "63 Hz", 0.5f, &t.band),
        entry("Band125", "125 Hz", 0.5f, &t.band),
        entry("Band250", "250 Hz", 0.5f, &t.band),
        entry("Band500", "500 Hz", 0.5f, &t.band),
        entry("Band1k", "1 kHz", 0.5f, &t.band),
        entry("Band2k", "2 kHz", 0.5f, &t.band),
        entry("Band4k", "4 kHz", 0.5f, &t.band),
        entry("Band8k", "8 kHz", 0.5f, &t.band),
        entry("Band16k", "16 kHz", 0.5f, &t.band),
        entry("Output", "Output", 0.5f, &t.output),
    };
}

} // namespace

const float GraphicEQ::kCorrection[6][5] = {
    { 0.86f, 1.27f, 0.78f, 0.91f, 1.8f },
    { 0.86f, 1.27f, 0.78f, 0.91f, 1.8f },
    { 0.98f, 0.96f, 0.9f, 0.93f, 2.5f },
    { 0.98f, 0.96f, 0.9f, 0.93f, 2.5f },
    { 1.0f, 1.0f, 1.0f, 0.93f, 2.5f },
    { 1.0f, 1.0f, 1.0f, 0.91f, 2.5f },
};

int GraphicEQ::correctionRow(float sampleRate) noexcept
{
    int k = 0;
    float r = sampleRate;
    if (sampleRate > 65000.0f) {
        k = sampleRate / 2.0f <= 65000.0f ? 1 : 2;
        r = k == 1 ? sampleRate / 2.0f : sampleRate / 4.0f;
    }
    return 2 * k + (r > 46000.0f ? 1 : 0);
}

void GraphicEQ::Channel::reset(float sampleRate) noexcept
{
    const float* t = kCorrection[correctionRow(sampleRate)];
    const float a = 156.25f / sampleRate;
    m_x1 = m_x2 = m_l0 = 0.0f;
    m_lowCoeff = 0.2f * a;
    m_glide = 4.0f * a;
    m_k0 = 0.0f;
    m_current.fill(0.0f);
    m_target.fill(0.0f);
    float c0 = 0.5f * a, c1 = a;
    for (std::size_t i = 0; i < kBands; ++i) {
        if (i == 8) {
            c0 *= t[0];
            c1 *= t[1];
        } else if (i == 9) {
            c0 *= t[2];
            c1 *= t[3];
        }
        m_e[i] = -(1.0f - c0) * (1.0f - c0);
        m_a[i] = 4.0f * std::cos(c1) * m_e[i] / (m_e[i] - 1.0f);
        m_d[i] = c1 * (1.0f - 0.33f * c1);
        m_y1[i] = m_y2[i] = 0.0f;
        c0 *= 2.0f;
        c1 *= 2.0f;
    }
    m_d[kBands - 1] *= t[4];
}

void GraphicEQ::Channel::setGain(int slot, float gain) noexcept
{
    const std::size_t j = static_cast<std::size_t>(slot);
    m_target[j] = (slot == kOutput ? kOutputScale : m_d[j]) * gain;
    if (slot == 0)
        m_k0 = gain > 1.0f ? -4.0f : -4.0f * gain;
}

void GraphicEQ::Channel::resetDezip() noexcept
{
    m_current = m_target;
}

void GraphicEQ::Channel::render(const float* in, float* out, int frames) noexcept
{
    int glide = kOutput; // output, band 9, ..., band 0, output, ...
    for (int n = 0; n < frames; ++n) {
        const float x = in[n];
        const float u = (x + 1e-11f) - m_x2;
        const float w = (x + 1e-11f) - m_x1;
        m_x2 = m_x1;
        m_x1 = x;
        m_l0 += (x * m_k0 - m_l0) * m_lowCoeff;
        float sum = m_l0;
        for (std::size_t i = 0; i < kBands; ++i) {
            const float y = (i == kBands - 1 ? w : u) + m_a[i] * m_y1[i] + m_e[i] * m_y2[i];
            m_y2[i] = m_y1[i];
            m_y1[i] = y;
            sum += m_current[i] * y;
        }
        out[n] = sum * m_current[kOutput];
        const std::size_t g = static_cast<std::size_t>(glide);
        m_current[g] += (m_target[g] - m_current[g]) * m_glide;
        glide = glide == 0 ? kOutput : glide - 1;
    }
    if (m_l0 * m_l0 < 1e-8f)
        m_l0 = 0.0f;
}

GraphicEQ::GraphicEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (int j = 0; j < kSlots; ++j)
        derive(j == kOutput ? kOutput : j);
    m_gains.publish(m_designed);
    for (Channel& c : m_channels)
        c.reset(44100.0f);
}

GraphicEQ::~GraphicEQ() = default;

void GraphicEQ::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    derive(index);
    m_gains.publish(m_designed);
}

void GraphicEQ::derive(long index) noexcept
{
    const int s = index == kOutput ? 8 : (index == 0 ? 0 : static_cast<int>(index) - 1);
    for (int j = s; j <= std::min(s + 2, static_cast<int>(kOutput)); ++j) {
        const float x = getParameter(j);
        float m = j >= 1 && j <= 9 ? getParameter(j - 1) : 0.5f;
        if (j <= 8)
            m = std::min(m, getParameter(j + 1));
        const float n = m <= 0.5f ? m - 0.5f : 0.0f;
        const float f = x < 0.5f ? 1.4f * x : 1.0f - 0.6f * x;
        const float k = j == kOutput ? 4.605f : 3.7f;
        const float gain = std::exp(k * ((x - 0.5f) + f * n));
        m_designed.gain[static_cast<std::size_t>(j)] = gain;
        if (j == 0)
            m_designed.k0 = gain > 1.0f ? -4.0f : -4.0f * gain;
    }
}

void GraphicEQ::takeGains(const Gains& gains) noexcept
{
    for (Channel& c : m_channels)
        for (int j = 0; j < kSlots; ++j)
            c.setGain(j, gains.gain[static_cast<std::size_t>(j)]);
}

void GraphicEQ::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (Channel& c : m_channels)
        c.reset(sampleRate());
    takeGains(m_gains.read());
    for (Channel& c : m_channels)
        c.resetDezip();
    m_glidesSettled = true;
}

void GraphicEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    takeGains(m_gains.read());
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_glidesSettled) {
            for (Channel& c : m_channels)
                c.resetDezip();
            m_glidesSettled = true;
        }
        return;
    }
    m_glidesSettled = false;
    for (int c = 0; c < 2; ++c) {
        for (long done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<long>(frames - done, 1L << 20));
            m_channels[c].render(in[c] + offset + done, out[c] + offset + done, n);
            done += n;
        }
    }
}
