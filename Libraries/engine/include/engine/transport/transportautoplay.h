#pragma once
// What a deck's transport asks of auto play: whether it waits for a load on
// the deck, and the next or previous track of its list. Auto play
// implements it; the transport holds it weakly.

#include "ulvo/refcounted.h"

#include <QString>

class TransportAutoPlay : public virtual ulvo::Irefcounted
{
public:
    // The enable preference as last seen.
    virtual bool isAutoPlayEnabled() const = 0;
    // Whether auto play waits for a load it asked of the deck, and whether
    // that load is `path` (any thread).
    virtual bool isWaitingForFileLoad(int deckIndex) const = 0;
    virtual bool isWaitingForFileLoad(int deckIndex, const QString& path) const = 0;
    // Forgets the deck's pending and rejected loads.
    virtual void resetWaitingForFileLoad(int deckIndex) = 0;
    // A deck finished loading `path`; handled later on the main thread.
    virtual void postFileLoaded(int deckIndex, const QString& path) = 0;
    // Main thread: a complete list of exactly one track.
    virtual bool currentCollectionHasOneTrack() = 0;
    // Asks for the next (or previous) track of the list on a deck, playing
    // it once loaded when `forcePlay` (or the deck plays now). True when the
    // search was started.
    virtual bool advance(int deckIndex, bool forward, bool forcePlay) = 0;

protected:
    ~TransportAutoPlay() override = default;
};
