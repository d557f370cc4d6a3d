#include "trackdata/analysis/rmsdetection.h"

#include <cmath>
#include <cstring>

RmsInterface::~RmsInterface() = default;

namespace
{

using Lane = float __attribute__((vector_size(16)));

inline Lane load(const float* p)
{
    Lane v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lane v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace

RmsDetection::RmsDetection(float sampleRate)
    : m_centerFrequencies { 32.5f, 65.0f, 130.0f, 259.9f, 519.8f, 1039.7f, 2079.4f, 4158.7f, 8317.5f }
{
    for (int band = 0; band < kBandCount; ++band) {
        Biquad::Bandpass section;
        Biquad::initBandpass(m_centerFrequencies[band], sampleRate, section);
        m_b0[band] = section.b0;
        m_a1[band] = section.a1;
        m_a2[band] = section.a2;
    }
}

Biquad::Bandpass RmsDetection::section(int band) const
{
    Biquad::Bandpass section;
    section.b0 = m_b0[band];
    section.b2 = -m_b0[band];
    section.a1 = m_a1[band];
    section.a2 = m_a2[band];
    section.w1 = m_w1[band];
    section.w2 = m_w2[band];
    return section;
}

void RmsDetection::processBlock(
    std::uint32_t count, const float* samples, std::int64_t position, RmsInterface* consumer)
{
    Lane b0[3], a1[3], a2[3], w1[3], w2[3], sum[3];
    for (int v = 0; v < 3; ++v) {
        b0[v] = load(m_b0 + 4 * v);
        a1[v] = load(m_a1 + 4 * v);
        a2[v] = load(m_a2 + 4 * v);
        w1[v] = load(m_w1 + 4 * v);
        w2[v] = load(m_w2 + 4 * v);
        sum[v] = Lane {};
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const Lane in = { x, x, x, x };
        for (int v = 0; v < 3; ++v) {
            const Lane w = in - a1[v] * w1[v] - a2[v] * w2[v];
            const Lane y = b0[v] * (w - w2[v]);
            w2[v] = w1[v];
            w1[v] = w;
            sum[v] += y * y;
        }
    }
    float sums[kLanes];
    for (int v = 0; v < 3; ++v) {
        store(m_w1 + 4 * v, w1[v]);
        store(m_w2 + 4 * v, w2[v]);
        store(sums + 4 * v, sum[v]);
    }
    const float n = static_cast<float>(count);
    for (int band = 0; band < kBandCount; ++band)
        m_rms[band] = std::sqrt(sums[band] / n);
    if (consumer)
        consumer->insertRMS(position, m_rms.data());
}

void RmsDetection::processBandRms(int band, std::uint32_t count, const float* samples)
{
    Biquad::Bandpass s = section(band);
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float y = Biquad::processBandpass(samples[i], s);
        sum += y * y;
    }
    m_w1[band] = s.w1;
    m_w2[band] = s.w2;
    m_rms[band] = std::sqrt(sum / static_cast<float>(count));
}
