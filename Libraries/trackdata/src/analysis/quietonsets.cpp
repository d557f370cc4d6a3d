#include "trackdata/analysis/quietonsets.h"

QuietOnsets::QuietOnsets(float decay, float minimumDistance)
    : m_decay(decay)
    , m_minimumDistance(minimumDistance)
{
    m_envelope.fill(kEnvelopeFloor);
    m_lastTrigger.fill(static_cast<std::int64_t>(-(minimumDistance + 1.0f)));
}

void QuietOnsets::insertRMS(std::int64_t position, float* rms)
{
    for (int band = 0; band < kBands; ++band) {
        const float r = rms[band];
        const float e = m_envelope[band];
        if (r > kTriggerRatio * e) {
            if (static_cast<float>(position - m_lastTrigger[band]) > m_minimumDistance && position >= 0)
                m_events.insert(
                    RmsEvent { static_cast<std::uint64_t>(position), static_cast<std::uint32_t>(band), r, 0.0f, 0 });
            m_envelope[band] = r;
            m_lastTrigger[band] = position;
        } else {
            // A NaN value keeps the decaying envelope.
            const float decayed = e * m_decay;
            const float held = r > decayed ? r : decayed;
            m_envelope[band] = kEnvelopeFloor > held ? kEnvelopeFloor : held;
        }
    }
    if (m_consumer)
        m_consumer->insertRMS(position, rms);
}
