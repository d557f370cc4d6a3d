#pragma once
// The hot cues of a track deck. Today it follows the loaded track and the
// buttons' enabled state; the cue pads and their events join it later.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

class DeckSyncControl;
class RefcountedStateNode;
class StateMap;
class TrackDeck;

class QuickCueControl : public ulvo::refcounted
{
public:
    QuickCueControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck);
    ~QuickCueControl() override;

    // Idle thread.
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void setAllButtonsEnabled(bool enabled);
    void setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control);

    bool buttonsEnabled() const noexcept { return m_buttonsEnabled; }
    ulvo::refptr<ITrackData> trackData() const { return m_track; }

private:
    const unsigned int m_deckIndex;
    const ulvo::refptr<TrackDeck> m_deck;
    ulvo::weakptr<DeckSyncControl> m_deckSync;
    ulvo::refptr<ITrackData> m_track;
    bool m_buttonsEnabled = false;
};
