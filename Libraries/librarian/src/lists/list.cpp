#include "librarian/lists/list.h"

#include "librarian/errorcode.h"

namespace librarian
{

const std::string List::kTableName = "List";
const std::string List::kColumnNameId = "id";
const std::string List::kColumnNameType = "type";
const std::string List::kColumnNameTitle = "title";
const std::string List::kColumnNamePath = "path";
const std::string List::kColumnNameIsFolder = "isFolder";
const std::string List::kColumnNameTrackCount = "trackCount";
const std::string List::kColumnNameOrdering = "ordering";

List::List()
    : _id(kTableName, kColumnNameId, true, true, true, false)
    , _type(kTableName, kColumnNameType, true, true, true, false)
    , _title(kTableName, kColumnNameTitle)
    , _path(kTableName, kColumnNamePath, true)
    , _isFolder(kTableName, kColumnNameIsFolder)
    , _trackCount(kTableName, kColumnNameTrackCount)
    , _ordering(kTableName, kColumnNameOrdering, true)
{
}

List::List(const List& other)
    : List()
{
    *this = other;
}

List& List::operator=(const List& other)
{
    if (this == &other)
        return *this;
    const std::vector<const ValueBase*> source = other.columns();
    const std::vector<ValueBase*> target = columns();
    for (std::size_t i = 0; i < target.size(); ++i)
        target[i]->setValueFromVariant(source[i]->getValueAsVariant());
    _database = other._database;
    return *this;
}

std::vector<List::ColumnAccessor> List::initOffsets()
{
    return { &column<&List::_id>, &column<&List::_type>, &column<&List::_title>, &column<&List::_path>,
        &column<&List::_isFolder>, &column<&List::_trackCount>, &column<&List::_ordering> };
}

std::string List::convertFromVectorListPathToStringListPath(const std::vector<std::string>& parts)
{
    std::string path;
    for (const std::string& part : parts) {
        if (part.empty() || part.find(kPathSeparator) != std::string::npos)
            throw exception("List path is invalid", InvalidListPath);
        path += part;
        path += kPathSeparator;
    }
    return path;
}

} // namespace librarian
