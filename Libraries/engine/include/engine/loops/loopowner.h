#pragma once
// What a deck's saved loops and auto loops ask of the loop control that
// owns them: the deck's loop as it last came back, and the commands that
// become loop events for the deck's loop stage. The loop control implements
// it; the two controls hold it weakly. Main thread.

#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/playdirection.h"

#include "ulvo/refcounted.h"

#include <functional>
#include <memory>

class Event;

class LoopOwner : public virtual ulvo::Irefcounted
{
public:
    // The colour of a loop without one of its own (transparent).
    static constexpr const char* kDefaultLoopColor = "#00000000";
    // The pre-buffer purpose of the landing beat of a halving or length change.
    static constexpr int kJumpPreBufferPurpose = 1;

    // --- The deck's loop ---
    virtual const ulvoDj::LoopRegion& currentLoop() const noexcept = 0;
    virtual double loopIn() const noexcept = 0;
    virtual double loopOut() const noexcept = 0;
    virtual bool loopActive() const noexcept = 0;
    virtual bool loopStartSet() const noexcept = 0;
    virtual bool loopEndSet() const noexcept = 0;
    virtual ulvoDj::PlayDirection direction() const noexcept = 0;
    virtual bool isCurrentBeatBeforeLoopStart() const noexcept = 0;
    virtual double beatAfterHalveLoop() const noexcept = 0;

    // --- Commands (schedule loop events; none waits) ---
    // False, with nothing sent, for a point that is not finite.
    virtual bool createLoop(double loopIn, double loopOut, bool jump) = 0;
    virtual void createAutoLoop(int index, bool fromStart) = 0;
    virtual void changeLoopLength(int index, bool fromStart) = 0;
    virtual void disableCurrentLoop() = 0;
    virtual void deleteLoop() = 0;
    virtual void dropLoopIn() = 0;
    virtual void dropLoopOut() = 0;
    // Hands an event to the deck's audio side; false when it was refused.
    virtual bool schedule(std::unique_ptr<Event> event) const = 0;
    virtual void createPreBuffer(double beat, int purpose) const = 0;
    // Runs `call` later on the main thread, through the deck's track deck
    // control (dropped without one). `call` keeps alive what it uses.
    virtual void callOnMainThread(std::function<void()> call) = 0;

protected:
    ~LoopOwner() override = default;
};
