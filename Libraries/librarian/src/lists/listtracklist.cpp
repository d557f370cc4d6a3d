#include "librarian/lists/listtracklist.h"

namespace librarian
{

const std::string ListTrackList::kTableName = "ListTrackList";
const std::string ListTrackList::kColumnNameId = "id";
const std::string ListTrackList::kColumnNameListId = "listId";
const std::string ListTrackList::kColumnNameListType = "listType";
const std::string ListTrackList::kColumnNameTrackId = "trackId";
const std::string ListTrackList::kColumnNameTrackNumber = "trackNumber";

} // namespace librarian
