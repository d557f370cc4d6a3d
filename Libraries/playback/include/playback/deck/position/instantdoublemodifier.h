#pragma once
// Slot 15: moves the deck to another deck's position (given in this deck's
// grid) for instant doubling. Audio thread; no per-frame work.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/positionmodifierbase.h"

class InstantDoubleModifier : public PositionModifierBase
{
public:
    explicit InstantDoubleModifier(PositionModifierStack* stack);
    ~InstantDoubleModifier() override;

    void process(double const&) override { }
    void reset() override { }

    void jumpEvent(InstantDoubleEvents::Jump* e);
};
