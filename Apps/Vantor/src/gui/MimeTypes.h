#pragma once
// The names under which the interface's drags carry their data, shared by the
// skin (as context properties) and the controllers that read drops. A type
// beginning with "semicolon-separated-list/" holds a list joined with ";".

#include <QLatin1String>

#include <utility>

class QQmlContext;

namespace MimeTypes
{

constexpr const char* kMimeTypeBrowser = "semicolon-separated-list/Vantor/Browser";
constexpr const char* kMimeTypeSource = "Vantor/Source";
constexpr const char* kMimeTypeSourceIndex = "Vantor/SourceIndex";
constexpr const char* kMimeTypeSourceDevice = "Vantor/SourceDevice";
constexpr const char* kMimeTypeClip = "Vantor/Clip";
constexpr const char* kMimeTypeDrumPad = "Vantor/DrumPad";
constexpr const char* kMimeTypeLoopRegion = "Vantor/LoopRegion";
constexpr const char* kMimeTypeCue = "Vantor/Cue";
constexpr const char* kMimeTypeTrackDeck = "Vantor/TrackDeck";
constexpr const char* kMimeTypeList = "Vantor/List/";
constexpr const char* kMimeTypeListId = "Vantor/List/Id";
constexpr const char* kMimeTypeListTitle = "Vantor/List/Title";
constexpr const char* kMimeTypeListPath = "Vantor/List/Path";
constexpr const char* kMimeTypeListType = "Vantor/List/Type";
constexpr const char* kMimeTypeListIsFolder = "Vantor/List/IsFolder";
constexpr const char* kMimeTypeListSource = "Vantor/List/Source";
constexpr const char* kMimeTypeListDatabaseType = "Vantor/List/DatabaseType";
constexpr const char* kMimeTypeSystemFileBrowserFolder = "Vantor/SystemFileBrowserFolder";
constexpr const char* kMimeTypeSystemUriList = "text/uri-list";
constexpr const char* kMimeTypeData = "Vantor/Data";
constexpr const char* kMimeDataSeparator = ";";
constexpr const char* kListPrefix = "semicolon-separated-list/";

// The context property names and their values, in registration order.
constexpr std::pair<const char*, const char*> kContextProperties[] = {
    { "MimeTypeBrowser", kMimeTypeBrowser },
    { "MimeTypeSource", kMimeTypeSource },
    { "MimeTypeSourceIndex", kMimeTypeSourceIndex },
    { "MimeTypeSourceDevice", kMimeTypeSourceDevice },
    { "MimeTypeClip", kMimeTypeClip },
    { "MimeTypeDrumPad", kMimeTypeDrumPad },
    { "MimeTypeLoopRegion", kMimeTypeLoopRegion },
    { "MimeTypeCue", kMimeTypeCue },
    { "MimeTypeTrackDeck", kMimeTypeTrackDeck },
    { "MimeTypeList", kMimeTypeList },
    { "MimeTypeListId", kMimeTypeListId },
    { "MimeTypeListTitle", kMimeTypeListTitle },
    { "MimeTypeListPath", kMimeTypeListPath },
    { "MimeTypeListType", kMimeTypeListType },
    { "MimeTypeListIsFolder", kMimeTypeListIsFolder },
    { "MimeTypeListSource", kMimeTypeListSource },
    { "MimeTypeListDatabaseType", kMimeTypeListDatabaseType },
    { "MimeTypeSystemFileBrowserFolder", kMimeTypeSystemFileBrowserFolder },
    { "MimeTypeSystemUriList", kMimeTypeSystemUriList },
    { "MimeTypeData", kMimeTypeData },
    { "MimeDataSeparator", kMimeDataSeparator },
};

// Sets the 21 context properties on `context`; nothing without one.
void registerMimeTypes(QQmlContext* context);

} // namespace MimeTypes
