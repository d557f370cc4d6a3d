// The reading side of the track list's controller: the current row and the
// selection, the sums and texts of the selection, moves of playlist rows and
// the interface's questions about the collection shown.

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "network/nfs/nfspaths.h"

#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/formatting.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace
{

using Roles = AbstractCollectionModel::Roles;
namespace formatting = ulvoUtils::formatting;

bool isAnalyzed(const librarian::Track& track)
{
    return !track._isAnalyzed.isNull() && track._isAnalyzed.getValue();
}

// The key of each row that carries it into another collection: the entry's
// play-order id in a playlist, the track's id elsewhere (-1: none).
std::vector<long long> rowKeys(const librarian::TrackCollection& collection)
{
    if (!collection.isPlaylistBased())
        return collection.getData();
    std::vector<long long> keys;
    const std::vector<librarian::ListTrackListEntry> entries = collection.getOrderList();
    keys.reserve(entries.size());
    for (const librarian::ListTrackListEntry& entry : entries)
        keys.push_back(entry.entryId);
    return keys;
}

// The first row of each wanted key. Keys are mostly small dense numbers
// (track ids, entry ids): those are kept in a plain table, others in a hash.
class KeyRows
{
public:
    explicit KeyRows(const std::vector<long long>& wanted)
    {
        long long highest = -1;
        for (const long long key : wanted) {
            if (key < 0)
                continue;
            highest = std::max(highest, key);
        }
        m_dense = highest >= 0 && highest <= kDenseLimitFactor * static_cast<long long>(wanted.size()) + kDenseSlack;
        if (m_dense)
            m_table.assign(static_cast<std::size_t>(highest) + 1, kNotWanted);
        for (const long long key : wanted) {
            if (m_dense && key >= 0)
                m_table[static_cast<std::size_t>(key)] = kWanted;
            else
                m_hash.emplace(key, kWanted);
        }
    }
    // The row holds the key: kept when the key is wanted and has no row yet.
    void offer(long long key, int row)
    {
        if (m_dense) {
            if (key >= 0 && static_cast<std::size_t>(key) < m_table.size() && m_table[key] == kWanted)
                m_table[key] = row;
            return;
        }
        if (const auto found = m_hash.find(key); found != m_hash.end() && found->second == kWanted)
            found->second = row;
    }
    int rowOf(long long key) const
    {
        if (key == -1)
            return -1;
        if (m_dense)
            return key >= 0 && static_cast<std::size_t>(key) < m_table.size() ? std::max(m_table[key], -1) : -1;
        const auto found = m_hash.find(key);
        return found == m_hash.end() ? -1 : std::max(found->second, -1);
    }

private:
    static constexpr int kNotWanted = -3;
    static constexpr int kWanted = -2;
    static constexpr long long kDenseLimitFactor = 64;
    static constexpr long long kDenseSlack = 1 << 16;
    bool m_dense = false;
    std::vector<int> m_table;
    std::unordered_map<long long, int> m_hash;
};

QString joined(const std::vector<long long>& ids)
{
    QStringList texts;
    texts.reserve(static_cast<int>(ids.size()));
    for (const long long id : ids)
        texts.append(QString::number(id));
    return texts.join(QLatin1Char(';'));
}

} // namespace

// --- the kind of the displayed collection ------------------------------------

bool LibrarianCollectionController::hasType(int bits) const
{
    if (isDetached())
        return (m_collectionType.load() & bits) != 0;
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    return displayed && (displayed->getTrackCollectionType() & bits) != 0;
}

bool LibrarianCollectionController::isCurrentCollectionPlaylistBased() const
{
    return hasType(librarian::TrackCollectionPlaylist);
}

bool LibrarianCollectionController::isCurrentCollectionFileSystemBased() const
{
    return hasType(librarian::TrackCollectionFilesystem);
}

bool LibrarianCollectionController::isCurrentCollectionCrateBased() const
{
    return hasType(librarian::TrackCollectionCrate);
}

bool LibrarianCollectionController::isCurrentCollectionITunesBased() const
{
    return hasType(librarian::TrackCollectionITunes);
}

bool LibrarianCollectionController::isCurrentCollectionRekordBoxBased() const
{
    return hasType(librarian::TrackCollectionRekordBox);
}

