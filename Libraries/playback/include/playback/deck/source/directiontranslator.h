#pragma once
// Maps track positions to the virtual positions the stretch classes read, and
// back. Forward play is the identity; backward play mirrors around the track
// position where it began, so the virtual position keeps growing while the
// track position falls.
//
// Audio thread only. The translation is chosen when the direction changes and
// called directly per frame: no lock, no allocation, no branch on the direction.

#include "playback/deck/position/playdirection.h"

class DirectionTranslator
{
public:
    DirectionTranslator() noexcept = default;
    DirectionTranslator(const DirectionTranslator&) = delete;
    DirectionTranslator& operator=(const DirectionTranslator&) = delete;
    virtual ~DirectionTranslator() = default;

    // Nothing changes when the direction is the stored one. Backward mirrors at
    // `trackPosition`; forward goes back to the identity and keeps the mirror;
    // any other value is only stored.
    void setDirection(ulvoDj::PlayDirection direction, double trackPosition) noexcept;

    double toVirtualPosition(double trackPosition) const noexcept { return (this->*m_toVirtual)(trackPosition); }
    double fromVirtualPosition(double virtualPosition) const noexcept
    {
        return (this->*m_fromVirtual)(virtualPosition);
    }

    // Forward play: both translations give the position as it is.
    bool isIdentity() const noexcept
    {
        return m_toVirtual == &DirectionTranslator::renderForward
            && m_fromVirtual == &DirectionTranslator::renderForward;
    }
    double renderForward(double position) const noexcept { return position; }
    double toVirtualPositionBackward(double x) const noexcept { return (m_mirror - x) + m_mirror; }
    double fromVirtualPositionBackward(double x) const noexcept { return m_mirror - (x - m_mirror); }

    // Re-centres the mirror on a jump target; the direction stays.
    void initiateJumpTo(double position) noexcept { m_mirror = position; }

    ulvoDj::PlayDirection direction() const noexcept { return m_direction; }
    double mirrorPosition() const noexcept { return m_mirror; }

private:
    using Translation = double (DirectionTranslator::*)(double) const noexcept;

    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    double m_mirror = 0.0;
    Translation m_toVirtual = &DirectionTranslator::renderForward;
    Translation m_fromVirtual = &DirectionTranslator::renderForward;
};
