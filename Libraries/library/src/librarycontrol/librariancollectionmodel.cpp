#include "library/librarycontrol/librariancollectionmodel.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"
#include "library/models/collectionmodeltrackchangeobserver.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "trackdata/metadata/metadatawriter.h"

#include "state/files/configuration.h"

#include "ulvo/formatting.h"
#include "ulvo/key.h"
#include "ulvo/lexicalpath.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QQmlContext>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace
{

using Roles = AbstractCollectionModel::Roles;

// Role to library sort column; roles without a column are absent.
const QMap<int, int>& columnMapToLibrarian()
{
    static const QMap<int, int> map {
        { 257, 0 },
        { 258, 1 },
        { 259, 2 },
        { 260, 3 },
        { 261, 4 },
        { 262, 5 },
        { 263, 6 },
        { 264, 8 },
        { 265, 9 },
        { 266, 11 },
        { 267, 12 },
        { 268, 13 },
        { 269, 14 },
        { 270, 15 },
        { 271, 16 },
        { 274, 17 },
        { 275, 19 },
        { 276, 21 },
        { 279, 18 },
        { 280, 22 },
        { 281, 23 },
        { 282, 24 },
        { 285, 26 },
        { 286, 27 },
        { 287, 28 },
        { 288, 29 },
        { 289, 30 },
        { 290, 31 },
        { 291, 32 },
    };
    return map;
}

const QMap<int, int>& columnMapFromLibrarian()
{
    static const QMap<int, int> map = [] {
        QMap<int, int> inverse;
        const QMap<int, int>& forward = columnMapToLibrarian();
        for (auto it = forward.cbegin(); it != forward.cend(); ++it)
            inverse.insert(it.value(), it.key());
        return inverse;
    }();
    return map;
}

constexpr int kPlayOrderColumn = 24;

// The roles the library stores from an edit.
bool isStoredRole(int role)
{
    return (role >= 257 && role <= 259) || (role >= 261 && role <= 263) || (role >= 266 && role <= 271);
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QString mappedBack(const std::string& value)
{
    return text(ulvoUtils::path::transformMacSpecificCharactersFromUnicode(value));
}

QVariant empty()
{
    return QString();
}

template <typename Column> QVariant intOrEmpty(const Column& column)
{
    if (column.isNull())
        return empty();
    return static_cast<int>(column.getValue());
}

template <typename Column> bool flag(const Column& column)
{
    return !column.isNull() && column.getValue();
}

} // namespace

const QString LibrarianCollectionModel::kTrackTypeRoleTrackAsString = QStringLiteral("Track");
const QString LibrarianCollectionModel::kTrackTypeRoleUndefinedAsString = QStringLiteral("Undefined");
const QHash<int, int> LibrarianCollectionModel::kMapRoleToMetaDataRole = [] {
    QHash<int, int> map;
    for (int role = 257; role <= 291; ++role)
        map.insert(role, 0);
    const std::array<std::pair<int, int>, 12> fields { { { 257, 2 }, { 258, 1 }, { 259, 3 }, { 261, 6 }, { 262, 7 },
        { 263, 10 }, { 266, 4 }, { 267, 8 }, { 268, 13 }, { 269, 14 }, { 270, 15 }, { 271, 16 } } };
    for (const auto& [role, field] : fields)
        map.insert(role, field);
    return map;
}();

LibrarianCollectionModel::LibrarianCollectionModel(
    const ulvo::weakptr<LibrarianController>& librarianController, QObject* parent)
    : AbstractCollectionModel(parent)
    , m_librarianController(librarianController)
    , m_trackChangeObserver(std::make_shared<CollectionModelTrackChangeObserver>())
{
    qRegisterMetaType<LibrarianTrackCollectionPointer>("LibrarianTrackCollectionPointer");
    m_trackChangedMethod
        = metaObject()->method(metaObject()->indexOfSlot("onTrackChanged(LibrarianTrackCollectionPointer,int,int)"));
    m_forwarder = std::make_shared<Forwarder>(this);
    // An edit that was not saved (another program held the library): the
    // rows show the stored value again, not the one the view took.
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        connect(
            controller.get(), &LibrarianController::metaDataUpdated, this,
            [this](qint64 universalId, int, bool stored) {
                if (!stored)
                    onRowsOfTrackChanged(static_cast<long long>(universalId));
            },
            Qt::QueuedConnection);
}

LibrarianCollectionModel::~LibrarianCollectionModel()
{
    m_trackChangeObserver->disconnect(this);
    m_forwarder->detachOwner();
}

void LibrarianCollectionModel::registerTrackTypes(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("TrackTypeRoleTrackAsString"), kTrackTypeRoleTrackAsString);
    context->setContextProperty(
        QStringLiteral("TrackTypeRoleDrumSetAsString"), QString::fromLatin1(kTrackTypeRoleDrumSetAsString));
    context->setContextProperty(
        QStringLiteral("TrackTypeRoleClipSetAsString"), QString::fromLatin1(kTrackTypeRoleClipSetAsString));
    context->setContextProperty(QStringLiteral("TrackTypeRoleUndefinedAsString"), kTrackTypeRoleUndefinedAsString);
}

