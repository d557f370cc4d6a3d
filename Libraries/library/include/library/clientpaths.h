#pragma once
// The absolute paths under "/Client" that the library's controllers and jobs
// read, each named here once (the engine takes the ones it shares from
// here): the client's supported file types and folders (the program's
// locations, "/Client/Locations/<name>"), the peers' broadcast, and the
// browser's and analyser's own properties where one controller reads
// another's. The user's preferences are not among them: the library takes
// those as LibraryPreferences.

namespace LibraryClientPaths
{

inline constexpr const char* kSupportedFileTypes = "/Client/SupportedFileTypes";
inline constexpr const char* kLocations = "/Client/Locations/";
inline constexpr const char* kDrumDecksFolder = "/Client/Locations/DrumDecksPath";
inline constexpr const char* kBroadcastSend = "/Client/Broadcast/Send";

inline constexpr const char* kCollections = "/Client/Librarian/Collections";
// Followed by the deck's number (from 1).
inline constexpr const char* kAddToDatabaseAndLoadToDeck = "/Client/Librarian/AddToDatabaseAndLoadToDeck";
inline constexpr const char* kAnalyzeSelectedTracks = "/Client/Librarian/Collection/AnalyzeSelectedTracks";
inline constexpr const char* kReAnalyzeSelectedTracks = "/Client/Librarian/Collection/ReAnalyzeSelectedTracks";
inline constexpr const char* kDevicesController = "/Client/Librarian/DevicesController/";

inline constexpr const char* kAddTrackToAnalysisQueue = "/Client/Librarian/Analyzer/AddTrackToAnalysisQueue";
inline constexpr const char* kAnalyzeUnanalyzed = "/Client/Librarian/Analyzer/AnalyzeUnanalyzed";
inline constexpr const char* kStopAnalysis = "/Client/Librarian/Analyzer/StopAnalysis";
inline constexpr const char* kRemoveTrackFromAnalysisQueue = "/Client/Librarian/Analyzer/RemoveTrackFromAnalysisQueue";
inline constexpr const char* kImportKeys = "/Client/Librarian/Analyzer/ImportKeys";

} // namespace LibraryClientPaths
