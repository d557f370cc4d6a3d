#include "network/player/networkpreferences.h"

NetworkPreferences::NetworkPreferences(StateMap* map)
    : PreferenceSet(map, &NetworkPreferences::initialState)
{
}

NetworkPreferences::NetworkPreferences(StateMap* map, PathOf path)
    : PreferenceSet(map, std::move(path))
{
}

State NetworkPreferences::initialState(NetworkPreference preference, StateMap*)
{
    switch (preference) {
    case NetworkPreference::Player:
    case NetworkPreference::Count:
        break;
    }
    return State();
}
