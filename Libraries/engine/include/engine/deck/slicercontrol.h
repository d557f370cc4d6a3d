#pragma once
// The slicer of a track deck, the node "Slicer" with its "Active" and
// "Fixed" switches (on, and in its fixed mode), which the deck pads' slicer
// views turn on and off. Today it knows whether a grid is there to slice;
// the slices themselves join it later.

#include "state/property.h"

#include "ulvo/refcounted.h"

#include <string>

class RefcountedStateNode;
class StateMap;
class TrackDeck;

class SlicerControl : public ulvo::refcounted
{
public:
    SlicerControl(RefcountedStateNode* node, StateMap* map, ulvo::refptr<TrackDeck> deck, unsigned int deckIndex);
    ~SlicerControl() override;

    // Idle thread.
    void setBeatGridAvailable(bool available);
    void idle();

    bool beatGridAvailable() const noexcept { return m_beatGridAvailable; }
    // The slicer's node path ("/Engine/Deck%1/Track/Slicer").
    const std::string& nodePath() const noexcept { return m_nodePath; }
    bool isActive() const;
    bool isFixed() const;

private:
    const ulvo::refptr<TrackDeck> m_deck;
    const std::string m_nodePath;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_fixed;
    bool m_beatGridAvailable = false;
};
