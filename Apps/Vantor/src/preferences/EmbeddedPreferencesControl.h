#pragma once
// The preferences of the embedded configurations, kept with the user's
// preferences under "/Client/Preferences/" and saved with them:
// "ScreenBrightness" ("Low" to "Max", "Max" at first) and "LayerB" (the
// second layer of decks, on at first; the deck layout unloads the B decks
// when it goes off). Also the layer view modes' texts for the interface.

#include "state/statenode.h"

class QQmlContext;

class EmbeddedPreferencesControl
{
public:
    static constexpr const char* kLayerViewModeDynamic = "Dynamic";
    static constexpr const char* kLayerViewMode2Decks = "2 Decks";
    static constexpr const char* kLayerViewMode4Decks = "4 Decks";

    // Registers the properties on `preferences` (the "/Client/Preferences" node).
    explicit EmbeddedPreferencesControl(StateNode& preferences);

    // "LayerB" back to on, then "ScreenBrightness" back to "Max".
    void resetAll();

    // "LayerViewModeDynamic", "LayerViewMode2Decks" and "LayerViewMode4Decks".
    static void registerContextProperties(QQmlContext* context);

private:
    ulvo::refptr<Property> m_screenBrightness;
    ulvo::refptr<Property> m_layerB;
};
