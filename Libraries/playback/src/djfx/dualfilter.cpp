#include "playback/djfx/dualfilter.h"

#include <algorithm>
#include <cmath>

namespace djfx
{

void Filter::reset() noexcept
{
    for (int c = 0; c < 2; ++c) {
        x1[c] = 0.0f;
        x2[c] = 0.0f;
        y1[c] = 0.0f;
        y2[c] = 0.0f;
    }
}

void Filter::setCoefficients(const std::array<float, 5>& c) noexcept
{
    b0 = c[0];
    b1 = c[1];
    b2 = c[2];
    c1 = c[3];
    c2 = c[4];
}

float designFrequency(float hz, float sampleRate) noexcept
{
    return std::min(hz, 0.49f * sampleRate);
}

const std::array<unsigned, 128> DualFilter::dualFilterFreqTable = { 60, 63, 66, 69, 72, 75, 79, 82, 86, 90, 94, 99, 103,
    108, 113, 118, 124, 130, 136, 142, 149, 156, 163, 170, 178, 187, 195, 204, 214, 224, 234, 245, 256, 268, 281, 294,
    307, 321, 336, 352, 368, 385, 403, 422, 442, 462, 484, 506, 529, 554, 580, 607, 635, 664, 695, 727, 761, 796, 833,
    872, 913, 955, 999, 1046, 1094, 1145, 1198, 1254, 1312, 1373, 1436, 1503, 1573, 1646, 1722, 1802, 1886, 1973, 2065,
    2161, 2261, 2366, 2476, 2591, 2711, 2837, 2968, 3106, 3250, 3401, 3559, 3724, 3897, 4078, 4267, 4465, 4672, 4889,
    5116, 5354, 5602, 5862, 6134, 6419, 6717, 7028, 7355, 7696, 8053, 8427, 8818, 9227, 9655, 10103, 10572, 11063,
    11576, 12114, 12676, 13264, 13880, 14524, 15198, 15903, 16641, 17414, 18222, 20000 };

namespace
{
std::array<float, 16> buildResTable() noexcept
{
    std::array<float, 16> table {};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = 0.7f + static_cast<float>(k) * 2.3f / 15.0f;
    return table;
}
} // namespace

const std::array<float, 16> DualFilter::dualFilterResTable = buildResTable();

DualFilter::DualFilter() noexcept
{
    m_gain.setTimeConstant(std::chrono::milliseconds(12));
    reset(44100.0f);
}

unsigned DualFilter::freqLookup(float x) noexcept
{
    return dualFilterFreqTable[tableIndex(x, dualFilterFreqTable.size())];
}

float DualFilter::resonanceLookup(float x) noexcept
{
    return dualFilterResTable[tableIndex(x, dualFilterResTable.size())];
}

void DualFilter::reset(float sampleRate) noexcept
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_sampleRate = sampleRate;
    m_isLowPass = false;
    m_lpCutoff = dualFilterFreqTable.front();
    m_hpCutoff = dualFilterFreqTable.back();
    m_q = dualFilterResTable.front();
    m_extremeType = 0;
    m_gain.reset(1.0f);
    m_wet.reset(0.0f);
    m_transition.reset(0.5f);
    m_neutral = true;
    m_wet.setTarget(0.0f);
    m_lowPass.reset();
    m_highPass.reset();
    m_step = &DualFilter::processHP;
    // Settings made before the reset are overridden by it.
    if (const Controls* c = m_controls.take()) {
        m_appliedFreq = c->freq.serial;
        m_appliedResonance = c->resonance.serial;
        m_appliedExtreme = c->extremeType.serial;
    }
}

void DualFilter::setFreq(float x) noexcept
{
    if (std::isnan(x))
        return;
    m_controls.edit([&](Controls& c) { c.freq.set(std::clamp(x, 0.0f, 1.0f)); });
}

void DualFilter::setResonance(float x) noexcept
{
    if (std::isnan(x))
        return;
    m_controls.edit([&](Controls& c) { c.resonance.set(std::clamp(x, 0.0f, 1.0f)); });
}

void DualFilter::setExtremeType(unsigned t) noexcept
{
    m_controls.edit([&](Controls& c) { c.extremeType.set(t); });
}

void DualFilter::applyControls() noexcept
{
    const Controls* c = m_controls.take();
    if (!c)
        return;
    if (takeChange(c->resonance, m_appliedResonance)) {
        m_q = resonanceLookup(c->resonance.value);
        setCoefficients();
    }
    if (takeChange(c->extremeType, m_appliedExtreme)) {
        m_extremeType = c->extremeType.value;
        setCoefficients();
    }
    if (takeChange(c->freq, m_appliedFreq))
        applyFreq(c->freq.value);
}

bool DualFilter::isRunning(bool lowPass) const noexcept
{
    if (m_neutral && m_wet.isAtTarget())
        return false;
    if (m_step == &DualFilter::processTransition)
        return true;
    return lowPass == (m_step == &DualFilter::processLP);
}

