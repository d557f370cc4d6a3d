#pragma once
// What a deck's transport asks of the track deck control that holds it:
// whether slip mode is on, the deck's current beat grid, its sync control
// (the transport sits above sync), and word of a stop.
// The track deck control implements it; the transport finds it in the node
// it is given (none in a node of another kind). Main thread.

#include "ulvo/refcounted.h"

class BeatGrid;
class DeckSyncControl;

class TransportTrackControl
{
public:
    TransportTrackControl() = default;
    TransportTrackControl(const TransportTrackControl&) = delete;
    TransportTrackControl& operator=(const TransportTrackControl&) = delete;

    // Whether the slip mode switch is on.
    virtual bool slipModeTurnedOn() const = 0;
    // The grid the deck counts its beats in (null without one).
    virtual ulvo::refptr<BeatGrid> beatGrid() const = 0;
    // The deck's active sync control (null while it has none).
    virtual ulvo::refptr<DeckSyncControl> deckSyncControl() const = 0;
    // The transport stopped the deck.
    virtual void onStop() = 0;

protected:
    virtual ~TransportTrackControl() = default;
};
