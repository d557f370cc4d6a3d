#pragma once
// The host's time at the start of the block being rendered, which a track
// deck stamps its position records with. The engine's timer implements it.

class RenderClock
{
public:
    // Seconds; audio thread, lock-free.
    virtual double absoluteTimeAtRenderStart() const noexcept = 0;

protected:
    ~RenderClock() = default;
};