void LibrarianCollectionModel::setLibrarian(const std::shared_ptr<librarian::Librarian>& librarian)
{
    m_librarian = librarian;
    if (librarian)
        librarian->registerTrackChangeObserver(
            std::weak_ptr<librarian::TrackChangeObserverInterface>(m_trackChangeObserver));
    // The library reports on its own threads; rows change on the model's.
    const auto queue = [this](long long universalId) {
        QMetaObject::invokeMethod(
            this, [this, universalId] { onRowsOfTrackChanged(universalId); }, Qt::QueuedConnection);
    };
    connect(
        m_trackChangeObserver.get(), &CollectionModelTrackChangeObserver::trackChanged, this,
        [queue](const librarian::Track& track) { queue(track.getUniversalId()); }, Qt::DirectConnection);
    connect(
        m_trackChangeObserver.get(), &CollectionModelTrackChangeObserver::trackChangedById, this,
        [queue](int64_t& id) { queue(id); }, Qt::DirectConnection);
    connect(
        m_trackChangeObserver.get(), &CollectionModelTrackChangeObserver::tracksChangedByIds, this,
        [this](const std::vector<long long>& ids) {
            QMetaObject::invokeMethod(
                this, [this, ids] { onRowsOfTracksChanged(ids); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    initializeDateFormatString();
}

void LibrarianCollectionModel::initializeDateFormatString()
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    QString format = librarian ? text(librarian->getDateFormatString()) : QString();
    format.replace(QLatin1String("%d"), QLatin1String("dd"));
    format.replace(QLatin1String("%m"), QLatin1String("MM"));
    format.replace(QLatin1String("%Y"), QLatin1String("yyyy"));
    m_dateFormat = format;
}

std::shared_ptr<librarian::TrackCollection> LibrarianCollectionModel::displayCollectionLocked() const
{
    if (!m_pendingCollection)
        return m_currentCollection;
    if (!m_currentCollection)
        return nullptr;
    return m_currentCollection->size() > 0 ? m_currentCollection : m_pendingCollection;
}

const librarian::TrackCollection* LibrarianCollectionModel::displayCollectionPointerLocked() const
{
    if (!m_pendingCollection)
        return m_currentCollection.get();
    if (!m_currentCollection)
        return nullptr;
    return m_currentCollection->size() > 0 ? m_currentCollection.get() : m_pendingCollection.get();
}

std::shared_ptr<librarian::TrackCollection> LibrarianCollectionModel::displayCollection() const
{
    const QMutexLocker locker(&m_lock);
    return displayCollectionLocked();
}

std::shared_ptr<librarian::TrackCollection> LibrarianCollectionModel::currentCollection() const
{
    const QMutexLocker locker(&m_lock);
    return m_currentCollection;
}

std::shared_ptr<librarian::TrackCollection> LibrarianCollectionModel::pendingCollection() const
{
    const QMutexLocker locker(&m_lock);
    return m_pendingCollection;
}

bool LibrarianCollectionModel::isModelThread() const
{
    return QThread::currentThread() == thread();
}

QModelIndex LibrarianCollectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= m_rowCount)
        return {};
    return createIndex(row, column);
}

int LibrarianCollectionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

Qt::ItemFlags LibrarianCollectionModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? AbstractCollectionModel::flags(index) : Qt::NoItemFlags;
}

int LibrarianCollectionModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_rowCount;
}

std::shared_ptr<librarian::Track> LibrarianCollectionModel::trackAt(
    const std::shared_ptr<librarian::TrackCollection>& collection, int row) const
{
    if (!collection || row < 0 || row >= m_rowCount)
        return nullptr;
    return collection->getTrackAt(static_cast<std::size_t>(row));
}

QVariant LibrarianCollectionModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // Qt's own roles (size hints, fonts, colours) have no track value: the
    // views take their defaults.
    if (row < 0 || row >= m_rowCount || role < Qt::UserRole)
        return {};
    // A delegate asks for every role of its row in turn: the row's track and
    // collection are taken once, later roles only compare the collection.
    const librarian::TrackCollection* shown = nullptr;
    {
        const QMutexLocker locker(&m_lock);
        shown = displayCollectionPointerLocked();
    }
    if (!shown)
        return {};
    if (row != m_cachedRow || !m_cachedTrack || m_cachedCollection.get() != shown) {
        const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
        if (!collection)
            return {};
        m_cachedTrack = collection->getTrackAt(static_cast<std::size_t>(row));
        m_cachedRow = m_cachedTrack ? row : kInvalidRowIndex;
        m_cachedCollection = m_cachedTrack ? collection : nullptr;
        if (!m_cachedTrack)
            return {};
    }
    return valueForRole(*m_cachedTrack, role, row, m_cachedCollection.get());
}

QMap<int, QVariant> LibrarianCollectionModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> values;
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    const std::shared_ptr<librarian::Track> track = trackAt(collection, index.row());
    if (!track)
        return values;
    for (int role = int(Roles::Song); role <= int(Roles::FileBytes); ++role)
        values.insert(role, valueForRole(*track, role, index.row(), collection.get()));
    return values;
}

QString LibrarianCollectionModel::formatKey(int keyIndex) const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::function<int()> mode = librarian ? librarian->getFunctionToGetKeyDisplayMode() : std::function<int()>();
    const int format = mode ? mode() : 0;
    if (keyIndex < 0 || keyIndex > 23 || format < Key::Standard || format >= Key::NoFormat)
        return {};
    return Key::getTextualRepresentation(keyIndex, static_cast<Key::Format>(format), Key::Alphabetical);
}

QVariant LibrarianCollectionModel::getDataForRole(const librarian::Track& track, int role, int row) const
{
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    return valueForRole(track, role, row, collection.get());
}

bool LibrarianCollectionModel::indicatesPlayed() const
{
    // A configuration value: read once per collection shown, not per row.
    if (m_indicatePlayed < 0) {
        const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
        const ulvo::refptr<StateMap> map = controller ? controller->stateMap() : ulvo::refptr<StateMap>();
        if (!map)
            return false;
        m_indicatePlayed = Configuration::indicatePlayed(map.get()) ? 1 : 0;
    }
    return m_indicatePlayed == 1;
}

QString LibrarianCollectionModel::driveName(const QString& drive) const
{
    // The rows of a table mostly lie on one drive.
    if (!m_lastDriveName.isNull() && drive == m_lastDrive)
        return m_lastDriveName;
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    m_lastDrive = drive;
    m_lastDriveName = controller ? controller->deviceName(drive) : drive;
    return m_lastDriveName;
}

