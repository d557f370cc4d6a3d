#include "preferences/DeckPreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

DeckPreferencesControl::DeckPreferencesControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    if (!map)
        return;
    m_skipProtection = registerProperty(
        "SkipProtection", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Observe | Listed);
    m_relativeModeBehaviour = registerProperty("RelativeModeBehaviour",
        TwoStateTranslator::createInitialState(false, false, "Normal", "Absolute Rotation Angle", false),
        Observe | Listed);
}

DeckPreferencesControl::~DeckPreferencesControl() = default;
