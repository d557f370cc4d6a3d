#pragma once
// The client's locations and preferences alone, built as the client builds
// them (for tools and benchmarks): the locations' first stage in the user's
// data folder, the saved client state as restore source, the locations of
// the program's folder and the preferences, then no more restoring; save()
// writes the state back as the client does when it ends. Main thread.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QString>

class LocationControl;
class PreferencesControl;

class PreferencesHome
{
public:
    // The built-in configuration under the name given: "desktop" (as it is),
    // "ULVODJ", or an embedded console ("KT07", "KT09") or player ("KP23")
    // with a mixer.
    static void setConfiguration(StateMap* map, const QString& name);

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
