#pragma once
// The names of the library browser's keyboard focus areas, published to the
// skin as context properties ("FocusAreaTracklist" = "Tracklist", ...).

#include <utility>

class QQmlContext;

class FocusAreaTypes
{
public:
    FocusAreaTypes() = delete;

    // The context property names and their values, in registration order.
    static constexpr std::pair<const char*, const char*> kAreas[] = {
        { "FocusAreaCollectionNavigation", "CollectionNavigation" },
        { "FocusAreaCollections", "Collections" },
        { "FocusAreaDevices", "Devices" },
        { "FocusAreaTracklist", "Tracklist" },
        { "FocusAreaPrepare", "Prepare" },
        { "FocusAreaFilterBoxes", "FilterBoxes" },
        { "FocusAreaFilterBoxGenre", "FilterBoxGenre" },
        { "FocusAreaFilterBoxArtist", "FilterBoxArtist" },
        { "FocusAreaFilterBoxAlbum", "FilterBoxAlbum" },
        { "FocusAreaFilterBoxBPM", "FilterBoxBPM" },
        { "FocusAreaFilterBoxKey", "FilterBoxKey" },
        { "FocusAreaSearchField", "SearchField" },
        { "FocusAreaNone", "None" },
    };

    // Sets the thirteen context properties on `context`; nothing without one.
    static void registerTypes(QQmlContext* context);
};
