#include "playback/sync/syncinfo.h"

#include <QLoggingCategory>

#include <cmath>

namespace ulvo
{

namespace
{
Q_LOGGING_CATEGORY(lcSync, "ulvo.vantor.engine.sync")
}

void SyncInfo::refuseBeat(double beat) noexcept
{
    m_brokenBeat.store(beat, std::memory_order_relaxed);
    m_refusedBeats.fetch_add(1, std::memory_order_relaxed);
    raise(BrokenBeat);
}

void SyncInfo::noteInvalidAdvance(double beats, int numSamples, double tempo, double sampleRate) noexcept
{
    m_invalidBeats.store(beats, std::memory_order_relaxed);
    m_invalidSamples.store(numSamples, std::memory_order_relaxed);
    m_invalidTempo.store(tempo, std::memory_order_relaxed);
    m_invalidRate.store(sampleRate, std::memory_order_relaxed);
    raise(InvalidAdvance);
}

void SyncInfo::reportProblems()
{
    const unsigned problems = m_problems.exchange(0, std::memory_order_acq_rel);
    if (problems & InvalidAdvance) {
        qCCritical(lcSync) << "Beats invalid:";
        qCCritical(lcSync) << "* Beats" << m_invalidBeats.load(std::memory_order_relaxed);
        qCCritical(lcSync) << "* numSamples" << m_invalidSamples.load(std::memory_order_relaxed);
        qCCritical(lcSync) << "* tempo" << m_invalidTempo.load(std::memory_order_relaxed);
        qCCritical(lcSync) << "* sampleRate" << m_invalidRate.load(std::memory_order_relaxed);
    }
    if (problems & BrokenBeat)
        qCCritical(lcSync).noquote()
            << QStringLiteral("beatphase broken: %1").arg(m_brokenBeat.load(std::memory_order_relaxed));
    if (problems & BrokenPhase)
        qCCritical(lcSync) << "!!! _beatphase is broken !!! currentBeat is: "
                           << m_brokenPhaseBeat.load(std::memory_order_relaxed);
}

} // namespace ulvo