QVariant LibrarianCollectionModel::valueForRole(
    const librarian::Track& track, int role, int row, const librarian::TrackCollection* collection) const
{
    switch (role) {
    case 257:
        return mappedBack(track._title.getValue());
    case 258:
        return text(track._artist.getValue());
    case 259:
        return text(track._album.getValue());
    case 260:
        if (track._length.isNull() || track._trackType.getValue() != 1)
            return empty();
        return text(track.getLengthDisplayString());
    case 261:
        return formatKey(track._key.isNull() ? -1 : track._key.getValue());
    case 262:
        return track._rating.isNull() ? 0 : track._rating.getValue();
    case 263:
        return text(track._comment.getValue());
    case 264:
        if (!track._bpmAnalyzed.isNull())
            return QString::number(static_cast<long long>(track._bpmAnalyzed.getValue() + 0.5));
        if (!track._bpm.isNull())
            return QString::number(track._bpm.getValue());
        return empty();
    case 265:
        return flag(track._isAnalyzed);
    case 266:
        return intOrEmpty(track._playOrder);
    case 267:
        return text(track._genre.getValue());
    case 268:
        return intOrEmpty(track._year);
    case 269:
        return text(track._label.getValue());
    case 270:
        return text(track._composer.getValue());
    case 271:
        return text(track._remixer.getValue());
    case 272: {
        const long long id = track.getUniversalId();
        if (id != librarian::Librarian::kInvalidTrackId && track.hasAlbumArt())
            return QLatin1String("image://vantor/") + QString::number(id) + QLatin1Char('/')
                + text(track.getAlbumArtHash());
        switch (track.getTrackType()) {
        case 3:
            return QUrl(QStringLiteral("qrc:/AlbumArtPlaceholderClipLaunchSet.png"));
        case 2:
            return QUrl(QStringLiteral("qrc:/AlbumArtPlaceholderDrumSet.png"));
        default:
            return QUrl(QStringLiteral("qrc:/AlbumArtPlaceholder.png"));
        }
    }
    case 273:
        return static_cast<qint64>(track.getUniversalId());
    case 274:
        return mappedBack(track._filename.getValue());
    case 275: {
        const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
        if (!database)
            return empty();
        const QString stored = mappedBack(track._path.getValue());
        if (QDir::isAbsolutePath(stored))
            return stored;
        const std::string& folder = database->getPathToDatabase();
        if (folder != m_lastDatabaseFolder) {
            m_lastDatabaseFolder = folder;
            m_lastDatabaseFolderText = text(folder);
        }
        const QString& base = m_lastDatabaseFolderText;
        const QString joined
            = QDir::isAbsolutePath(base) ? base + QLatin1Char('/') + stored : QDir(base).absoluteFilePath(stored);
        // Mostly clean already: cleaning anyway costs a copy per row.
        return joined.startsWith(QLatin1Char('/')) && ulvoUtils::path::isLexicallyNormal(joined)
            ? joined
            : QDir::cleanPath(joined);
    }
    case 276:
        return text(track._fileExtension.getValue());
    case 277:
    case 278: {
        if (track._playedIndicator.isNull() || !indicatesPlayed())
            return false;
        if (role == 278)
            return true;
        const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
        return database && track._playedIndicator.getValue() == database->getCurrentPlayedIndicator();
    }
    case 279:
        if (track._timeLastPlayed.isNull())
            return empty();
        return text(track._timeLastPlayed.getValueAsString());
    case 280:
        if (track._dateCreated.isNull())
            return empty();
        return ulvoUtils::formatting::formatDate(
            static_cast<std::int64_t>(track._dateCreated.getValue()), m_dateFormat);
    case 281:
        if (track._dateImported.isNull())
            return empty();
        return ulvoUtils::formatting::formatDate(
            static_cast<std::int64_t>(track._dateImported.getValue()), m_dateFormat);
    case 282: {
        if (collection && collection->isHistoryBased())
            return row + 1;
        if (collection && collection->isPlaylistBased())
            return QString::number(collection->getPlayOrderOfTrackAt(static_cast<std::size_t>(row)));
        return empty();
    }
    case 283:
        return text(track.getAbsoluteFilePath());
    case 284:
        return !flag(track._isFileAvailable);
    case 285: {
        if (collection && collection->isHistoryBased())
            return text(collection->getHistorylistTimeOfTrackAt(static_cast<std::size_t>(row)));
        return empty();
    }
    case 286:
        return flag(track._isPacked);
    case 287:
        return flag(track._hasMetaDataOfPackedTrackChanged);
    case 288:
        return flag(track._hasPerformanceDataOfPackedTrackChanged);
    case 289: {
        const QString drive = text(track._drive.getValue());
        if (drive.isEmpty())
            return drive;
        return driveName(drive);
    }
    case 290:
        return track._zvx7000Compatibility.isNull() ? 2 : track._zvx7000Compatibility.getValue();
    case 291:
        if (track._fileBytes.isNull())
            return empty();
        return ulvoUtils::formatting::formatFileBytes(
            track._fileBytes.getValue(), ulvoUtils::formatting::MaxDisplayUnits::MB);
    default:
        return empty();
    }
}

