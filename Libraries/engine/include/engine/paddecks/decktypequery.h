#pragma once
// What a pad deck asks of its deck slot's mixer channel: which deck type the
// channel plays now. The pad deck acts on some of its properties only while
// its channel runs its type; the deck host, which knows the mixer, hands in
// an implementation (the mixer's DeckTypeChecker).

#include "ulvo/refcounted.h"

class DeckTypeQuery : public virtual ulvo::Irefcounted
{
public:
    // The channel's deck types, as the mixer numbers them.
    static constexpr int kTrackDeck = 0;
    static constexpr int kClipDeck = 1;
    static constexpr int kDrumDeck = 2;

    // Whether the channel plays deck type `type` now.
    virtual bool currentDeckTypeIs(int type) const = 0;
};
