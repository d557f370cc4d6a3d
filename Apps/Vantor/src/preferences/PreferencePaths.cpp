#include "preferences/PreferencePaths.h"

namespace PreferencePaths
{

EnginePreferences engine(StateMap* map)
{
    return EnginePreferences(map, [](EnginePreference preference) { return std::string(path(preference)); });
}

std::shared_ptr<const LibraryPreferences> library(StateMap* map)
{
    return std::make_shared<const LibraryPreferences>(
        map, [](LibraryPreference preference) { return std::string(path(preference)); });
}

NetworkPreferences network(StateMap* map)
{
    return NetworkPreferences(map, [](NetworkPreference preference) { return std::string(path(preference)); });
}

AssignmentsPreferences assignments(StateMap* map)
{
    return AssignmentsPreferences(map, [](AssignmentsPreference preference) { return std::string(path(preference)); });
}

ForeignPreferences foreign(StateMap* map)
{
    return ForeignPreferences(map, [](ForeignPreference preference) { return std::string(path(preference)); });
}

} // namespace PreferencePaths