bool LibrarianCollectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    const int row = index.row();
    if (!collection || row < 0 || row >= m_rowCount || !value.isValid() || !isStoredRole(role))
        return false;
    const long long universalId = collection->getUniversalIdAtPosition(static_cast<std::size_t>(row));
    if (role == int(Roles::Key) && value.canConvert<QString>()) {
        const QString keyText = value.toString();
        const int keyIndex = Key::getIndex(keyText, Key::Alphabetical);
        if (keyIndex < 0 && !keyText.isEmpty()) {
            // Refused: the views show the stored key again.
            emit dataChanged(index, index, { role });
            return false;
        }
        updateMetaData(
            universalId, collection->getTrackAt(static_cast<std::size_t>(row)), role, keyIndex, formatKey(keyIndex));
        return true;
    }
    updateMetaData(universalId, collection->getTrackAt(static_cast<std::size_t>(row)), role, value, value);
    return true;
}

void LibrarianCollectionModel::updateMetaData(long long universalId, const std::shared_ptr<librarian::Track>& track,
    int role, const QVariant& value, const QVariant& tagValue)
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller) {
        qCWarning(log_library) << "Failed to lock LibrarianController";
        return;
    }
    if (!track)
        qCWarning(log_library) << "Failed to retrieve track information for meta data file update";
    // The file's tag follows once the record is stored; a track a deck
    // plays keeps it until the deck lets the file go.
    const QString path = track ? text(track->getAbsoluteFilePath()) : QString();
    const int field = kMapRoleToMetaDataRole.value(role, 0);
    // A value the tags do not hold (the rating) goes to the record only.
    if (!MetaDataWriter::holdsField(static_cast<MetaData::MetaDataField>(field))) {
        controller->updateMetaData(static_cast<qint64>(universalId), role, value);
        return;
    }
    const std::array<qint64, 4> loaded = controller->loadedTracksUniversalIds();
    if (std::find(loaded.begin(), loaded.end(), static_cast<qint64>(universalId)) != loaded.end())
        controller->updateMetaDataAndTagWhenFree(static_cast<qint64>(universalId), role, value, path, field, tagValue);
    else
        controller->updateMetaDataAndTag(static_cast<qint64>(universalId), role, value, path, field, tagValue);
}

// --- sorting ---------------------------------------------------------------

LibrarianCollectionModel::LibrarianSorting LibrarianCollectionModel::convertToLibrarianSorting(
    const ColumnSorting& sorting)
{
    LibrarianSorting result;
    for (const SortingPair& pair : sorting) {
        const auto column = columnMapToLibrarian().constFind(int(pair.first));
        if (column == columnMapToLibrarian().cend()
            || (pair.second != Qt::AscendingOrder && pair.second != Qt::DescendingOrder))
            continue;
        result.emplace_back(static_cast<librarian::ETrackColumn>(column.value()),
            pair.second == Qt::AscendingOrder ? librarian::OrderAscending : librarian::OrderDescending);
    }
    return result;
}

LibrarianCollectionModel::ColumnSorting LibrarianCollectionModel::convertFromLibrarianSorting(
    const LibrarianSorting& sorting, bool playlistBased)
{
    ColumnSorting result;
    for (const auto& [column, order] : sorting) {
        const auto role = columnMapFromLibrarian().constFind(int(column));
        if (role == columnMapFromLibrarian().cend()
            || (order != librarian::OrderAscending && order != librarian::OrderDescending))
            continue;
        if (!playlistBased && int(column) == kPlayOrderColumn)
            continue;
        result.append({ static_cast<Roles>(role.value()),
            order == librarian::OrderAscending ? Qt::AscendingOrder : Qt::DescendingOrder });
    }
    return result;
}

librarian::ETrackColumn LibrarianCollectionModel::convertToLibrarianColumn(Roles role)
{
    return static_cast<librarian::ETrackColumn>(columnMapToLibrarian().value(int(role), 0));
}

