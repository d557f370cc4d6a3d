#include "trackdata/analysis/onsetenvelope.h"

#include <cmath>

OnsetEnvelope::OnsetEnvelope(float sampleRate, std::uint32_t windowSize, float decay)
    : m_sampleRate(sampleRate)
    , m_samplesPerFrame(static_cast<double>(windowSize) * kWindowsPerFrame)
    , m_decay(decay)
    , m_bandFrames(m_samplesPerFrame > 0.0 && sampleRate > 0.0f
              ? static_cast<std::size_t>(kBandSeconds * static_cast<double>(sampleRate) / m_samplesPerFrame) + 1
              : 0)
{
    m_envelope.fill(0.0f);
}

void OnsetEnvelope::insertRMS(std::int64_t position, float* rms)
{
    float rise = 0.0f;
    std::array<float, kBandCount> rises {};
    std::array<float, kBandCount> powers {};
    for (int band = 0; band < kBandCount; ++band) {
        const float r = std::isfinite(rms[band]) && rms[band] > 0.0f ? rms[band] : 0.0f;
        powers[static_cast<std::size_t>(band)] = r * r;
        const float held = m_envelope[band] * m_decay;
        if (r > held) {
            rises[static_cast<std::size_t>(band)] = std::log((r + kFloor) / (held + kFloor));
            rise += rises[static_cast<std::size_t>(band)];
            m_envelope[band] = r;
        } else {
            m_envelope[band] = held;
        }
    }
    if (position >= 0 && m_samplesPerFrame > 0.0) {
        const auto frame = static_cast<std::size_t>(static_cast<double>(position) / m_samplesPerFrame);
        // Frames are bounded by the positions the detection reports (a track
        // of at most 2^32 samples).
        if (frame < (std::size_t(1) << 28)) {
            if (frame >= m_strength.size())
                m_strength.resize(frame + 1, 0.0f);
            m_strength[frame] += rise;
            if (frame < m_bandFrames)
                for (std::size_t band = 0; band < rises.size(); ++band) {
                    std::vector<float>& b = m_bandStrength[band];
                    std::vector<float>& p = m_bandPower[band];
                    if (frame >= b.size()) {
                        b.resize(frame + 1, 0.0f);
                        p.resize(frame + 1, 0.0f);
                    }
                    b[frame] += rises[band];
                    p[frame] += powers[band];
                }
        }
    }
    if (m_consumer)
        m_consumer->insertRMS(position, rms);
}
