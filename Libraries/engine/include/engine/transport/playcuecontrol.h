#pragma once
// The transport and cue control of a track deck (play, pause, cue). Today it
// follows the loaded track and the deck's play state for the track deck
// control; the transport's state machine and cue handling join it later.

#include "engine/deck/trackdeckinterfaces.h"

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>

class AutoPlayControl;
class DeckSyncControl;
class RefcountedStateNode;
class StateMap;
class TrackDeck;

class PlayCueControl : public PlayCueControlInjection
{
public:
    // Properties sit in `node` (the track deck's node).
    PlayCueControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck,
        ulvo::refptr<AutoPlayControl> autoPlay);
    ~PlayCueControl() override;

    // Whether the deck plays (any thread).
    bool isPlaying() const;
    // Idle thread, from the track deck control.
    void reachedEndOfFile();
    void beatChanged(double beat, double tempo);
    void setScratching(bool scratching);
    void setAllButtonsEnabled(bool enabled);
    void reconnectTrackData(const ulvo::refptr<ITrackData>& track);
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void setDefaultCuePointIfNeeded();
    void checkAndDisableSlicerMode();
    void abortingFileLoading(const QString& path);
    void setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control);
    void idle();

    bool buttonsEnabled() const noexcept { return m_buttonsEnabled; }
    bool isScratching() const noexcept { return m_scratching; }
    double lastBeat() const noexcept { return m_lastBeat; }
    ulvo::refptr<ITrackData> trackData() const { return m_track; }

private:
    RefcountedStateNode* const m_node;
    StateMap* const m_map;
    const unsigned int m_deckIndex;
    const ulvo::refptr<TrackDeck> m_deck;
    ulvo::weakptr<AutoPlayControl> m_autoPlay;
    ulvo::weakptr<DeckSyncControl> m_deckSync;
    ulvo::refptr<ITrackData> m_track;
    bool m_buttonsEnabled = false;
    bool m_scratching = false;
    double m_lastBeat = 0.0;
};
