#pragma once
// The client's preferences and locations built as the client builds them,
// under a home folder of the caller's: the configuration named, the
// locations' first stage, the saved client state as restore source, the
// program-folder locations and the preferences; save() writes the state
// back as the client does when it ends.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QString>

class LocationControl;
class PreferencesControl;

namespace prefstool
{

// The configuration switches of a named configuration: "desktop" (the
// built-in one), "ULVODJ", or an embedded player or console with a mixer
// ("KT07", "KT09", "KP23").
void setConfiguration(StateMap* map, const QString& name);

class PreferencesHome
{
public:
    // `map` holds the configuration already.
    explicit PreferencesHome(StateMap* map);
    ~PreferencesHome();

    bool save() const;

    StateMap* map() const { return m_map.get(); }
    PreferencesControl* preferences() const { return m_preferences.get(); }

private:
    const ulvo::refptr<StateMap> m_map;
    ulvo::refptr<RefcountedStateNode> m_client;
    ulvo::refptr<LocationControl> m_locations;
    ulvo::refptr<PreferencesControl> m_preferences;
};

} // namespace prefstool
