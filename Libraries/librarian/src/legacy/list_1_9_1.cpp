// The list record of schema 1.9.1: its row, path texts, links to its
// library, Librarian and devices, and saving and updating one row.
#include "librarian/legacy/list_1_9_1.h"

#include "librarian/database/recordcontext.h"
#include "librarian/facade/device.h"

#include "legacysql.h"

namespace librarian
{

const std::string List_1_9_1::kTableName = "List";
const std::string List_1_9_1::kColumnNameId = "id";
const std::string List_1_9_1::kColumnNameType = "type";
const std::string List_1_9_1::kColumnNameTitle = "title";
const std::string List_1_9_1::kColumnNamePath = "path";
const std::string List_1_9_1::kColumnNameIsFolder = "isFolder";
const std::string List_1_9_1::kTriggerPrefixInsert = "trigger_insert_";
const std::string List_1_9_1::kTriggerPrefixUpdate = "trigger_update_";
// The text of TriggerHelper::kTriggerPrefixDelete, written out: statics of
// other files may not be set yet.
const std::string List_1_9_1::kTriggerPrefixDelete = "trigger_delete_";
const TrackOrdering List_1_9_1::kDefaultOrder = { { TrackColumnPlaylistPosition, OrderAscending } };

namespace
{
// U+037E GREEK QUESTION MARK in UTF-8.
const std::string kPathSeparatorLookAlike = "\xCD\xBE";
} // namespace

TrackOrdering createList_1_9_1_DefaultOrder()
{
    return { { TrackColumnPlaylistPosition, OrderAscending } };
}

List_1_9_1::List_1_9_1()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, true, false)
    , _type(staticNames<&kTableName, &kColumnNameType>, true, true, true, false)
    , _isFolder(staticNames<&kTableName, &kColumnNameIsFolder>)
    , _title(staticNames<&kTableName, &kColumnNameTitle>)
    , _path(staticNames<&kTableName, &kColumnNamePath>, true)
{
}

List_1_9_1::List_1_9_1(const std::shared_ptr<Database>& database)
    : List_1_9_1()
{
    if (database)
        _context = database->getRecordContext();
}

List_1_9_1& List_1_9_1::operator=(const List_1_9_1& other)
{
    assign(other);
    return *this;
}

std::vector<List_1_9_1::ColumnAccessor> List_1_9_1::initOffsets()
{
    return { &column<&List_1_9_1::_id>, &column<&List_1_9_1::_type>, &column<&List_1_9_1::_title>,
        &column<&List_1_9_1::_path>, &column<&List_1_9_1::_isFolder> };
}

std::vector<List_1_9_1::ColumnAccessor> initOffsetsList()
{
    return List_1_9_1::initOffsets();
}

std::shared_ptr<List_1_9_1> List_1_9_1::thisAsShared()
{
    return weak_from_this().lock();
}

void List_1_9_1::assign(const List_1_9_1& other)
{
    if (this == &other)
        return;
    const std::vector<const ValueBase*> source = other.columns();
    const std::vector<ValueBase*> target = columns();
    for (std::size_t i = 0; i < target.size(); ++i)
        target[i]->copyValueFrom(*source[i]);
}

void List_1_9_1::setDatabase(const std::shared_ptr<Database>& database)
{
    _database = database;
    if (database)
        _context = database->getRecordContext();
}

void List_1_9_1::setLibrarian(const std::shared_ptr<RecordContext>& context)
{
    _context = context;
}

void List_1_9_1::addDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return;
    const std::string path = device->getPath();
    for (const std::weak_ptr<Device>& held : _devices) {
        const std::shared_ptr<Device> live = held.lock();
        if (live && live->getPath() == path)
            return;
    }
    _devices.push_back(device);
}

void List_1_9_1::addDevices(const std::vector<std::shared_ptr<Device>>& devices)
{
    for (const std::shared_ptr<Device>& device : devices)
        addDevice(device);
}

