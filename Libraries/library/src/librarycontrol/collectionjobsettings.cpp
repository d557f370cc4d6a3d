#include "library/librarycontrol/collectionjobsettings.h"

#include "librarian/facade/librarian.h"

bool CollectionJobSettings::isValid() const
{
    return trackCollectionType != librarian::TrackCollectionNone
        && (static_cast<int>(databaseType) != 0 || listId != librarian::Librarian::kInvalidListId);
}

bool CollectionJobSettings::operator==(const CollectionJobSettings& other) const
{
    return searchString == other.searchString && searchColumns == other.searchColumns && ordering == other.ordering
        && listType == other.listType && listId == other.listId && device == other.device
        && trackCollectionType == other.trackCollectionType && databaseType == other.databaseType
        && columnFilters == other.columnFilters && listPath == other.listPath;
}

bool CollectionJobSettings::canBeBaseFor(const QString& searchText, const std::vector<librarian::ETrackColumn>& columns,
    const librarian::FilterValues& filters) const
{
    return searchText.startsWith(searchString, Qt::CaseSensitive) && columns == searchColumns
        && filters == columnFilters;
}

std::vector<std::string> CollectionJobSettings::searchWords() const
{
    std::vector<std::string> words;
    for (const QString& word : searchString.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    return words;
}
