#pragma once
// What a test rig reads or writes: a path of its state map, or one of the
// engine's preferences (which have no path without the program). Rigs take
// it where they took a path, and resolve it against their map and their
// preferences.

#include "engine/preferences/enginepreferences.h"

#include "state/statemap.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace enginetest
{

struct At {
    At(std::string path)
        : path(std::move(path))
    {
    }
    At(const char* path)
        : path(path)
    {
    }
    At(EnginePreference preference)
        : preference(preference)
    {
    }

    // The property, found (never made) in `map` or taken from `preferences`.
    ulvo::refptr<Property> find(const StateMap& map, const EnginePreferences& preferences) const
    {
        return preference ? preferences.property(*preference) : map.findProperty(path);
    }

    std::string path;
    std::optional<EnginePreference> preference;
};

inline std::ostream& operator<<(std::ostream& out, const At& at)
{
    return at.preference ? out << "preference " << static_cast<int>(*at.preference) : out << at.path;
}

} // namespace enginetest
