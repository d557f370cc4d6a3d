#pragma once
// The preferences of the embedded configurations, directly under
// "/Client/Preferences/" beside the application's and saved with them:
// "ScreenBrightness" ("Low" to "Max", "Max" at first), "LayerB" (the second
// layer of decks, on at first; the deck layout unloads the B decks when it
// goes off), on a console "LayerViewMode" ("Dynamic" after every start),
// "Player" ("1" to "4"), "CoreDumpEnabled", "RecordAndPlayEnabled" and
// "ShowPlatterUserAction". It keeps the decks' colours with the profile's
// player colours: on a player the selected player's two layer colours
// become decks 1 and 2 (also offered as "PlayerJogColorA" and
// "PlayerJogColorB", redirects to those deck colours), on a console player
// n's colour becomes deck n's; each from the first change on. Also the layer
// view modes' texts for the interface. Main thread; the preferences node
// observes the properties and hands their changes to stateChanged.

#include "state/statenode.h"

#include <array>

class QQmlContext;
class RedirectProperty;

class EmbeddedPreferencesControl
{
public:
    static constexpr const char* kLayerViewModeDynamic = "Dynamic";
    static constexpr const char* kLayerViewMode2Decks = "2 Decks";
    static constexpr const char* kLayerViewMode4Decks = "4 Decks";
    static constexpr int kPlayers = 4;

    // Registers the properties on `preferences` (the "/Client/Preferences"
    // node), which observes those this reacts to.
    explicit EmbeddedPreferencesControl(StateNode& preferences);
    ~EmbeddedPreferencesControl();
    EmbeddedPreferencesControl(const EmbeddedPreferencesControl&) = delete;
    EmbeddedPreferencesControl& operator=(const EmbeddedPreferencesControl&) = delete;

    // "LayerB" back to on, then "ScreenBrightness" back to "Max".
    void resetAll();

    // A change of an observed property; false for one that is not this node's.
    bool stateChanged(Property* property);

    // "LayerViewModeDynamic", "LayerViewMode2Decks" and "LayerViewMode4Decks".
    static void registerContextProperties(QQmlContext* context);

private:
    bool isMine(Property* property) const;
    void followPlayerColours(Property* changed);

    ulvo::refptr<Property> m_player;
    ulvo::refptr<Property> m_screenBrightness;
    ulvo::refptr<Property> m_layerB;
    ulvo::refptr<Property> m_layerViewMode;
    std::array<std::array<ulvo::refptr<Property>, 2>, kPlayers> m_playerLayerColours;
    std::array<ulvo::refptr<Property>, kPlayers> m_consoleColours;
    std::array<ulvo::refptr<Property>, kPlayers> m_deckColours;
    std::array<ulvo::refptr<RedirectProperty>, 2> m_jogColours;
    ulvo::refptr<Property> m_coreDumpEnabled;
    ulvo::refptr<Property> m_recordAndPlayEnabled;
    int m_selectedPlayer = 0;
};