bool LibrarianCollectionController::isCurrentCollectionSeratoBased() const
{
    return hasType(librarian::TrackCollectionSerato);
}

bool LibrarianCollectionController::isCurrentCollectionTraktorBased() const
{
    return hasType(librarian::TrackCollectionTraktor);
}

bool LibrarianCollectionController::isCurrentCollectionWholeDatabaseBased() const
{
    return hasType(librarian::TrackCollectionWholeDatabase);
}

bool LibrarianCollectionController::isCurrentCollectionWholeDeviceBased() const
{
    return hasType(librarian::TrackCollectionWholeDevice);
}

bool LibrarianCollectionController::isCurrentCollectionHistorylistBased() const
{
    if (isDetached())
        return m_collectionType.load() == librarian::TrackCollectionHistoryList;
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    return displayed && displayed->isHistoryBased();
}

bool LibrarianCollectionController::isCurrentCollectionFolder() const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    const std::shared_ptr<librarian::List> list = displayed ? displayed->getList() : nullptr;
    return list && list->isFolder();
}

bool LibrarianCollectionController::isMetaDataEditable() const
{
    if (isCurrentCollectionPlaylistBased())
        return !isCurrentCollectionITunesBased() && !isCurrentCollectionTraktorBased()
            && !isCurrentCollectionRekordBoxBased();
    if (isCurrentCollectionCrateBased())
        return !isCurrentCollectionSeratoBased();
    return isCurrentCollectionWholeDatabaseBased() || isCurrentCollectionWholeDeviceBased();
}

bool LibrarianCollectionController::canCurrentCollectionAddTracks() const
{
    if (isCurrentCollectionITunesBased() || isCurrentCollectionSeratoBased() || isCurrentCollectionFileSystemBased())
        return false;
    return !isCurrentCollectionFolder();
}

bool LibrarianCollectionController::isCurrentCollectionReorderable() const
{
    if (!isCurrentCollectionPlaylistBased() || isCurrentCollectionFolder() || isCurrentCollectionITunesBased()
        || isCurrentCollectionSeratoBased() || isCurrentCollectionTraktorBased() || isCurrentCollectionFileSystemBased()
        || isCurrentCollectionHistorylistBased())
        return false;
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    QObject* playlists = controller ? controller->playlistsControllerPtr() : nullptr;
    qlonglong selectedList = librarian::Librarian::kInvalidListId;
    if (!playlists || !QMetaObject::invokeMethod(playlists, "getSelectedListId", Q_RETURN_ARG(qlonglong, selectedList))
        || selectedList == librarian::Librarian::kInvalidListId)
        return false;
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed)
        return false;
    // Moves act on the list's positions: rows a search or filter left out
    // would be moved blindly.
    if (displayed->isSearchBased() || displayed->isFilterBased())
        return false;
    const librarian::TrackOrdering& ordering = displayed->getOrdering();
    return ordering.size() == 1
        && ordering.front().first == LibrarianCollectionModel::convertToLibrarianColumn(Roles::PlayOrder);
}

bool LibrarianCollectionController::isFileBrowserViewActive() const
{
    if (!m_collections)
        return false;
    const ulvo::refptr<Translator> translator = m_collections->translator();
    if (!qobject_cast<StringListTranslator*>(translator.get()))
        return false;
    const State state = m_collections->state();
    return StringListTranslatorUtils::entryText(state, StringListTranslatorUtils::currentIndexFromState(state))
        == LibrarianController::kCollectionNameFiles;
}

int LibrarianCollectionController::keyDisplayMode() const
{
    if (!m_keyDisplayMode || !qobject_cast<StringListTranslator*>(m_keyDisplayMode->translator().get()))
        return 1;
    return 1 + std::max(StringListTranslatorUtils::currentIndexFromState(m_keyDisplayMode->state()), 0);
}

bool LibrarianCollectionController::isSearching() const
{
    const ulvo::refptr<Property>& searching = searchingProperty();
    return searching && TwoStateTranslator::getStateFromState(searching->state());
}

void LibrarianCollectionController::setCurrentCollectionToCollectionModel()
{
    if (m_currentCollection)
        setCollection(m_currentCollection);
}

