#include "preferences/PreferencePaths.h"

namespace PreferencePaths
{

std::shared_ptr<const LibraryPreferences> library(StateMap* map)
{
    return std::make_shared<const LibraryPreferences>(
        map, [](LibraryPreference preference) { return std::string(path(preference)); });
}

} // namespace PreferencePaths
