#pragma once
// The client's saved state, "VantorClientState.json" in the state folder
// (the location "StatePath"): attached to the state tree as its restore
// source before the client's nodes are made, so every listed property takes
// its saved value as it is registered, and the "/Client/" subtree written
// back when the client ends (atomically: a new file renamed over the old
// one). Main thread.

#include <QString>

class StateMap;

namespace ClientStateFile
{

inline constexpr const char* kFileName = "VantorClientState.json";

// The state file in the folder of "/Client/Locations/StatePath"; empty
// while that location is not set.
QString path(StateMap* map);
// Reads `file` and makes it `map`'s restore source; false (with a warning
// when the file exists) when it cannot be read: then everything starts from
// its initial state.
bool attach(StateMap* map, const QString& file);
// Writes "/Client/" of `map` to `file`, making its folder; false (warned)
// when it could not be written.
bool save(StateMap* map, const QString& file);

} // namespace ClientStateFile
