#pragma once
// The host's time at the start of the block being rendered, which a track
// deck stamps its position records with, and the gate that lets one
// stretcher priming through per block to the decks the clock serves. The
// engine's timer implements it.

#include "playback/deck/stretch/primegate.h"

#include <memory>

class RenderClock
{
public:
    // Seconds; audio thread, lock-free.
    virtual double absoluteTimeAtRenderStart() const noexcept = 0;
    // Off the audio thread: the decks' shared gate (null: each deck has its own).
    virtual std::shared_ptr<PrimeGate> primeGate() const { return nullptr; }

protected:
    ~RenderClock() = default;
};
