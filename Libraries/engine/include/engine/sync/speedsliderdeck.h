#pragma once
// What a deck's pitch fader asks of the deck that holds it. The deck's
// container implements it; the fader reaches it through a weak reference
// and treats a deck that is gone as one with nothing loaded. Main thread.

#include "ulvo/refcounted.h"

class SpeedSliderDeck : public virtual ulvo::Irefcounted
{
public:
    // Whether a track (or another deck's content) is loaded.
    virtual bool somethingLoaded() const = 0;
    // Whether the deck has a track deck; the default-range preference acts only then.
    virtual bool hasTrackDeck() const = 0;
    // Whether the track deck plays.
    virtual bool trackDeckIsPlaying() const = 0;
    // The fader changed the deck's tempo (beats per minute).
    virtual void tempoChanged(double bpm) = 0;

protected:
    ~SpeedSliderDeck() override = default;
};
