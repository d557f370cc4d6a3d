#include "playback/deck/position/loopregion.h"

#include "playback/deck/position/looputils.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ulvoDj
{

namespace
{

bool fuzzyEqual(double a, double b) noexcept
{
    return std::fabs(a - b) * 1000000000000.0 <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

LoopRegion::LoopRegion(double start, double end)
{
    m_refusal = !std::isfinite(start) ? Refusal::StartBroken : !std::isfinite(end) ? Refusal::EndBroken : Refusal::None;
    if (m_refusal != Refusal::None)
        return;
    m_start = start;
    m_end = end;
    m_startSet = m_endSet = true;
    sortPoints();
}

QString LoopRegion::refusalText(Refusal refusal, double value)
{
    switch (refusal) {
    case Refusal::StartBroken:
        return QStringLiteral("LoopRegion start broken: %1").arg(value);
    case Refusal::EndBroken:
        return QStringLiteral("LoopRegion end broken: %1").arg(value);
    case Refusal::StartAfterEnd:
        return QStringLiteral("LoopRegion start > end !!!!");
    case Refusal::None:
        break;
    }
    return {};
}

LoopRegion::Refusal LoopRegion::check(double start, double end) noexcept
{
    if (!std::isfinite(start))
        return Refusal::StartBroken;
    if (!std::isfinite(end))
        return Refusal::EndBroken;
    return start > end ? Refusal::StartAfterEnd : Refusal::None;
}

void LoopRegion::sortPoints() noexcept
{
    if (m_startSet && m_endSet && m_start > m_end)
        std::swap(m_start, m_end);
}

bool LoopRegion::lengthIsMultipleOf(double divisor) const noexcept
{
    const double r = std::fmod(length(), divisor);
    return std::fabs(r) < 2.220446049250313e-16;
}

bool LoopRegion::isBeatPositionInLoop(const double& beat, PlayDirection direction) const noexcept
{
    return loopComplete() && LoopUtils::beatInLoop(beat, *this, direction);
}

LoopRegion::Refusal LoopRegion::setStart(double start) noexcept
{
    if (!std::isfinite(start))
        return Refusal::StartBroken;
    m_start = start;
    m_startSet = true;
    sortPoints();
    return Refusal::None;
}

LoopRegion::Refusal LoopRegion::setEnd(double end) noexcept
{
    if (!std::isfinite(end))
        return Refusal::EndBroken;
    m_end = end;
    m_endSet = true;
    sortPoints();
    return Refusal::None;
}

LoopRegion::Refusal LoopRegion::setStartAndEnd(double start, double end) noexcept
{
    const Refusal r = check(start, end);
    if (r != Refusal::None)
        return r;
    m_start = start;
    m_end = end;
    m_startSet = m_endSet = true;
    return Refusal::None;
}

void LoopRegion::unsetStart() noexcept
{
    m_start = 0.0;
    m_startSet = false;
    m_active = false;
    m_state = RenderState::NonActive;
}

void LoopRegion::unsetEnd() noexcept
{
    m_end = 0.0;
    m_endSet = false;
    m_active = false;
    m_state = RenderState::NonActive;
}

void LoopRegion::clear() noexcept
{
    m_start = m_end = 0.0;
    m_startSet = m_endSet = m_active = false;
    m_state = RenderState::NonActive;
}

void LoopRegion::setActive(bool on) noexcept
{
    if (!on)
        m_active = false;
    else if (loopComplete())
        m_active = true;
}

void LoopRegion::setActive(bool on, double beat, PlayDirection direction) noexcept
{
    if (!on) {
        m_active = false;
        m_state = RenderState::NonActive;
        return;
    }
    if (!loopComplete())
        return;
    m_active = true;
    evaluateRenderFunction(beat, direction);
}

void LoopRegion::evaluateRenderFunction(double beat, PlayDirection direction) noexcept
{
    if (!m_active || m_start == m_end)
        m_state = RenderState::NonActive;
    else if (LoopUtils::beatBeforeStart(beat, *this, direction))
        m_state = RenderState::BeforeLoop;
    else if (LoopUtils::beatAfterEnd(beat, *this, direction))
        m_state = RenderState::AfterLoop;
    else
        m_state = RenderState::InLoop;
}

bool LoopRegion::process(double& beat, PlayDirection direction) noexcept
{
    switch (m_state) {
    case RenderState::NonActive:
        return false;
    case RenderState::BeforeLoop:
        return renderBeforeLoop(beat, direction);
    case RenderState::InLoop:
        return wrapInLoop(beat, direction);
    case RenderState::AfterLoop:
        return renderAfterLoop(beat, direction);
    }
    return false;
}

bool LoopRegion::renderBeforeLoop(double beat, PlayDirection direction) noexcept
{
    if (LoopUtils::beatInLoop(beat, *this, direction))
        m_state = RenderState::InLoop;
    else if (LoopUtils::beatAfterEnd(beat, *this, direction))
        m_state = RenderState::AfterLoop;
    return false;
}

bool LoopRegion::renderAfterLoop(double beat, PlayDirection direction) noexcept
{
    if (LoopUtils::beatInLoop(beat, *this, direction))
        m_state = RenderState::InLoop;
    else if (LoopUtils::beatBeforeOrEqualEnd(beat, *this, direction))
        m_state = RenderState::BeforeLoop;
    return false;
}

bool LoopRegion::wrapInLoop(double& beat, PlayDirection direction) const noexcept
{
    if (m_start == m_end)
        return false;
    if (direction == PlayDirection::Forward) {
        if (beat >= m_end) {
            beat = m_start + std::fmod(beat - m_start, m_end - m_start);
            return true;
        }
    } else if (direction == PlayDirection::Backward) {
        if (beat <= m_start) {
            beat = m_end + std::fmod(beat - m_start, m_end - m_start);
            return true;
        }
    }
    return false;
}

bool LoopRegion::operator==(const LoopRegion& other) const noexcept
{
    if (m_startSet != other.m_startSet || m_active != other.m_active || m_endSet != other.m_endSet)
        return false;
    if (m_startSet && !fuzzyEqual(m_start, other.m_start))
        return false;
    return !m_endSet || fuzzyEqual(m_end, other.m_end);
}

bool LoopRollRegion::process(double& beat, PlayDirection direction) noexcept
{
    return active() && start() != end() && wrapInLoop(beat, direction);
}

} // namespace ulvoDj
