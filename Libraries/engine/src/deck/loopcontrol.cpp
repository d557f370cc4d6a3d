#include "engine/deck/loopcontrol.h"

#include "engine/deck/trackdeck.h"

#include <utility>

LoopControl::LoopControl(RefcountedStateNode*, StateMap*, unsigned int, ulvo::refptr<TrackDeck> deck)
    : OtherStackListener(deck ? deck->eventManager() : nullptr, deck ? deck->numberOfDecks() : 0)
    , m_deck(std::move(deck))
{
}

LoopControl::~LoopControl() = default;

void LoopControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
}

void LoopControl::fileUnloaded()
{
    m_track = nullptr;
    m_songAnalyzed = false;
}

void LoopControl::setSongAnalyzed(bool analyzed)
{
    m_songAnalyzed = analyzed;
}

void LoopControl::updateAvailability() { }

void LoopControl::prepareExit() { }

bool LoopControl::canBeSynchronized() const
{
    return true;
}
