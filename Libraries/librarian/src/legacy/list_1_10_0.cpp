// The list record of schema 1.10.0: the columns of 1.9.1 and trackCount.
#include "librarian/legacy/list_1_9_1.h"

namespace librarian
{

const std::string List_1_10_0::kTableName = "List";
const std::string List_1_10_0::kColumnNameId = "id";
const std::string List_1_10_0::kColumnNameType = "type";
const std::string List_1_10_0::kColumnNameTitle = "title";
const std::string List_1_10_0::kColumnNamePath = "path";
const std::string List_1_10_0::kColumnNameIsFolder = "isFolder";
const std::string List_1_10_0::kColumnNameTrackCount = "trackCount";
const std::string List_1_10_0::kTriggerPrefixInsert = "trigger_insert_";
const std::string List_1_10_0::kTriggerPrefixUpdate = "trigger_update_";
// The text of TriggerHelper::kTriggerPrefixDelete, written out: statics of
// other files may not be set yet.
const std::string List_1_10_0::kTriggerPrefixDelete = "trigger_delete_";
const TrackOrdering List_1_10_0::kDefaultOrder = { { TrackColumnPlaylistPosition, OrderAscending } };

TrackOrdering createListDefaultOrderList_1_10_0()
{
    return { { TrackColumnPlaylistPosition, OrderAscending } };
}

List_1_10_0::List_1_10_0()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, true, false)
    , _type(staticNames<&kTableName, &kColumnNameType>, true, true, true, false)
    , _isFolder(staticNames<&kTableName, &kColumnNameIsFolder>)
    , _trackCount(staticNames<&kTableName, &kColumnNameTrackCount>)
    , _title(staticNames<&kTableName, &kColumnNameTitle>)
    , _path(staticNames<&kTableName, &kColumnNamePath>, true)
{
}

std::vector<List_1_10_0::ColumnAccessor> List_1_10_0::initOffsets()
{
    return { &column<&List_1_10_0::_id>, &column<&List_1_10_0::_type>, &column<&List_1_10_0::_title>,
        &column<&List_1_10_0::_path>, &column<&List_1_10_0::_isFolder>, &column<&List_1_10_0::_trackCount> };
}

std::vector<List_1_10_0::ColumnAccessor> initOffsetsList_1_10_0()
{
    return List_1_10_0::initOffsets();
}

} // namespace librarian