void LibrarianCollectionController::setIsRenumberingTrackOrder(bool renumbering)
{
    if (renumbering == m_isRenumberingTrackOrder)
        return;
    m_isRenumberingTrackOrder = renumbering;
    emit isRenumberingTrackOrderChanged();
}

// --- current row -------------------------------------------------------------

int LibrarianCollectionController::getCurrentIndex() const
{
    const ulvo::refptr<Property>& property = currentIndexProperty();
    const auto* index = property ? qobject_cast<IntegerTranslator*>(property->translator().get()) : nullptr;
    return index ? index->getUnnormalized() : AbstractCollectionController::getCurrentIndex();
}

std::shared_ptr<librarian::Track> LibrarianCollectionController::getTrackAtIndex(int row) const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed || row < 0 || static_cast<std::size_t>(row) >= displayed->size())
        return nullptr;
    std::shared_ptr<librarian::Track> track = displayed->getTrackAt(static_cast<std::size_t>(row));
    if (track && track->_isExternalTrack.getValue()) {
        const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
        std::shared_ptr<librarian::Track> referenced = librarian ? track->getReferencedTrack(*librarian) : nullptr;
        // The track it stands for is away (its drive ejected or pulled): the
        // row is its own record (its copy of the tags, the file's path).
        return referenced ? referenced : track;
    }
    return track;
}

qint64 LibrarianCollectionController::getTrackId(int row) const
{
    const std::shared_ptr<librarian::Track> track = getTrackAtIndex(row);
    return track ? track->getUniversalId() : -1;
}

int LibrarianCollectionController::getTrackIndex(qint64 universalId) const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed)
        return -1;
    const std::size_t position = displayed->getTrackIndex(universalId);
    return position >= displayed->size() ? -1 : static_cast<int>(position);
}

bool LibrarianCollectionController::isItemMissing(int row) const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed || row < 0 || static_cast<std::size_t>(row) >= displayed->size())
        return false;
    // The row's own mark: a reference row is marked for the file it names.
    const std::shared_ptr<librarian::Track> track = displayed->getTrackAt(static_cast<std::size_t>(row));
    return track && !track->_isFileAvailable.getValue();
}

QString LibrarianCollectionController::getItemPath(int row)
{
    const std::shared_ptr<librarian::Track> track = getTrackAtIndex(row);
    if (!track)
        return {};
    const std::string& stored = track->_path.getValue();
    if (stored.rfind(ulvoNfs::kDirectoryPrefix, 0) == 0)
        return QString::fromStdString(stored);
    return QString::fromStdString(track->getAbsoluteFilePath());
}

QStringList LibrarianCollectionController::getSelectedItemPaths()
{
    QStringList paths;
    for (const QItemSelectionRange& range : collectionSelectionModelPtr()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (QString path = getItemPath(row); !path.isEmpty())
                paths.append(std::move(path));
    return paths;
}

QUrl LibrarianCollectionController::getUrlUniversalTrackId(qint64 universalId) const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::shared_ptr<librarian::Track> track = librarian ? librarian->getTrackByUniversalId(universalId) : nullptr;
    if (!track)
        return {};
    const QString path = QString::fromStdString(track->getAbsoluteFilePath());
    return QFileInfo::exists(path) ? QUrl::fromUserInput(path) : QUrl();
}

void LibrarianCollectionController::selectTracks(int first, int last, int flags)
{
    if (!m_model)
        return;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const auto limit = [rows](int row) { return std::max(std::min(row, rows - 1), 0); };
    collectionSelectionModelPtr()->select(
        QItemSelection(m_model->index(limit(first), 0), m_model->index(limit(last), 0)),
        QItemSelectionModel::SelectionFlags(flags));
}

void LibrarianCollectionController::selectionFromSet(
    QItemSelection& selection, const std::vector<int>& rows, const QAbstractItemModel& model)
{
    if (rows.empty())
        return;
    // The runs are disjoint and ascending: appended, they make the selection
    // that merging them one by one would, without comparing each with all.
    int runStart = rows.front();
    int previous = runStart;
    const auto close
        = [&] { selection.append(QItemSelectionRange(model.index(runStart, 0), model.index(previous, 0))); };
    for (auto row = std::next(rows.begin()); row != rows.end(); ++row) {
        if (*row != previous + 1) {
            close();
            runStart = *row;
        }
        previous = *row;
    }
    close();
}

