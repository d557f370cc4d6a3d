#pragma once
// The stages of the stack whose features are not built yet, in their least
// form: they hold their slot, take the stack's calls and change nothing
// (the quick-cue and loop stages do the least their jumps and loops need).
// Each remembers the last call it took (the stack's call step and the value
// it was given), so the order of a jump's notifications can be followed.

#include "playback/deck/position/deferredjumpaspect.h"
#include "playback/deck/position/positionmodifierbase.h"
#include "playback/deck/position/stacklisteners.h"

#include "ulvo/refcounted.h"

#include <memory>

class BeatGrid;
class ElastiqueFader;

// The last call a least stage took.
struct StageCall {
    long step = 0; // the stack's call step, 0 before any call
    double value = 0.0; // the beat, distance or target it was given
    int calls = 0;
};

class LeastStage : public PositionModifierBase
{
public:
    LeastStage(PositionModifierStack* stack, int type)
        : PositionModifierBase(stack, type)
    {
        wantFrames(false);
    }
    void process(double const&) override { }
    const StageCall& lastCall() const noexcept { return m_lastCall; }

protected:
    void note(double value) noexcept;

private:
    StageCall m_lastCall;
};
