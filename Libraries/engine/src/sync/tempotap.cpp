#include "engine/sync/tempotap.h"

TempoTap::TempoTap(std::pair<double, double> limits, Clock clock)
    : m_minTempo(limits.first)
    , m_maxTempo(limits.second)
    , m_clock(std::move(clock))
{
}

TempoTap::~TempoTap() = default;

bool TempoTap::tapNewBpmValue(double& bpm, double factor)
{
    if (tapTimerIsNotValid())
        return false;
    // A non-positive (or NaN) factor measures nothing; the timer keeps
    // running from the previous tap.
    if (!(factor > 0.0))
        return false;
    const double interval = static_cast<double>(restartTimer()) * 0.001 * factor;
    if (newTappingStarts(interval))
        return false;
    return updateMeanTappedBpm(interval, bpm);
}

bool TempoTap::tapTimerIsNotValid()
{
    if (m_timerValid)
        return false;
    if (m_clock) {
        m_lastTapMs = m_clock();
    } else {
        m_timer.start();
    }
    m_timerValid = true;
    resetTempoTap();
    return true;
}

bool TempoTap::newTappingStarts(double interval)
{
    // A zero interval is an infinitely fast tap, never a pause.
    if (interval > 0.0 && secondsPerBeatToBpm(interval) < m_minTempo) {
        resetTempoTap();
        return true;
    }
    return false;
}

bool TempoTap::updateMeanTappedBpm(double interval, double& bpm)
{
    m_intervalSum += interval;
    const std::uint32_t intervals = m_tapCount;
    ++m_tapCount;
    bpm = secondsPerBeatToBpm(m_intervalSum / static_cast<double>(intervals));
    return bpm < m_maxTempo;
}

void TempoTap::resetTempoTap()
{
    m_tapCount = 1;
    m_intervalSum = 0.0;
}

double TempoTap::secondsPerBeatToBpm(double seconds)
{
    return 60.0 / seconds;
}

std::int64_t TempoTap::restartTimer()
{
    if (m_clock) {
        const std::int64_t now = m_clock();
        const std::int64_t elapsed = now - m_lastTapMs;
        m_lastTapMs = now;
        return elapsed;
    }
    return m_timer.restart();
}