long long List_1_9_1::getUniqueId() const
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return Database::kInvalidListId;
    return database->convertIdToUniqueListId(_id.getValue(), static_cast<EListType>(_type.getValue()));
}

List_1_9_1::Titles List_1_9_1::getListPath() const
{
    return convertFromStringListPathToVectorListPath(_path.getValue());
}

List_1_9_1::Titles List_1_9_1::convertFromStringListPathToVectorListPath(const std::string& path)
{
    Titles parts;
    if (path.empty())
        return parts;
    if (path.back() != kPathSeparator)
        throw exception("List path is invalid", InvalidListPath);
    std::size_t begin = 0;
    for (std::size_t end = path.find(kPathSeparator); end != std::string::npos;
         end = path.find(kPathSeparator, begin)) {
        parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string List_1_9_1::convertFromVectorListPathToStringListPath(const Titles& parts)
{
    for (const std::string& part : parts)
        if (part.empty() || part.find(kPathSeparator) != std::string::npos)
            throw exception("List path is invalid", InvalidListPath);
    std::string text;
    for (const std::string& part : parts) {
        text += part;
        text += kPathSeparator;
    }
    return text;
}

std::string List_1_9_1::replacePathSeperator(const std::string& title)
{
    std::string result;
    result.reserve(title.size() + 8);
    for (const char c : title) {
        if (c == kPathSeparator)
            result += kPathSeparatorLookAlike;
        else
            result += c;
    }
    return result;
}

int List_1_9_1::convertListTypeToPlaylistType(EListType type)
{
    switch (type) {
    case Playlist:
    case HistoryList:
    case PrepareList:
        return type;
    default:
        return 0;
    }
}

EErrorCode List_1_9_1::setTitle(const std::string& title)
{
    // Both texts are made before either column changes.
    std::string text;
    try {
        Titles parts = getListPath();
        if (!parts.empty()) {
            parts.back() = title;
            text = convertFromVectorListPathToStringListPath(parts);
        }
    } catch (const exception& error) {
        return error.errorCode();
    }
    _path.setValue(text);
    _title.setValue(title);
    return Ok;
}

EErrorCode List_1_9_1::setPath(const Titles& parts)
{
    std::string text;
    try {
        text = convertFromVectorListPathToStringListPath(parts);
    } catch (const exception& error) {
        return error.errorCode();
    }
    _path.setValue(text);
    _title.setValue(parts.empty() ? std::string() : parts.back());
    return Ok;
}

EErrorCode List_1_9_1::setPath(const std::string& path)
{
    Titles parts;
    try {
        parts = convertFromStringListPathToVectorListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    return setPath(parts);
}

EErrorCode List_1_9_1::rename(const std::string& title)
{
    const EErrorCode result = setTitle(title);
    return result == Ok ? update() : result;
}

EErrorCode List_1_9_1::save(DatabaseConnectionInterface& connection)
{
    // The title is taken as it stands (the migrations replace ";" first).
    if (_path.getValue().empty())
        _path.setValue(_title.getValue() + kPathSeparator);
    const std::shared_ptr<Database> database = connection.getDatabase();
    if (!database)
        return ListHasNoDatabase;
    _database = database;
    return legacysql::caught([&] { return insertRecord(connection); });
}

std::shared_ptr<DatabaseConnectionInterface> List_1_9_1::listConnection(EErrorCode& error) const
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database) {
        error = ListHasNoDatabase;
        return nullptr;
    }
    std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    error = connection ? Ok : NoMetaDataConnection;
    return connection;
}

EErrorCode List_1_9_1::save()
{
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    return connection ? save(*connection) : error;
}

EErrorCode List_1_9_1::update()
{
    if (_path.getValue().empty())
        _path.setValue(_title.getValue() + kPathSeparator);
    EErrorCode error = Ok;
    const std::shared_ptr<DatabaseConnectionInterface> connection = listConnection(error);
    if (!connection)
        return error;
    return legacysql::caught([&] { return updateByColumns(*connection, { &_id, &_type }); });
}

} // namespace librarian
