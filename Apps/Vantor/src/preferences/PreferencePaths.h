#pragma once
// Where the program keeps the preferences the library follows: each one's
// path below the node "/Client/Preferences/" (PreferencesControl), named
// here once, and the library's set over those paths, handed to the library
// where the program builds it.

#include "library/preferences/librarypreferences.h"

#include <memory>
#include <string>

class StateMap;

namespace PreferencePaths
{

inline constexpr const char kNode[] = "/Client/Preferences/";

// The absolute path of each ("" for one the program keeps nowhere).
constexpr const char* path(LibraryPreference preference)
{
    switch (preference) {
    case LibraryPreference::TempoMinLimit:
        return "/Client/Preferences/TempoMinLimit";
    case LibraryPreference::TempoMaxLimit:
        return "/Client/Preferences/TempoMaxLimit";
    case LibraryPreference::AutoAnalysis:
        return "/Client/Preferences/AutoAnalysis";
    case LibraryPreference::BpmRange:
        return "/Client/Preferences/Profile/Application/BPMRange";
    case LibraryPreference::KeyDisplayMode:
        return "/Client/Preferences/Profile/Application/KeyDisplayMode";
    case LibraryPreference::IntegrateITunesLibrary:
        return "/Client/Preferences/IntegrateITunesLibrary";
    case LibraryPreference::IntegrateSeratoLibrary:
        return "/Client/Preferences/IntegrateSeratoLibrary";
    case LibraryPreference::IntegrateTraktorLibrary:
        return "/Client/Preferences/IntegrateTraktorLibrary";
    case LibraryPreference::IntegrateRekordBoxLibrary:
        return "/Client/Preferences/IntegrateRekordBoxLibrary";
    case LibraryPreference::ImportSeratoData:
        return "/Client/Preferences/ImportSeratoData";
    case LibraryPreference::LockPlayingDeck:
        return "/Client/Preferences/Profile/Application/LockPlayingDeck";
    case LibraryPreference::Zvx7000Compatibility:
        return "/Client/Preferences/ZVX7000Compatibility";
    case LibraryPreference::Count:
        break;
    }
    return "";
}

// A path of the node's below it ("Profile/Application/BPMRange"); "" stays "".
constexpr const char* relative(const char* path)
{
    return path[0] == '\0' ? path : path + sizeof(kNode) - 1;
}
template <class Preference> constexpr const char* relative(Preference preference)
{
    return relative(path(preference));
}

// The library's preferences at these paths of `map`.
std::shared_ptr<const LibraryPreferences> library(StateMap* map);

} // namespace PreferencePaths
