// The list record: columns, identity, titles and paths, its library, the
// context of its Librarian and its devices.
#include "librarian/lists/list.h"

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"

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
const std::string List::kTriggerPrefixInsert = "trigger_insert_";
const std::string List::kTriggerPrefixUpdate = "trigger_update_";
const std::string List::kTriggerPrefixDelete = "trigger_delete_";
const std::string List::kTriggerPrefixAfterInsert = "trigger_after_insert_";
const TrackOrdering List::kDefaultOrder = { { TrackColumnPlaylistPosition, OrderAscending } };

namespace
{
// U+037E GREEK QUESTION MARK in UTF-8.
const std::string kPathSeparatorLookAlike = "\xCD\xBE";
} // namespace

TrackOrdering createListDefaultOrder()
{
    return List::kDefaultOrder;
}

List::List()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, true, false)
    , _type(staticNames<&kTableName, &kColumnNameType>, true, true, true, false)
    , _title(staticNames<&kTableName, &kColumnNameTitle>)
    , _path(staticNames<&kTableName, &kColumnNamePath>, true)
    , _isFolder(staticNames<&kTableName, &kColumnNameIsFolder>)
    , _trackCount(staticNames<&kTableName, &kColumnNameTrackCount>)
    , _ordering(staticNames<&kTableName, &kColumnNameOrdering>, true)
    , _databaseType(static_cast<EDatabaseType>(0))
{
}

List::List(const List& other)
    : List()
{
    assign(other);
    _database = other._database;
    _databaseType = other._databaseType;
    _context = other._context;
    _devices = other._devices;
}

List& List::operator=(const List& other)
{
    assign(other);
    return *this;
}

std::vector<List::ColumnAccessor> List::initOffsets()
{
    return { &column<&List::_id>, &column<&List::_type>, &column<&List::_title>, &column<&List::_path>,
        &column<&List::_isFolder>, &column<&List::_trackCount>, &column<&List::_ordering> };
}

std::shared_ptr<List> List::createList(EListType type, const std::shared_ptr<Database>& database)
{
    auto list = std::make_shared<List>();
    list->_type.setValue(static_cast<int>(type));
    list->setDatabase(database);
    if (database)
        list->registerAsListChangeObserverAndSetLibrarian(database->getRecordContext());
    return list;
}

std::shared_ptr<List> List::thisAsShared()
{
    return weak_from_this().lock();
}

long long List::getUniqueId() const
{
    const std::shared_ptr<Database> database = getDatabase();
    if (!database)
        return Database::kInvalidListId;
    return database->convertIdToUniqueListId(getId(), getType());
}

void List::assign(const List& other)
{
    if (this == &other)
        return;
    const std::vector<const ValueBase*> source = other.columns();
    const std::vector<ValueBase*> target = columns();
    for (std::size_t i = 0; i < target.size(); ++i)
        target[i]->copyValueFrom(*source[i]);
}

EListType List::convertListTypeToPlaylistType(EListType type)
{
    switch (type) {
    case Playlist:
    case HistoryList:
    case PrepareList:
        return type;
    default:
        return static_cast<EListType>(0);
    }
}

std::vector<std::string> List::getListPath() const
{
    return convertFromStringListPathToVectorListPath(_path.getValue());
}

