#pragma once
// The user's preferences that the controller mappings follow, by what they
// are: the program decides where they live and hands the set to the mapping
// root (Controller), which hands it to the MIDI clock output; a tool or test
// without the program makes a free-standing set with the initial states
// below (see state/preferenceset.h). Main thread.
//  - MidiClockOutputCompensation: the MIDI clock output's manual latency
//    compensation in milliseconds, a whole number from -300 to 300 (at 0).

#include "state/preferenceset.h"

#include <cstdint>

enum class AssignmentsPreference : std::uint8_t { MidiClockOutputCompensation, Count };

class AssignmentsPreferences : public PreferenceSet<AssignmentsPreference>
{
public:
    // Free-standing, each preference holding its initial state.
    explicit AssignmentsPreferences(StateMap* map);
    // The program's, at `path(preference)` in `map`.
    AssignmentsPreferences(StateMap* map, PathOf path);

    // The state a preference starts from; empty for one the mappings give none.
    static State initialState(AssignmentsPreference preference, StateMap* map);
};