QItemSelection LibrarianCollectionController::carrySelection(const librarian::TrackCollection& from,
    const librarian::TrackCollection& to, const std::vector<RowRange>& previous, int previousCurrentRow,
    int& currentRow, const QAbstractItemModel& model)
{
    const std::vector<long long> fromKeys = rowKeys(from);
    const auto keyAt = [&fromKeys](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < fromKeys.size() ? fromKeys[static_cast<std::size_t>(row)]
                                                                           : -1LL;
    };
    // The wanted entries, then their first rows in one pass over `to`.
    std::vector<long long> wanted;
    for (const RowRange& range : previous)
        for (int row = range.first; row <= range.second; ++row)
            if (const long long key = keyAt(row); key != -1)
                wanted.push_back(key);
    const long long currentKey = keyAt(previousCurrentRow);
    if (currentKey != -1)
        wanted.push_back(currentKey);
    KeyRows rowOf(wanted);
    if (!wanted.empty()) {
        const std::vector<long long> toKeys = rowKeys(to);
        for (std::size_t row = 0; row < toKeys.size(); ++row)
            rowOf.offer(toKeys[row], static_cast<int>(row));
    }
    currentRow = rowOf.rowOf(currentKey);
    std::vector<int> rows;
    rows.reserve(wanted.size());
    for (const RowRange& range : previous)
        for (int row = range.first; row <= range.second; ++row)
            if (const int moved = rowOf.rowOf(keyAt(row)); moved >= 0)
                rows.push_back(moved);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QItemSelection selection;
    selectionFromSet(selection, rows, model);
    return selection;
}

// --- the selection's tracks --------------------------------------------------

std::vector<long long> LibrarianCollectionController::getUniversalIdsOfSelection() const
{
    std::vector<long long> ids;
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed)
        return ids;
    for (const RowRange& range : getSelectedRowRanges()) {
        int invalid = 0;
        for (int row = std::min(range.first, range.second); row <= std::max(range.first, range.second); ++row) {
            const long long id = row < 0 ? -1 : displayed->getUniversalIdAtPosition(static_cast<std::size_t>(row));
            if (id == -1)
                ++invalid;
            else
                ids.push_back(id);
        }
        if (invalid > 0)
            qCWarning(log_library).noquote() << QStringLiteral("Found %1 invalid track %2 in this selection.")
                                                    .arg(invalid)
                                                    .arg(QLatin1String(invalid == 1 ? "id" : "ids"));
    }
    return ids;
}

QString LibrarianCollectionController::getSelectedTrackIds() const
{
    return joined(getUniversalIdsOfSelection());
}

QString LibrarianCollectionController::getSelectedTrackUris() const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return {};
    QStringList uris;
    for (const long long id : getUniversalIdsOfSelection()) {
        const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(id);
        if (!track || !track->isValid())
            continue;
        const QByteArray encoded
            = QUrl::fromLocalFile(QString::fromStdString(track->getAbsoluteFilePath())).toEncoded(QUrl::FullyEncoded);
        uris.append(QString::fromLatin1(encoded.constData()));
    }
    return uris.join(QLatin1Char('\n'));
}

ulvo::refptr<Property> LibrarianCollectionController::deckFileProperty(std::size_t index) const
{
    return index < m_deckContent.size() ? m_deckContent[index] : ulvo::refptr<Property>();
}

bool LibrarianCollectionController::allSelectedTracksAreOnDecks() const
{
    return removeLoadedTracks(getUniversalIdsOfSelection()).empty();
}

bool LibrarianCollectionController::isOneOfSelectedTracksAnalyzed() const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return false;
    for (const long long id : removeLoadedTracks(getUniversalIdsOfSelection()))
        if (const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(id);
            track && isAnalyzed(*track))
            return true;
    return false;
}

bool LibrarianCollectionController::isOneOfSelectedTracksNotAnalyzed() const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::vector<long long> remaining = removeLoadedTracks(getUniversalIdsOfSelection());
    if (!librarian)
        return !remaining.empty();
    for (const long long id : remaining)
        if (const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(id);
            !track || !isAnalyzed(*track))
            return true;
    return false;
}

