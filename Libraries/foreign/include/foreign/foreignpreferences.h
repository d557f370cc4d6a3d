#pragma once
// The user's preferences that the foreign libraries' controllers follow, by
// what they are: the program decides where they live and hands the set to
// the controllers it makes; a tool or test without the program makes a
// free-standing set with the initial states below (see
// state/preferenceset.h). Main thread.
//  - ITunesLibraryXmlPath, TraktorNmlPath, RekordBoxXmlPath: the file each
//    library is read from, a text (iTunes's at its default path in the
//    user's music folder, the others empty until the user picks a file).

#include "state/preferenceset.h"

#include <cstdint>

enum class ForeignPreference : std::uint8_t { ITunesLibraryXmlPath, TraktorNmlPath, RekordBoxXmlPath, Count };

class ForeignPreferences : public PreferenceSet<ForeignPreference>
{
public:
    // Free-standing, each preference holding its initial state.
    explicit ForeignPreferences(StateMap* map);
    // The program's, at `path(preference)` in `map`.
    ForeignPreferences(StateMap* map, PathOf path);

    // The state a preference starts from.
    static State initialState(ForeignPreference preference, StateMap* map);
};
