#pragma once
// Where the program keeps the preferences the engine, the library, the
// network features, the controller mappings and the foreign libraries
// follow: each one's path below the node "/Client/Preferences/"
// (PreferencesControl), named here once, and the sets over those paths that
// the program hands to each area where it builds it.

#include "engine/clientpaths.h"
#include "engine/preferences/enginepreferences.h"

#include "library/preferences/librarypreferences.h"

#include "network/player/networkpreferences.h"

#include "assignments/assignmentspreferences.h"

#include "foreign/foreignpreferences.h"

#include <memory>
#include <string>

class StateMap;

namespace PreferencePaths
{

inline constexpr const char kNode[] = "/Client/Preferences/";

// The absolute path of each ("" for one the program keeps nowhere).
constexpr const char* path(LibraryPreference preference)
{
    switch (preference) {
    case LibraryPreference::TempoMinLimit:
        return "/Client/Preferences/TempoMinLimit";
    case LibraryPreference::TempoMaxLimit:
        return "/Client/Preferences/TempoMaxLimit";
    case LibraryPreference::AutoAnalysis:
        return "/Client/Preferences/AutoAnalysis";
    case LibraryPreference::BpmRange:
        return "/Client/Preferences/Profile/Application/BPMRange";
    case LibraryPreference::KeyDisplayMode:
        return "/Client/Preferences/Profile/Application/KeyDisplayMode";
    case LibraryPreference::IntegrateITunesLibrary:
        return "/Client/Preferences/IntegrateITunesLibrary";
    case LibraryPreference::IntegrateSeratoLibrary:
        return "/Client/Preferences/IntegrateSeratoLibrary";
    case LibraryPreference::IntegrateTraktorLibrary:
        return "/Client/Preferences/IntegrateTraktorLibrary";
    case LibraryPreference::IntegrateRekordBoxLibrary:
        return "/Client/Preferences/IntegrateRekordBoxLibrary";
    case LibraryPreference::ImportSeratoData:
        return "/Client/Preferences/ImportSeratoData";
    case LibraryPreference::LockPlayingDeck:
        return "/Client/Preferences/Profile/Application/LockPlayingDeck";
    case LibraryPreference::Zvx7000Compatibility:
        return "/Client/Preferences/ZVX7000Compatibility";
    case LibraryPreference::Player:
        return "/Client/Preferences/Player";
    case LibraryPreference::Count:
        break;
    }
    return "";
}

constexpr const char* path(EnginePreference preference)
{
    using P = EnginePreference;
    switch (preference) {
    case P::LockPlayingDeck:
        return path(LibraryPreference::LockPlayingDeck);
    case P::PausedHotCueBehaviour:
        return "/Client/Preferences/Profile/Application/PausedHotCueBehaviour";
    case P::DefaultPlayBackPosition:
        return "/Client/Preferences/Profile/Application/DefaultPlayBackPosition";
    case P::PadLock:
        return "/Client/Preferences/Profile/Application/PadLock";
    case P::LoopOutMode:
        return "/Client/Preferences/Profile/Application/LoopOutMode";
    case P::CueToLoopIn:
        return "/Client/Preferences/Profile/Application/CueToLoopIn";
    case P::DefaultLoopSize:
        return "/Client/Preferences/Profile/Application/DefaultLoopSize";
    case P::QuickloopSize:
        return "/Client/Preferences/QuickloopSize";
    case P::QuantizeToGrid:
        return "/Client/Preferences/Profile/Application/QuantizeToGrid";
    case P::QuantizeEnabled:
        return "/Client/Preferences/Profile/Application/QuantizeEnabled";
    case P::EnableAutoPflSelect:
        return "/Client/Preferences/EnableAutoPFLSelect";
    case P::OnAirMode:
        return "/Client/Preferences/Profile/Application/OnAirMode";
    case P::RemoteStartStop:
        return "/Client/Preferences/Profile/Application/RemoteStartStop";
    case P::TimestretchMode:
        return "/Client/Preferences/TimestretchMode";
    case P::SendMidiBeatFlash:
        return "/Client/Preferences/SendMIDIBeatFlash";
    case P::TransportMode:
        return "/Client/Preferences/TransportMode";
    case P::KeyDisplayMode:
        return path(LibraryPreference::KeyDisplayMode);
    case P::TimeDisplayMode:
        return "/Client/Preferences/Profile/Application/TimeDisplayMode";
    case P::TrackEndWarningTime:
        return "/Client/Preferences/Profile/Application/TrackEndWarningTime";
    case P::AutoPlay:
        return "/Client/Preferences/Profile/Application/AutoPlay";
    case P::RampDownTime:
        return "/Client/Preferences/RampDownTime";
    case P::RampDownTimeDeckLeft:
        return "/Client/Preferences/RampDownTime/DeckLeft";
    case P::RampDownTimeDeckRight:
        return "/Client/Preferences/RampDownTime/DeckRight";
    case P::RampDownTimeDeck1:
        return "/Client/Preferences/RampDownTime/Deck1";
    case P::RampDownTimeDeck2:
        return "/Client/Preferences/RampDownTime/Deck2";
    case P::RampDownTimeDeck3:
        return "/Client/Preferences/RampDownTime/Deck3";
    case P::RampDownTimeDeck4:
        return "/Client/Preferences/RampDownTime/Deck4";
    case P::DefaultSpeedRange:
        return "/Client/Preferences/Profile/Application/DefaultSpeedRange";
    case P::TempoMinLimit:
        return path(LibraryPreference::TempoMinLimit);
    case P::TempoMaxLimit:
        return path(LibraryPreference::TempoMaxLimit);
    case P::SyncMode:
        // Where peers read it too.
        return EngineClientPaths::kPeerSyncMode;
    case P::SyncToExternal:
        return "/Client/Preferences/SyncToExternal";
    case P::ShowSyncMasterStatus:
        return "/Client/Preferences/ShowSyncMasterStatus";
    case P::NudgeSensitivity:
        return "/Client/Preferences/NudgeSensitivity";
    case P::SpinStopSpeedWhenPlaying:
        return "/Client/Preferences/Scratching/SpinStopSpeedWhenPlaying";
    case P::TurnsPerMinuteToStopSpin:
        return "/Client/Preferences/Scratching/TurnsPerMinuteToStopSpin";
    case P::NudgeStartWaitTime:
        return "/Client/Preferences/Scratching/NudgeStartWaitTime";
    case P::NudgeScaling:
        return "/Client/Preferences/Scratching/NudgeScaling";
    case P::MouseAnglePerMillimeter:
        return "/Client/Preferences/Scratching/MouseAnglePerMillimeter";
    case P::MouseAngleDecayPerSecond:
        return "/Client/Preferences/Scratching/MouseAngleDecayPerSecond";
    case P::MouseAngleTillLinearDecay:
        return "/Client/Preferences/Scratching/MouseAngleTillLinearDecay";
    case P::ShowPlatterUserAction:
        return "/Client/Preferences/ShowPlatterUserAction";
    case P::PlatterMode:
        return "/Client/Preferences/Profile/Application/PlatterMode";
    case P::CueSolo:
        return "/Client/Preferences/CueSolo";
    case P::EqType:
        return "/Client/Preferences/EQType";
    case P::EqHighCrossover:
        return "/Client/Preferences/EQHighXO";
    case P::EqLowCrossover:
        return "/Client/Preferences/EQLowXO";
    case P::DualFilterResonance:
        return "/Client/Preferences/DualFilterRes";
    case P::FilterExtremeType:
        return "/Client/Preferences/FilterExtremeType";
    case P::AutoGain:
        return "/Client/Preferences/AutoGain";
    case P::DefaultLoopStretchMethod:
        return "/Client/Preferences/DefaultLoopStretchMethod";
    case P::DrumDeckQuantTolerance:
        return "/Client/Preferences/DrumDeckQuantTolerance";
    case P::AutoSetupKnownDevices:
        return "/Client/Preferences/AutoSetupKnownDevices";
    case P::Count:
        break;
    }
    return "";
}

constexpr const char* path(NetworkPreference preference)
{
    switch (preference) {
    case NetworkPreference::Player:
        return path(LibraryPreference::Player);
    case NetworkPreference::Count:
        break;
    }
    return "";
}

constexpr const char* path(AssignmentsPreference preference)
{
    switch (preference) {
    case AssignmentsPreference::MidiClockOutputCompensation:
        return "/Client/Preferences/MBCOutputCompensation";
    case AssignmentsPreference::Count:
        break;
    }
    return "";
}

constexpr const char* path(ForeignPreference preference)
{
    switch (preference) {
    case ForeignPreference::ITunesLibraryXmlPath:
        return "/Client/Preferences/ITunesLibraryXmlPath";
    case ForeignPreference::TraktorNmlPath:
        return "/Client/Preferences/TraktorNmlPath";
    case ForeignPreference::RekordBoxXmlPath:
        return "/Client/Preferences/RekordBoxXmlPath";
    case ForeignPreference::Count:
        break;
    }
    return "";
}

// A path of the node's below it ("Profile/Application/BPMRange"); "" stays "".
constexpr const char* relative(const char* path)
{
    return path[0] == '\0' ? path : path + sizeof(kNode) - 1;
}
template <class Preference> constexpr const char* relative(Preference preference)
{
    return relative(path(preference));
}

// Each area's preferences at these paths of `map`.
EnginePreferences engine(StateMap* map);
std::shared_ptr<const LibraryPreferences> library(StateMap* map);
NetworkPreferences network(StateMap* map);
AssignmentsPreferences assignments(StateMap* map);
ForeignPreferences foreign(StateMap* map);

} // namespace PreferencePaths