librarian::EOrder LibrarianCollectionModel::convertToLibrarianOrder(Qt::SortOrder order)
{
    return order == Qt::DescendingOrder ? librarian::OrderDescending : librarian::OrderAscending;
}

LibrarianCollectionModel::ColumnSorting LibrarianCollectionModel::sorting() const
{
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    if (!collection)
        return {};
    return convertFromLibrarianSorting(collection->getOrdering(), collection->isPlaylistBased());
}

void LibrarianCollectionModel::setSorting(const ColumnSorting&)
{
    emit columnSortingChanged(displayCollection());
}

void LibrarianCollectionModel::updateColumnSortings()
{
    emit resetColumnSorting();
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    if (!collection)
        return;
    const QHash<int, QByteArray> names = roleNames();
    const ColumnSorting pairs = convertFromLibrarianSorting(collection->getOrdering(), collection->isPlaylistBased());
    for (int i = 0; i < pairs.size(); ++i)
        emit columnSortingChangedFor(
            QString::fromUtf8(names.value(int(pairs[i].first))), pairs[i].second, pairs.size() == 1 ? -1 : i);
}

// --- collections and notifications -----------------------------------------

bool LibrarianCollectionModel::setCollectionAndReportReordering(
    const std::shared_ptr<librarian::TrackCollection>& collection)
{
    const QMutexLocker locker(&m_lock);
    bool reordering = false;
    if (collection && m_currentCollection) {
        reordering = collection->getDevice() == m_currentCollection->getDevice()
            && collection->getSearchStringsWithSearchColumns()
                == m_currentCollection->getSearchStringsWithSearchColumns()
            && collection->getList() == m_currentCollection->getList();
    }
    m_cachedTrack.reset();
    m_cachedRow = kInvalidRowIndex;
    m_cachedCollection.reset();
    m_forwarder->attach(nullptr);
    // Rows of a dropped pending collection shown in place of an empty
    // current one leave the views first.
    const int currentRows = m_currentCollection ? static_cast<int>(m_currentCollection->size()) : 0;
    if (m_pendingCollection && m_rowCount > currentRows) {
        beginRemoveRows(QModelIndex(), currentRows, m_rowCount - 1);
        m_rowCount = currentRows;
        endRemoveRows();
    }
    m_pendingCollection = collection;
    if (collection) {
        if (collection->isComplete())
            completeLocked(collection);
        else
            m_forwarder->attach(collection);
    }
    return reordering;
}

void LibrarianCollectionModel::onTrackCollectionComplete(LibrarianTrackCollectionPointer collection)
{
    if (!isModelThread()) {
        QMetaObject::invokeMethod(this, "onTrackCollectionComplete", Qt::QueuedConnection,
            Q_ARG(LibrarianTrackCollectionPointer, collection));
        return;
    }
    const QMutexLocker locker(&m_lock);
    completeLocked(collection);
}

void LibrarianCollectionModel::completeLocked(const std::shared_ptr<librarian::TrackCollection>& collection)
{
    if (!collection || collection != m_pendingCollection)
        return;
    const std::shared_ptr<librarian::TrackCollection> old = m_currentCollection;
    // What the views hold: the old collection's rows, or the rows of the
    // pending one announced while the old one was empty.
    const int oldRows = m_rowCount;
    const int newRows = static_cast<int>(collection->size());
    const auto makeCurrent = [this, &collection](int rows) {
        m_currentCollection = collection;
        m_pendingCollection.reset();
        m_rowCount = rows;
        m_cachedTrack.reset();
        m_cachedRow = kInvalidRowIndex;
        m_cachedCollection.reset();
        // The setting is read again for the rows of each collection shown.
        m_indicatePlayed = -1;
    };
    if (old && newRows < oldRows) {
        beginRemoveRows(QModelIndex(), newRows, oldRows - 1);
        makeCurrent(newRows);
        endRemoveRows();
        dataChangedForRows(0, newRows - 1);
    } else if (newRows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows, newRows - 1);
        makeCurrent(newRows);
        endInsertRows();
        dataChangedForRows(0, oldRows - 1);
    } else if (old && newRows > 0) {
        makeCurrent(newRows);
        dataChangedForRows(0, newRows - 1);
    } else if (old) {
        beginResetModel();
        makeCurrent(newRows);
        endResetModel();
    } else {
        makeCurrent(newRows);
    }
    m_forwarder->attach(nullptr);
    updateColumnSortings();
    emit trackCollectionChanged(old, collection);
}

