#include "trackdata/analysis/transientdetection.h"

#include "trackdata/analysis/analysisunits.h"

#include <algorithm>
#include <cmath>

ITransientDetection::~ITransientDetection() = default;

UlvoTransientDetection::UlvoTransientDetection(float sampleRate)
    : m_sampleRate(sampleRate)
    , m_windows(sampleRate)
    , m_minimumDistance(analysis::millisecondsToSamples(100.0f, sampleRate))
    , m_decay(std::exp(static_cast<float>(m_windows.windowSize()) * -1000.0f / (sampleRate * 60.0f)))
{
    m_envelope.fill(kEnvelopeFloor);
    m_lastTrigger.fill(static_cast<std::int64_t>(-(m_minimumDistance + 1.0f)));
}

void UlvoTransientDetection::processRMSOnBufferFromPosition(
    const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer)
{
    m_windows.process(
        samples, count, position, consumer, [this](std::uint64_t window) { processEventDetection(window); });
}

void UlvoTransientDetection::processEventDetection(std::uint64_t position)
{
    detectOn(position, m_windows.rmsDetection().rmsValues());
}

void UlvoTransientDetection::detectOn(std::uint64_t position, const float* rms)
{
    for (int band = 0; band < kBands; ++band) {
        const float r = rms[band];
        const float e = m_envelope[band];
        if (r > kTriggerRatio * e) {
            trigger(r, position, static_cast<std::uint32_t>(band));
        } else {
            // Written so that a NaN value keeps the decaying envelope.
            const float decayed = e * m_decay;
            const float held = r > decayed ? r : decayed;
            m_envelope[band] = kEnvelopeFloor > held ? kEnvelopeFloor : held;
        }
    }
}

void UlvoTransientDetection::trigger(float rms, std::uint64_t position, std::uint32_t band)
{
    addRmsEvent(rms, position, band);
    m_envelope[band] = rms;
    m_lastTrigger[band] = static_cast<std::int64_t>(position);
}

void UlvoTransientDetection::addRmsEvent(float rms, std::uint64_t position, std::uint32_t band)
{
    const std::uint32_t distance = static_cast<std::uint32_t>(position)
        - static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_lastTrigger[band]));
    if (static_cast<float>(distance) > m_minimumDistance) {
        const float bpm = 60.0f / (static_cast<float>(distance) / m_sampleRate);
        m_events.insert(RmsEvent { position, band, rms, bpm, distance });
        return;
    }
    // A re-trigger within 100 ms: raise the band's event of that stretch.
    const float earliest = static_cast<float>(position) - m_minimumDistance;
    for (auto it = m_events.end(); it != m_events.begin();) {
        --it;
        if (static_cast<float>(it->location) < earliest)
            return;
        if (it->band == band) {
            RmsEvent raised = *it;
            raised.rms = std::max(raised.rms, rms);
            m_events.erase(it);
            m_events.insert(raised);
            return;
        }
    }
}
