#include "engine/deck/continousgridshifter.h"

// The control's header holds references to the state map and the deck.
#include "playback/deck/trackdeck.h"
#include "state/statemap.h"
#include "ulvo/timeservice.h"

#include <cmath>

BeatGridControl::ContinousGridShifter::ContinousGridShifter(ulvo::TimeService* timer) noexcept
    : m_timer(timer)
{
}

void BeatGridControl::ContinousGridShifter::startGridShifting(ulvoDj::PlayDirection direction) noexcept
{
    if (!m_timer)
        return;
    m_lastTime = m_timer->exactTime();
    m_directionFactor = direction == ulvoDj::PlayDirection::Backward ? -1.0 : 1.0;
    m_shifting = true;
}

void BeatGridControl::ContinousGridShifter::stopGridShifting() noexcept
{
    m_shifting = false;
}

double BeatGridControl::ContinousGridShifter::idle() noexcept
{
    if (!m_shifting || !m_timer)
        return 0.0;
    const double now = m_timer->exactTime();
    const double elapsed = now - m_lastTime;
    m_lastTime = now;
    // Engine time never runs back; a jump that did would move the grid the
    // wrong way.
    if (!std::isfinite(elapsed) || elapsed <= 0.0)
        return 0.0;
    return elapsed * kPhaseShiftSpeed * m_directionFactor;
}
