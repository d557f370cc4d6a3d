#pragma once
// The paths outside "/Engine" that the engine's controls read, each named
// here once: the client's own properties (the quit switch, the supported
// file types), the program's folders under "/Client/Locations/" (registered
// by LocationControl), the library browser's, devices controller's and
// analyser's properties under "/Client/Librarian/", the MIDI mappings' sync
// switch, and what doubling reads of a peer's tree; those the library reads
// as well are the library's names. The user's preferences are not among
// them: the engine takes those as EnginePreferences (a peer's sync mode is
// read where the peer keeps it, not followed as a preference).

#include "library/clientpaths.h"

namespace EngineClientPaths
{

inline constexpr const char* kQuit = "/Client/Quit";
inline constexpr const char* kSupportedFileTypes = LibraryClientPaths::kSupportedFileTypes;

// The locations, "/Client/Locations/<name>" (LocationControl's names).
inline constexpr const char* kLocations = LibraryClientPaths::kLocations;
inline constexpr const char* kFxPresetFolder = "/Client/Locations/FxPresetPath";
inline constexpr const char* kFxBankPresetFolder = "/Client/Locations/FxBankPresetPath";
inline constexpr const char* kRiserPresetFolder = "/Client/Locations/RiserPresetPath";

inline constexpr const char* kCollections = LibraryClientPaths::kCollections;
inline constexpr const char* kCollectionCurrentIndex = "/Client/Librarian/Collection/CurrentIndex";
inline constexpr const char* kResetPlayedTracks = "/Client/Librarian/ResetPlayedTracks";
inline constexpr const char* kRecordingDevices = "/Client/Librarian/DevicesController/RecordingDevices";
inline constexpr const char* kCurrentDevice = "/Client/Librarian/DevicesController/CurrentDevice";
inline constexpr const char* kCurrentDeviceNetworkPath = "/Client/Librarian/DevicesController/CurrentDeviceNetworkPath";
inline constexpr const char* kRemoteDeckPickerInformation
    = "/Client/Librarian/DevicesController/RemoteDeckPickerInformation";
inline constexpr const char* kRemoteDeckPickerContext = "/Client/Librarian/DevicesController/RemoteDeckPickerContext";
inline constexpr const char* kZoneOutActive = "/Client/Librarian/ZoneOut/Active";
inline constexpr const char* kAnalysisRangeMinTempo = "/Client/Librarian/Analyzer/AnalysisRangeMinTempo";
inline constexpr const char* kAnalysisRangeMaxTempo = "/Client/Librarian/Analyzer/AnalysisRangeMaxTempo";
inline constexpr const char* kAnalysisKeyDetection = "/Client/Librarian/Analyzer/AnalysisKeyDetection";
inline constexpr const char* kImportKeys = LibraryClientPaths::kImportKeys;

inline constexpr const char* kMidiSyncActive = "/Client/Assignments/MidiSync/Active";

// What doubling a peer's deck reads of the peer's own tree through the state
// mirror, which the peer offers read only: the drive its browser shows and
// the sync mode of its profile. This program keeps its own at the same
// paths (the program's preference paths take the sync mode's from here).
inline constexpr const char* kPeerCurrentDevice = kCurrentDevice;
inline constexpr const char* kPeerSyncMode = "/Client/Preferences/Profile/Application/SyncMode";

} // namespace EngineClientPaths
