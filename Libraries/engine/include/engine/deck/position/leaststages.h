#pragma once
// The stages of the stack whose features are not built yet, in their least
// form: they hold their slot, take the stack's calls and change nothing
// (the quick-cue and loop stages do the least their jumps and loops need).
// Each remembers the last call it took (the stack's call step and the value
// it was given), so the order of a jump's notifications can be followed.

#include "engine/deck/position/deferredjumpaspect.h"
#include "engine/deck/position/positionmodifierbase.h"
#include "engine/deck/position/stacklisteners.h"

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

class SyncModifier : public LeastStage, public OtherStackListener
{
public:
    SyncModifier(PositionModifierStack* stack, unsigned int deckCount);
    void jump(double const& delta, PositionModifierBase*) { note(delta); }
    double beatToSyncTo() const noexcept;
};

// Reads unstretched until the stretcher joins.
class TimeStretchingModifier : public LeastStage
{
public:
    explicit TimeStretchingModifier(PositionModifierStack* stack)
        : LeastStage(stack, 13)
    {
    }
    void jumpTo(double const& beat, PositionModifierBase*);
    void setElastique(std::shared_ptr<ElastiqueFader> const&) { }
    // Audio thread: the stages ask for audio to be prepared at a beat (the
    // purpose says why: 2 a jump target, 3 a new cue point, ...); the
    // reader's provider is asked for it.
    void createPreBufferAt(double const& beat, int purpose) noexcept;
    struct PreBuffer {
        double beat = 0.0;
        int purpose = 0;
    };
    PreBuffer lastPreBuffer() const noexcept { return m_lastPreBuffer; }
    long preBuffers() const noexcept { return m_preBuffers; }
    // The step of the first of the two calls of the last jump.
    long firstCallStep() const noexcept { return m_firstCallStep; }

private:
    long m_firstCallStep = 0;
    PreBuffer m_lastPreBuffer;
    long m_preBuffers = 0;
};