void LibrarianCollectionModel::onTrackCollectionTracksInserted(
    LibrarianTrackCollectionPointer collection, int index, int count)
{
    if (!isModelThread()) {
        // A job appends in many small batches: the views follow a frame at a
        // time, with no post (nor wake-up) once a batch.
        m_insertionReport.raise();
        return;
    }
    const QMutexLocker locker(&m_lock);
    if (!collection || collection != displayCollectionLocked() || count <= 0)
        return;
    // Only rows not announced yet, and only those the collection holds.
    announceRowsUpTo(std::min(index + count, static_cast<int>(collection->size())) - 1);
}

bool LibrarianCollectionModel::announceHeldRows()
{
    const QMutexLocker locker(&m_lock);
    const librarian::TrackCollection* shown = displayCollectionPointerLocked();
    return shown && announceRowsUpTo(static_cast<int>(shown->size()) - 1);
}

bool LibrarianCollectionModel::announceRowsUpTo(int last)
{
    if (last < m_rowCount)
        return false;
    beginInsertRows(QModelIndex(), m_rowCount, last);
    m_rowCount = last + 1;
    endInsertRows();
    return true;
}

void LibrarianCollectionModel::onTrackChanged(LibrarianTrackCollectionPointer trackCollection, int index, int)
{
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        m_trackChangedMethod.invoke(this, Qt::QueuedConnection, Q_ARG(LibrarianTrackCollectionPointer, trackCollection),
            Q_ARG(int, index), Q_ARG(int, 0));
        return;
    }
    dataChangedForRow(index);
}

void LibrarianCollectionModel::onRowsOfTrackChanged(long long universalId)
{
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    if (!collection)
        return;
    if (m_cachedTrack && m_cachedTrack->getUniversalId() == universalId) {
        m_cachedTrack.reset();
        m_cachedRow = kInvalidRowIndex;
    }
    for (const std::size_t position : collection->getTrackIndexes(universalId))
        if (static_cast<int>(position) < m_rowCount)
            dataChangedForRow(static_cast<int>(position));
}

void LibrarianCollectionModel::onRowsOfTracksChanged(const std::vector<long long>& universalIds)
{
    const std::shared_ptr<librarian::TrackCollection> collection = displayCollection();
    if (!collection || universalIds.empty())
        return;
    const std::unordered_set<long long> changed(universalIds.begin(), universalIds.end());
    if (m_cachedTrack && changed.count(m_cachedTrack->getUniversalId()) != 0) {
        m_cachedTrack.reset();
        m_cachedRow = kInvalidRowIndex;
    }
    const std::vector<long long> shown = collection->getData();
    const int rows = std::min(m_rowCount, static_cast<int>(shown.size()));
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        if (changed.count(shown[static_cast<std::size_t>(row)]) == 0)
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    if (first < 0)
        return;
    if (m_cachedRow >= first && m_cachedRow <= last) {
        m_cachedTrack.reset();
        m_cachedRow = kInvalidRowIndex;
    }
    dataChangedForRows(first, last);
}

void LibrarianCollectionModel::dataChangedForRow(int row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    if (row == m_cachedRow) {
        m_cachedTrack.reset();
        m_cachedRow = kInvalidRowIndex;
    }
    emit dataChanged(index(row, 0), index(row, 0), {});
}

void LibrarianCollectionModel::dataChangedForRows(int first, int last)
{
    if (first < 0 || last < 0 || last < first)
        return;
    emit dataChanged(index(first, 0), index(last, 0), {});
}

void LibrarianCollectionModel::dataChangedForRole(const QModelIndex& from, const QModelIndex& to, int role)
{
    emit dataChanged(from, to, { role });
}

void LibrarianCollectionModel::dataChangedForRole(int role)
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), { role });
}