std::vector<std::string> List::convertFromStringListPathToVectorListPath(const std::string& path)
{
    std::vector<std::string> parts;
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

std::string List::replacePathSeperator(const std::string& title)
{
    std::string result = title;
    for (std::size_t at = result.find(kPathSeparator); at != std::string::npos;
         at = result.find(kPathSeparator, at + kPathSeparatorLookAlike.size()))
        result.replace(at, 1, kPathSeparatorLookAlike);
    return result;
}

EErrorCode List::setPath(const std::vector<std::string>& path)
{
    std::string text;
    try {
        text = convertFromVectorListPathToStringListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    _path.setValue(text);
    _title.setValue(path.empty() ? std::string() : path.back());
    return Ok;
}

EErrorCode List::setPath(const std::string& path)
{
    std::vector<std::string> parts;
    try {
        parts = convertFromStringListPathToVectorListPath(path);
    } catch (const exception& error) {
        return error.errorCode();
    }
    return setPath(parts);
}

EErrorCode List::setTitle(const std::string& title)
{
    if (_path.getValue().empty()) {
        _title.setValue(title);
        return Ok;
    }
    try {
        std::vector<std::string> parts = convertFromStringListPathToVectorListPath(_path.getValue());
        if (!parts.empty())
            parts.back() = title;
        _path.setValue(convertFromVectorListPathToStringListPath(parts));
    } catch (const exception& error) {
        return error.errorCode();
    }
    _title.setValue(title);
    return Ok;
}

EErrorCode List::rename(const std::string& title)
{
    const EErrorCode result = setTitle(title);
    return result == Ok ? update() : result;
}

void List::setDatabase(const std::shared_ptr<Database>& database)
{
    _database = database;
    if (!database)
        return;
    _databaseType = database->getDatabaseType();
    if (!_context.lock())
        _context = database->getRecordContext();
}

void List::setRecordContextAndDatabaseType(const std::shared_ptr<RecordContext>& context, EDatabaseType type)
{
    _context = context;
    _databaseType = type;
}

EErrorCode List::setDatabaseToLists(
    const std::shared_ptr<Database>& database, const std::vector<std::shared_ptr<List>>& lists)
{
    if (!database)
        return ListHasNoDatabase;
    for (const std::shared_ptr<List>& list : lists) {
        if (!list)
            continue;
        list->setDatabase(database);
        list->registerAsListChangeObserverAndSetLibrarian(database->getRecordContext());
    }
    return Ok;
}

void List::registerAsListChangeObserver(const std::shared_ptr<RecordContext>& context)
{
    if (_context.lock() || !context)
        return;
    const std::shared_ptr<List> self = thisAsShared();
    if (!self) {
        LoggingObject::debughelper<LoggingObject::Warning>(context->getLogCallback(), kTableName)
            << "Failed create shared from this. Make sure object is created by make_shared.";
        return;
    }
    context->registerListChangeObserver(self);
}

void List::registerAsListChangeObserverAndSetLibrarian(const std::shared_ptr<RecordContext>& context)
{
    registerAsListChangeObserver(context);
    _context = context;
}

void List::addDevice(const std::shared_ptr<Device>& device)
{
    if (!device)
        return;
    for (const std::weak_ptr<Device>& held : _devices) {
        const std::shared_ptr<Device> known = held.lock();
        if (known && known->getPath() == device->getPath())
            return;
    }
    _devices.push_back(device);
}

void List::addDevices(const std::vector<std::shared_ptr<Device>>& devices)
{
    for (const std::shared_ptr<Device>& device : devices)
        addDevice(device);
}

std::vector<std::shared_ptr<Device>> List::getDevices() const
{
    std::vector<std::shared_ptr<Device>> devices;
    for (const std::weak_ptr<Device>& held : _devices)
        if (std::shared_ptr<Device> device = held.lock())
            devices.push_back(std::move(device));
    return devices;
}

ETrackCollectionType List::getTrackCollectionType() const
{
    const std::shared_ptr<Database> database = getDatabase();
    const auto of = [&database](EDatabaseType type) { return database && database->isOfDatabaseType(type); };
    switch (getType()) {
    case Playlist:
        if (of(NormalDatabase))
            return TrackCollectionPlaylist;
        if (of(ITunesDatabase))
            return TrackCollectionITunes;
        if (of(TraktorDatabase))
            return TrackCollectionTraktor;
        if (of(RekordBoxDatabase))
            return TrackCollectionRekordBox;
        return TrackCollectionCrate;
    case HistoryList:
        return TrackCollectionHistoryList;
    case PrepareList:
        return TrackCollectionPlaylist;
    case Crate:
        if (of(NormalDatabase))
            return TrackCollectionCrate;
        if (of(SeratoDatabase))
            return TrackCollectionSerato;
        if (of(TraktorDatabase))
            return TrackCollectionTraktor;
        if (of(RekordBoxDatabase))
            return TrackCollectionRekordBox;
        return TrackCollectionCrate;
    default:
        return TrackCollectionCrate;
    }
}

} // namespace librarian
