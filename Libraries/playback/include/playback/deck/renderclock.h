#pragma once
// The host's time at the start of the block being rendered, which a track
// deck stamps its position records with, the primer the decks the clock
// serves prime their stretchers' restarts on, and the pacer that spreads
// their stretch steps over the blocks. The engine's timer implements it.

#include "playback/deck/stretch/stretchpacer.h"
#include "playback/deck/stretch/stretchprimer.h"

#include <memory>

class RenderClock
{
public:
    // Seconds; audio thread, lock-free.
    virtual double absoluteTimeAtRenderStart() const noexcept = 0;
    // Off the audio thread: the decks' shared primer (null: each deck has
    // its own, which primes at once).
    virtual std::shared_ptr<StretchPrimer> stretchPrimer() const { return nullptr; }
    // Off the audio thread: the decks' shared pacer, which the host begins
    // every block on (null: each deck steps its stretcher where it falls).
    virtual std::shared_ptr<StretchPacer> stretchPacer() const { return nullptr; }

protected:
    ~RenderClock() = default;
};
