#pragma once
// One DJ's set of performance preferences, a node under
// "/Client/Preferences/Profile/" (ProfilesControl makes two): "Application",
// what the program applies (engine controls and views read its properties
// by path), and "User", what the profile editor shows and profile files hold.
// Both carry the same 42 properties; the default of LockPlayingDeck and the
// list of QuantizeToGrid follow the node and the configuration.
//
// Storage: a profile file is a state file whose "data" holds the single key
// "User" whichever node wrote it, so either node loads either file. Saving
// replaces the file only once the new one is whole; loading reads at most
// kMaxProfileFileSize bytes, refuses a file without "User" and skips stored
// values of the wrong type (each with a warning).
//
// Beside the two nodes, registerDefaults registers, where nothing did, what
// the library browser's filter boxes and the engine's controls read of the
// "Application" node, for tools and tests without the profiles. Main thread.

#include "preferences/PreferencePaths.h"

#include "state/statenode.h"

#include "ulvo/key.h"
#include "ulvo/timedrepeater.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class StateDeSerializer;
class StateMap;
class StateSerializer;

namespace ulvo
{
class TimeService;
} // namespace ulvo

class ProfilePreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kApplicationProfileNodeName = "Application";
    static constexpr const char* kUserProfileNodeName = "User";
    static constexpr const char* kApplicationId = kApplicationProfileNodeName;
    static constexpr const char* kOn = "On";
    static constexpr const char* kOff = "Off";
    static constexpr const char* kKeyModeMatch = "Match";
    static constexpr const char* kKeyModeCompatible = "Compatible";

    static constexpr const char* kBpmTolerancePath = "/Client/Preferences/Profile/Application/BpmTolerance";
    static constexpr const char* kKeyCompatibilityPath = "/Client/Preferences/Profile/Application/KeyCompatibility";
    static constexpr const char* kKeyDisplayModePath = PreferencePaths::path(LibraryPreference::KeyDisplayMode);

    // BPM on either side of a selected BPM, by the tolerance's current index.
    static constexpr std::array<int, 7> kBpmToleranceValues { 0, 1, 2, 3, 5, 10, 15 };
    static constexpr int kDefaultBpmToleranceIndex = 3;
    static constexpr std::array<const char*, 2> kKeyCompatibilityValues { kKeyModeMatch, kKeyModeCompatible };
    static constexpr int kKeyModeCompatibleIndex = 1;
    static constexpr std::array<int, 5> kDefaultSpeedRangeValues { 4, 8, 10, 20, 50 };
    static constexpr std::array<int, 5> kDefaultLoopSizeValues { 1, 2, 4, 8, 16 };
    static constexpr std::array<const char*, 6> kBPMRangeValues { "", "58-115", "68-135", "78-155", "88-175",
        "98-195" };
    static constexpr std::array<const char*, 2> kProducts { "RVP4000/M", "SOLVANE 4" };
    // The key notations, in the order of Key::Format (the filter boxes' list
    // where nothing registered the profile).
    static constexpr const auto& kKeyDisplayModeValues = Key::kFormatNames;

    // The track-end warning time in seconds and its hold-button stepping.
    static constexpr float kTrackEndWarningMaximum = 90.0f;
    static constexpr float kTrackEndWarningDefault = 30.0f;
    static constexpr double kRepeatPeriodSeconds = 0.05;
    static constexpr double kRepeatStartDelaySeconds = 1.0;

    // Largest profile file that is read; profiles come from drives.
    static constexpr qint64 kMaxProfileFileSize = 1024 * 1024;

    static constexpr int kPlayers = 4;
    // The default colours: each player's two layer colours (A, B) and each deck's.
    static const std::array<std::array<QColor, 2>, kPlayers>& defaultPlayerColours();
    static const std::array<QColor, kPlayers>& defaultDeckColours();

    // The node `name` under `parent`, not added to it (the parent keeps it).
    // `timer` drives the warning-time hold buttons (null: a press steps once).
    ProfilePreferencesControl(
        const std::string& name, RefcountedStateNode* parent, StateMap* map, ulvo::TimeService* timer);
    ~ProfilePreferencesControl() override;

    void stateChanged(Property* property) override;

    void incTrackEndWarningTime();
    void decTrackEndWarningTime();
    // The repeaters leave the time service (which may end first).
    void prepareExit();

    // Everything but ColorizeKey, QuantizeEnabled, RemoteStartStop and
    // Product back to its default; the name empty.
    void resetToDefault();
    void setName(const QString& name);
    bool isUserProfileNode() const;
    // The parent's path ("/Client/Preferences/Profile").
    std::string nodePath() const;
    // The last element of the property's path with its slash ("/SyncMode").
    std::string propertyName(const ulvo::refptr<Property>& property) const;
    // This node's values into the "User" node beside it (not the four the reset keeps).
    void copyPreferencesToUserProfileNode();
    // Writes the profile file (from "Application" after copying into
    // "User"); false, with a warning, when nothing was written. An empty
    // path does nothing.
    [[nodiscard]] bool saveProfilePreferences(const QString& filePath);
    [[nodiscard]] static bool createPathForProfileIfNotExists(const QString& filePath);
    // Reads a profile file into this node; false, with a warning and no
    // value changed, for a file that is no profile. The node keeps listing
    // all its preferences either way.
    [[nodiscard]] bool loadProfilePreferences(const QString& filePath);

    ulvo::refptr<Property> property(const char* name) const;

    // Registers those of the filter boxes' and the engine's profile
    // preferences that do not exist yet.
    static void registerDefaults(StateMap* map);

private:
    void createProfileProperties();
    void add(const char* name, const State& initial, int options);
    void stepTrackEndWarningTime(float seconds);
    bool loadRoot(const QJsonObject& root, const QString& source);

    ulvo::TimeService* const m_timer;
    std::unique_ptr<Vantor::Utils::TimedRepeater> m_increment;
    std::unique_ptr<Vantor::Utils::TimedRepeater> m_decrement;
    ulvo::refptr<StateSerializer> m_serializer;
    ulvo::refptr<StateDeSerializer> m_deserializer;
    // In registration order.
    std::vector<std::pair<std::string, ulvo::refptr<Property>>> m_properties;
    ulvo::refptr<Property> m_incrementHold;
    ulvo::refptr<Property> m_decrementHold;
};
