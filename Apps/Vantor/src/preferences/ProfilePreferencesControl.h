#pragma once
// The profile's application preferences that the library browser's filter
// boxes follow, under "/Client/Preferences/Profile/Application/": the BPM
// tolerance ("±0" ... "±15", default "±3"), the key compatibility ("Match",
// "Compatible", default "Compatible") and the key display mode (one entry
// per key notation), and what the transport, loop and pad controls follow
// (the engine's states: EnginePreferences), the deck quantisation among
// them. Each is registered only where nothing registered it.

#include "preferences/PreferencePaths.h"

#include "ulvo/key.h"

#include <array>

class StateMap;

class ProfilePreferencesControl
{
public:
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

    ProfilePreferencesControl() = delete;

    // Registers those of these preferences that do not exist yet.
    static void registerDefaults(StateMap* map);
};
