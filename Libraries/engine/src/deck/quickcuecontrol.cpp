#include "engine/deck/quickcuecontrol.h"

#include "engine/deck/trackdeck.h"
#include "engine/sync/decksynccontrol.h"

#include <utility>

QuickCueControl::QuickCueControl(RefcountedStateNode*, StateMap*, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck)
    : m_deckIndex(deckIndex)
    , m_deck(std::move(deck))
{
}

QuickCueControl::~QuickCueControl() = default;

void QuickCueControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
}

void QuickCueControl::fileUnloaded()
{
    m_track = nullptr;
}

void QuickCueControl::setAllButtonsEnabled(bool enabled)
{
    m_buttonsEnabled = enabled;
}

void QuickCueControl::setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control)
{
    m_deckSync = control;
}
