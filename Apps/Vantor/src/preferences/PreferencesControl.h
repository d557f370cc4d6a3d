#pragma once
// The user's preferences under "/Client/Preferences/", restored from the
// saved client state. Today: the tempo limits "TempoMinLimit" and
// "TempoMaxLimit" (BPM, 30 and 250 unless the user changed them), which
// bound every tempo range; the library browser's switches of the foreign
// libraries ("IntegrateITunesLibrary" and the Serato, Traktor and Rekordbox
// ones, on where the configuration integrates that library); and, where
// nothing registered them, the analysis preferences "AutoAnalysis" and
// "Profile/Application/BPMRange", and the filter boxes' profile preferences
// (ProfilePreferencesControl); the window's "FullScreenStyle" ("Game",
// "OS X"); the jog wheel's "NudgeSensitivity" ("Low", "Mid", "Norm",
// "High"; "Norm") and the scratching node (ScratchPreferencesControl); on
// embedded configurations their own preferences. Where each of the engine's
// and the library's preferences lives, and the initial state of those they
// state one for, is PreferencePaths's and theirs (EnginePreferences,
// LibraryPreferences). Main thread only.

#include "state/statenode.h"

#include <memory>

class DeckPreferencesControl;
class EmbeddedPreferencesControl;
class ScratchPreferencesControl;
class StateMap;
class VantorTimer;

class PreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Preferences";

    PreferencesControl(ulvo::INode* parent, StateMap* map, VantorTimer* timer);
    ~PreferencesControl() override;

    // The limits' current values in BPM.
    double tempoMinLimit() const;
    double tempoMaxLimit() const;

private:
    ulvo::refptr<Property> m_tempoMinLimit;
    ulvo::refptr<Property> m_tempoMaxLimit;
    ulvo::refptr<Property> m_integrations[4];
    ulvo::refptr<Property> m_fullScreenStyle;
    ulvo::refptr<Property> m_nudgeSensitivity;
    ulvo::refptr<Property> m_enableAutoPflSelect;
    ulvo::refptr<ScratchPreferencesControl> m_scratching;
    std::unique_ptr<EmbeddedPreferencesControl> m_embedded;
    ulvo::refptr<DeckPreferencesControl> m_deckPreferences;
};
