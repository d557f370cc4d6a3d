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

namespace
{

// One lane of four sections with its state, kept in registers over a window.
struct Sections {
    Lane b0, a1, a2, w1, w2, sum;

    Sections(const float* b0s, const float* a1s, const float* a2s, const float* w1s, const float* w2s)
        : b0(load(b0s))
        , a1(load(a1s))
        , a2(load(a2s))
        , w1(load(w1s))
        , w2(load(w2s))
        , sum(Lane {})
    {
    }

    void step(Lane in)
    {
        const Lane w = in - a1 * w1 - a2 * w2;
        const Lane y = b0 * (w - w2);
        w2 = w1;
        w1 = w;
        sum += y * y;
    }
};

} // namespace

double RmsDetection::noiseGain(int band) const
{
    Biquad::Bandpass s = section(band);
    s.w1 = 0.0f;
    s.w2 = 0.0f;
    // The lowest band's response has faded by more than 200 dB by then, at
    // any rate up to 192 kHz.
    constexpr int kResponseSamples = 1 << 16;
    double energy = 0.0;
    for (int i = 0; i < kResponseSamples; ++i) {
        const double y = Biquad::processBandpass(i == 0 ? 1.0f : 0.0f, s);
        energy += y * y;
    }
    return energy;
}

void RmsDetection::processBlock(
    std::uint32_t count, const float* samples, std::int64_t position, RmsInterface* consumer)
{
    // The three lanes as named values, not an array: each sample's step is
    // a chain of dependent operations, and state kept in memory between
    // samples would lengthen it.
    Sections low(m_b0, m_a1, m_a2, m_w1, m_w2);
    Sections mid(m_b0 + 4, m_a1 + 4, m_a2 + 4, m_w1 + 4, m_w2 + 4);
    Sections high(m_b0 + 8, m_a1 + 8, m_a2 + 8, m_w1 + 8, m_w2 + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = samples[i];
        const Lane in = { x, x, x, x };
        low.step(in);
        mid.step(in);
        high.step(in);
    }
    float sums[kLanes];
    const Sections* lanes[3] = { &low, &mid, &high };
    for (int v = 0; v < 3; ++v) {
        store(m_w1 + 4 * v, lanes[v]->w1);
        store(m_w2 + 4 * v, lanes[v]->w2);
        store(sums + 4 * v, lanes[v]->sum);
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
