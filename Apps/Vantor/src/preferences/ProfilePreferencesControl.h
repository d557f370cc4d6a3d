#pragma once
// The application profile, the node "Application" under
// "/Client/Preferences/Profile/" (ProfilesControl): the player colours,
// saved with the client state: "PlayerColor1A" ... "PlayerColor4B" (the two
// layer colours of each player) and "PlayerColor1" ... "PlayerColor4" (each
// player's colour), which the embedded configurations hand to the decks.
//
// Beside them, registered only where nothing registered them and not saved
// with the node (registerDefaults): the preferences that the library
// browser's filter boxes follow: the BPM tolerance ("±0" ... "±15", default
// "±3"), the key compatibility ("Match", "Compatible", default "Compatible")
// and the key display mode (one entry per key notation), and what the
// transport, loop and pad controls follow (the engine's states:
// EnginePreferences), the deck quantisation among them. Main thread.

#include "preferences/PreferencePaths.h"

#include "state/statenode.h"

#include "ulvo/key.h"

#include <QColor>

#include <array>

class StateMap;

class ProfilePreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kApplicationId = "Application";
    static constexpr const char* kBpmTolerancePath = "/Client/Preferences/Profile/Application/BpmTolerance";
    static constexpr const char* kKeyCompatibilityPath = "/Client/Preferences/Profile/Application/KeyCompatibility";
    static constexpr const char* kKeyDisplayModePath = PreferencePaths::path(LibraryPreference::KeyDisplayMode);

    // BPM on either side of a selected BPM, by the tolerance's current index.
    static constexpr std::array<int, 7> kBpmToleranceValues { 0, 1, 2, 3, 5, 10, 15 };
    static constexpr int kDefaultBpmToleranceIndex = 3;
    static constexpr std::array<const char*, 2> kKeyCompatibilityValues { "Match", "Compatible" };
    static constexpr int kKeyModeCompatibleIndex = 1;
    // The key notations, in the order of Key::Format.
    static constexpr const auto& kKeyDisplayModeValues = Key::kFormatNames;

    static constexpr int kPlayers = 4;
    // The default colours: each player's two layer colours (A, B) and its own.
    static const std::array<std::array<QColor, 2>, kPlayers>& defaultPlayerColours();
    static const std::array<QColor, kPlayers>& defaultDeckColours();

    // The node `id` under `parent`, not added to it (the parent keeps it).
    ProfilePreferencesControl(RefcountedStateNode* parent, StateMap* map, const char* id = kApplicationId);
    ~ProfilePreferencesControl() override;

    // Every preference of the profile back to its default.
    void resetToDefault();

    // Registers those of the filter boxes' and the engine's profile
    // preferences that do not exist yet.
    static void registerDefaults(StateMap* map);

private:
    std::array<std::array<ulvo::refptr<Property>, 2>, kPlayers> m_playerLayerColours;
    std::array<ulvo::refptr<Property>, kPlayers> m_playerColours;
};

// The profiles, the node "Profile" under the preferences: today the
// application profile.
class ProfilesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Profile";

    // Not added to `parent` (the parent keeps it).
    ProfilesControl(RefcountedStateNode* parent, StateMap* map);
    ~ProfilesControl() override;

    ProfilePreferencesControl* application() const { return m_application.get(); }

private:
    ulvo::refptr<ProfilePreferencesControl> m_application;
};
