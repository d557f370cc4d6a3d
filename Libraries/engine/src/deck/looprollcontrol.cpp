#include "engine/deck/looprollcontrol.h"

#include "engine/deck/trackdeck.h"

#include <utility>

LoopRollControl::LoopRollControl(RefcountedStateNode*, StateMap*, unsigned int, ulvo::refptr<TrackDeck> deck)
    : m_deck(std::move(deck))
{
}

LoopRollControl::~LoopRollControl() = default;

void LoopRollControl::setActive(bool active)
{
    m_active = active;
}
