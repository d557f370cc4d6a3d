#pragma once
// What one track list shows: the value a collection job is built from, the
// key of the browser's cache of built collections, and the request the
// collection controller repeats when the search text changes. Copied whole.

#include "librarian/facade/filtervalues.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"
#include "librarian/tracks/trackcolumn.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
enum EDatabaseType : int;
} // namespace librarian

struct CollectionJobSettings {
    // Words separated by spaces; nothing is searched when it holds none.
    QString searchString;
    std::vector<librarian::ETrackColumn> searchColumns;
    librarian::TrackOrdering ordering;
    // 0 when no list is shown.
    librarian::EListType listType = static_cast<librarian::EListType>(0);
    long long listId = -1;
    // The drive whose library is shown; empty for every device.
    std::shared_ptr<librarian::Device> device;
    // An earlier result to start from: unsearched list content, the
    // current file listing, or the result of a shorter search.
    std::shared_ptr<librarian::TrackCollection> baseCollection;
    std::shared_ptr<librarian::TrackCollection> resultCollection;
    // The type the job's result is to take once it is done (none: it keeps
    // its own), handed back with it: the browser shows the result while the
    // job fills it, so the job never writes it there; the controller sets it
    // on its own thread. Not part of what selects the tracks.
    librarian::ETrackCollectionType resultCollectionType = librarian::TrackCollectionNone;
    std::shared_ptr<librarian::Librarian> librarian;
    librarian::ETrackCollectionType trackCollectionType = librarian::TrackCollectionNone;
    librarian::EDatabaseType databaseType = static_cast<librarian::EDatabaseType>(0);
    librarian::FilterValues columnFilters;
    // A crate's path: parent names first, its own name last.
    QStringList listPath;

    // A collection type, and a database type or a list id.
    bool isValid() const;
    // Compares what selects the tracks; the collections and the
    // librarian take no part, the device counts by identity.
    bool operator==(const CollectionJobSettings& other) const;
    bool operator!=(const CollectionJobSettings& other) const { return !(*this == other); }
    // Whether a result made for these settings may be narrowed for the
    // search text (it starts with this search, case-sensitive) with the
    // same columns and filters.
    bool canBeBaseFor(const QString& searchText, const std::vector<librarian::ETrackColumn>& columns,
        const librarian::FilterValues& filters) const;
    // The search text's words: split at spaces, empty parts dropped.
    std::vector<std::string> searchWords() const;
};