void DualFilter::applyFreq(float x) noexcept
{
    // A filter coming into use starts from silence rather than from the
    // state it was left in, which could ring out at a high Q.
    if (x < 0.495f && !isRunning(true))
        m_lowPass.reset();
    else if (x > 0.505f && !isRunning(false))
        m_highPass.reset();
    if (x < 0.495f) {
        m_neutral = false;
        m_wet.setTarget(1.0f);
        m_isLowPass = true;
        m_transition.setTarget(0.0f);
        m_lpCutoff = dualFilterFreqTable[tableIndex(2.0f * x, dualFilterFreqTable.size())];
        setCoefficients();
    } else if (x > 0.505f) {
        m_neutral = false;
        m_wet.setTarget(1.0f);
        m_isLowPass = false;
        m_transition.setTarget(1.0f);
        m_hpCutoff = dualFilterFreqTable[tableIndex((x - 0.5f) * 2.0f, dualFilterFreqTable.size())];
        setCoefficients();
    } else {
        m_neutral = true;
        m_wet.setTarget(0.0f);
    }
    setFilterFunction();
}

void DualFilter::setCoefficients() noexcept
{
    if (m_isLowPass) {
        if (m_lpCutoff == dualFilterFreqTable.front() && m_extremeType == 0) {
            m_gain.setTarget(0.0f);
        } else {
            m_gain.setTarget(1.0f);
            calcLpf();
        }
    } else {
        if (m_hpCutoff == dualFilterFreqTable.back() && m_extremeType == 0) {
            m_gain.setTarget(0.0f);
        } else {
            m_gain.setTarget(1.0f);
            calcHpf();
        }
    }
}

void DualFilter::calcLpf() noexcept
{
    const float k = std::tan(designFrequency(static_cast<float>(m_lpCutoff), m_sampleRate) * 3.141592f / m_sampleRate);
    const float a0 = 1.0f + k / m_q + k * k;
    const float b = k * k / a0;
    m_lowPass.setCoefficients({ b, 2.0f * b, b, -2.0f * (k * k - 1.0f) / a0, -(1.0f - k / m_q + k * k) / a0 });
}

void DualFilter::calcHpf() noexcept
{
    const float k = std::tan(designFrequency(static_cast<float>(m_hpCutoff), m_sampleRate) * 3.141592f / m_sampleRate);
    const float a0 = 1.0f + k / m_q + k * k;
    const float b = 1.0f / a0;
    m_highPass.setCoefficients({ b, -2.0f * b, b, -2.0f * (k * k - 1.0f) / a0, -(1.0f - k / m_q + k * k) / a0 });
}

void DualFilter::setFilterFunction() noexcept
{
    if (!m_transition.isAtTarget())
        m_step = &DualFilter::processTransition;
    else
        m_step = m_isLowPass ? &DualFilter::processLP : &DualFilter::processHP;
}

float DualFilter::processLP(float x, Channel ch) noexcept
{
    return m_lowPass.processSample(x, ch);
}

float DualFilter::processHP(float x, Channel ch) noexcept
{
    return m_highPass.processSample(x, ch);
}

float DualFilter::processTransition(float x, Channel ch) noexcept
{
    const float a = m_lowPass.processSample(x, ch);
    const float b = m_highPass.processSample(x, ch);
    const float t = m_transition.getValue();
    return a + t * (b - a);
}

void DualFilter::process(float** in, float** out, std::size_t frames) noexcept
{
    applyControls();
    if (m_neutral && m_wet.isAtTarget()) {
        copyBuffer(in, out, frames);
        return;
    }
    if (m_step != &DualFilter::processTransition && m_wet.isAtTarget() && m_gain.isAtTarget()) {
        // Settled: one filter with fixed wet and gain, channel by channel.
        Filter& filter = m_isLowPass ? m_lowPass : m_highPass;
        const float wet = m_wet.getValue();
        const float gain = m_gain.getValue();
        const float b0 = filter.b0, b1 = filter.b1, b2 = filter.b2, c1 = filter.c1, c2 = filter.c2;
        for (int c = 0; c < 2; ++c) {
            const float* x = in[c];
            float* y = out[c];
            float h1 = filter.x1[c], h2 = filter.x2[c], o1 = filter.y1[c], o2 = filter.y2[c];
            for (std::size_t i = 0; i < frames; ++i) {
                const float xi = x[i];
                const float yi = b0 * xi + b1 * h1 + b2 * h2 + c1 * o1 + c2 * o2;
                h2 = h1;
                h1 = xi;
                o2 = o1;
                o1 = yi;
                y[i] = gain * (wet * (yi - xi) + xi);
            }
            filter.x1[c] = h1;
            filter.x2[c] = h2;
            filter.y1[c] = o1;
            filter.y2[c] = o2;
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float xl = in[0][i];
        const float xr = in[1][i];
        // The cross-fade advances once per frame, the same for both channels.
        const bool transition = m_step == &DualFilter::processTransition;
        if (transition)
            m_transition.smooth();
        const float y0 = (this->*m_step)(xl, Left);
        const float y1 = (this->*m_step)(xr, Right);
        if (transition && m_transition.isAtTarget())
            m_step = m_isLowPass ? &DualFilter::processLP : &DualFilter::processHP;
        m_wet.smooth();
        m_gain.smooth();
        const float wet = m_wet.getValue();
        const float gain = m_gain.getValue();
        out[0][i] = gain * (wet * (y0 - xl) + xl);
        out[1][i] = gain * (wet * (y1 - xr) + xr);
    }
}

} // namespace djfx
