#pragma once
// The host's time at the start of the block being rendered, which a track
// deck stamps its position records with, and the primer the decks the clock
// serves prime their stretchers' restarts on. The engine's timer implements
// it.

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

protected:
    ~RenderClock() = default;
};
