#include "engine/transport/playcuecontrol.h"

#include "engine/deck/deckservices.h"
#include "engine/deck/trackdeck.h"
#include "engine/sync/decksynccontrol.h"

#include <utility>

PlayCueControl::PlayCueControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex,
    ulvo::refptr<TrackDeck> deck, ulvo::refptr<AutoPlayControl> autoPlay)
    : m_node(node)
    , m_map(map)
    , m_deckIndex(deckIndex)
    , m_deck(std::move(deck))
    , m_autoPlay(autoPlay)
{
}

PlayCueControl::~PlayCueControl() = default;

bool PlayCueControl::isPlaying() const
{
    return m_deck && m_deck->isPlaying();
}

void PlayCueControl::reachedEndOfFile() { }

void PlayCueControl::beatChanged(double beat, double)
{
    m_lastBeat = beat;
}

void PlayCueControl::setScratching(bool scratching)
{
    m_scratching = scratching;
}

void PlayCueControl::setAllButtonsEnabled(bool enabled)
{
    m_buttonsEnabled = enabled;
}

void PlayCueControl::reconnectTrackData(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
}

void PlayCueControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
}

void PlayCueControl::fileUnloaded()
{
    m_track = nullptr;
}

void PlayCueControl::setDefaultCuePointIfNeeded() { }

void PlayCueControl::checkAndDisableSlicerMode() { }

void PlayCueControl::abortingFileLoading(const QString&)
{
    m_track = nullptr;
}

void PlayCueControl::setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control)
{
    m_deckSync = control;
}

void PlayCueControl::idle() { }
