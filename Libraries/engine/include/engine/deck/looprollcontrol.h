#pragma once
// The loop roll of a track deck, the node "Loop". Today it knows whether a
// track with a grid is there to roll over; the roll sizes join it later.

#include "ulvo/refcounted.h"

class RefcountedStateNode;
class StateMap;
class TrackDeck;

class LoopRollControl : public ulvo::refcounted
{
public:
    LoopRollControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck);
    ~LoopRollControl() override;

    // Idle thread.
    void setActive(bool active);
    bool isActive() const noexcept { return m_active; }

private:
    const ulvo::refptr<TrackDeck> m_deck;
    bool m_active = false;
};
