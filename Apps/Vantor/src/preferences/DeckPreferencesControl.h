#pragma once
// The deck preferences, the node "DeckPreferences" under the preferences:
// "SkipProtection" ("No"/"Yes") and "RelativeModeBehaviour" ("Normal"/
// "Absolute Rotation Angle"), both off on a first start and saved with the
// client's state. The node only holds them; readers take them from the tree.

#include "state/statenode.h"

class StateMap;

class DeckPreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "DeckPreferences";

    // The caller adds the node to its children.
    DeckPreferencesControl(RefcountedStateNode* parent, StateMap* map);
    ~DeckPreferencesControl() override;

    void stateChanged(Property*) override { }

private:
    ulvo::refptr<Property> m_skipProtection;
    ulvo::refptr<Property> m_relativeModeBehaviour;
};
