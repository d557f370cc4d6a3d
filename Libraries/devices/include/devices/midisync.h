#pragma once
// The MIDI clock output as a clock reads it. The engine's global clock hands
// it beat and tempo once per audio block; whoever owns the MIDI output
// implements it and attaches itself to the clock during start-up.

#include "ulvo/refcounted.h"

namespace ulvoAssignments
{
namespace Midi
{

class MidiSync : public virtual ulvo::Irefcounted
{
public:
    // Audio thread, once per block: the clock's beat and tempo. Must not
    // allocate, lock or log.
    virtual void setPhaseAndTempo(double beat, double bpm) noexcept = 0;
    // Any thread: the clock has been started on the MIDI output.
    virtual bool isSyncStarted() const = 0;
};

// A clock the MIDI sync can be attached to.
class MidiSyncable
{
public:
    virtual ~MidiSyncable() = default;
    // Main thread, once during start-up.
    virtual void setMidiSync(const ulvo::refptr<MidiSync>& midiSync) = 0;
};

} // namespace Midi
} // namespace ulvoAssignments
