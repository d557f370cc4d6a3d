#pragma once
// The user's preferences that the networked player features follow, by what
// they are: the program decides where they live and hands the set to what it
// makes (FileTransferController); a tool or test without the program makes a
// free-standing set (see state/preferenceset.h). Main thread.
//  - Player: this unit's player number, "1" to "4", the name the file
//    service gives this computer (none given: the host's name).

#include "state/preferenceset.h"

#include <cstdint>

enum class NetworkPreference : std::uint8_t { Player, Count };

class NetworkPreferences : public PreferenceSet<NetworkPreference>
{
public:
    // Free-standing, each preference holding its initial state.
    explicit NetworkPreferences(StateMap* map);
    // The program's, at `path(preference)` in `map`.
    NetworkPreferences(StateMap* map, PathOf path);

    // The state a preference starts from; empty for one the area gives none.
    static State initialState(NetworkPreference preference, StateMap* map);
};
