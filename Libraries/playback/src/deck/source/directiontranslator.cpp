#include "playback/deck/source/directiontranslator.h"

void DirectionTranslator::setDirection(ulvoDj::PlayDirection direction, double trackPosition) noexcept
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    switch (direction) {
    case ulvoDj::PlayDirection::Backward:
        m_mirror = trackPosition;
        m_toVirtual = &DirectionTranslator::toVirtualPositionBackward;
        m_fromVirtual = &DirectionTranslator::fromVirtualPositionBackward;
        break;
    case ulvoDj::PlayDirection::Forward:
        m_toVirtual = &DirectionTranslator::renderForward;
        m_fromVirtual = &DirectionTranslator::renderForward;
        break;
    default:
        // An unknown direction is remembered but translates as before.
        break;
    }
}