// --- totals and the selection's sums -----------------------------------------

QString LibrarianCollectionController::totalDuration() const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    return formatting::formatTotalDuration(displayed ? displayed->getTotalDurationSeconds() : 0);
}

QString LibrarianCollectionController::totalFileBytes() const
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    return formatting::formatFileBytes(displayed ? displayed->getTotalFileBytes() : 0, formatting::MaxDisplayUnits::TB);
}

QString LibrarianCollectionController::durationOfSelectedTracks() const
{
    return formatting::formatTotalDuration(static_cast<int>(m_durationOfSelection));
}

QString LibrarianCollectionController::fileBytesOfSelectedTracks() const
{
    return formatting::formatFileBytes(m_fileBytesOfSelection, formatting::MaxDisplayUnits::TB);
}

void LibrarianCollectionController::setDurationOfSelectedTracks()
{
    const std::vector<long long> ids = getUniversalIdsOfSelection();
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (ids.size() < 2 || !displayed)
        return;
    long long sum = m_durationOfSelection;
    if (displayed->sumColumnFromId(ids, librarian::Track::kColumnNameLength, sum) == librarian::Ok)
        m_durationOfSelection = sum;
}

void LibrarianCollectionController::setFileBytesOfSelectedTracks()
{
    const std::vector<long long> ids = getUniversalIdsOfSelection();
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (ids.size() < 2 || !displayed)
        return;
    long long sum = m_fileBytesOfSelection;
    if (displayed->sumColumnFromId(ids, librarian::Track::kColumnNameFileBytes, sum) == librarian::Ok)
        m_fileBytesOfSelection = sum;
}

void LibrarianCollectionController::updateDurationOfSelectedTracks()
{
    if (getUniversalIdsOfSelection().size() < 2)
        return;
    setDurationOfSelectedTracks();
    emit durationOfSelectedTracksChanged(durationOfSelectedTracks());
}

// --- moving rows ---------------------------------------------------------------

void LibrarianCollectionController::moveTracksByIndex(int destination, const QStringList& rows)
{
    std::vector<RowRange> ranges;
    ranges.reserve(static_cast<std::size_t>(rows.size()));
    for (const QString& entry : rows) {
        bool ok = false;
        const int row = entry.trimmed().toInt(&ok);
        if (!ok) {
            qCWarning(log_library).noquote()
                << QStringLiteral("A row to move is no number and is skipped: \"%1\"").arg(entry.left(64));
            continue;
        }
        ranges.emplace_back(row, row);
    }
    handleTracksMoved(destination, ranges);
}

void LibrarianCollectionController::handleTracksMoved(int destination, const std::vector<RowRange>& ranges)
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed || !displayed->isPlaylistBased() || destination < 0 || ranges.empty()
        || static_cast<std::size_t>(destination) > displayed->size())
        return;
    const std::shared_ptr<librarian::List> list = displayed->getList();
    if (!list)
        return;
    if (displayed->isSearchBased() || displayed->isFilterBased()) {
        qCWarning(log_library) << "Rows of a playlist narrowed by a search or filter are not moved";
        return;
    }
    std::vector<RowRange> moved = ranges;
    long long target = destination;
    const librarian::TrackOrdering& ordering = displayed->getOrdering();
    if (!ordering.empty() && ordering.front().second == librarian::OrderDescending) {
        // The rows on screen run against the list's order; a mirrored range
        // still runs first to last, or the move would skip it.
        const long long count = list->_trackCount.getValue();
        for (RowRange& range : moved)
            range = { static_cast<int>(count - 1 - range.second), static_cast<int>(count - 1 - range.first) };
        target = count - destination;
    }
    for (const RowRange& range : moved)
        if (range.first < 0 || range.second < 0 || static_cast<std::size_t>(range.first) >= displayed->size()
            || static_cast<std::size_t>(range.second) >= displayed->size()) {
            qCWarning(log_library) << "Rows to move lie outside the playlist; nothing is moved";
            return;
        }
    if (target < 0)
        return;
    AsynchronousLibrarianRunner::moveRangesInTrackCollection(
        list, std::move(moved), static_cast<unsigned long>(target));
}
