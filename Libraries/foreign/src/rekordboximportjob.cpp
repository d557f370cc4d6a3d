#include "foreign/rekordboximportjob.h"

#include "foreign/formats/filelocation.h"

#include "foreign/foreigncues.h"
#include "foreign/foreigntempo.h"
#include "foreign/foreignlogging.h"
#include "foreign/mirrorlock.h"
#include "foreign/refusedlist.h"

#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/metadatautilities.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"

#include "trackdata/metadata/metadata.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr int kTrackBatch = 128;
constexpr int kEntryBatch = 50;
constexpr int kRemovalGroup = 50;
constexpr int kLookupWindow = 10;
constexpr float kTracksShare = 0.95f;

// A name for a text column: an empty text is stored as absent.
void setText(librarian::MetaDataTextColumn& column, const QString& text)
{
    if (text.isEmpty()) {
        if (!column.isNull())
            column.setNull();
        return;
    }
    column.setValue(text.toStdString());
}

QString pathOf(const QString& volume, const QString& filePath)
{
    // Export paths begin with "/": the seam keeps both slashes.
    return volume + QLatin1Char('/') + filePath;
}

} // namespace

// The name tables read once, whole; a table the reader dropped for its size
// is looked up through the reader, ten rows at a time.
class RekordBoxImportJob::NameTables
{
public:
    explicit NameTables(PDBReader& reader)
        : m_reader(reader)
    {
        load<PDBAlbum>(
            m_albums, m_albumsLoaded, [&](auto& rows) { reader.readAlbums(rows, 0, reader.getNumAlbums()); });
        load<PDBArtist>(
            m_artists, m_artistsLoaded, [&](auto& rows) { reader.readArtists(rows, 0, reader.getNumArtists()); });
        load<PDBLabel>(
            m_labels, m_labelsLoaded, [&](auto& rows) { reader.readLabels(rows, 0, reader.getNumLabels()); });
        load<PDBGenre>(
            m_genres, m_genresLoaded, [&](auto& rows) { reader.readGenres(rows, 0, reader.getNumGenres()); });
    }

    QString album(std::uint32_t id)
    {
        return find<PDBAlbum>(m_albums, m_albumsLoaded, id, PDBReader::Albums,
            [this](auto& rows, int first, int count) { m_reader.readAlbums(rows, first, count); });
    }
    QString artist(std::uint32_t id)
    {
        return find<PDBArtist>(m_artists, m_artistsLoaded, id, PDBReader::Artists,
            [this](auto& rows, int first, int count) { m_reader.readArtists(rows, first, count); });
    }
    QString label(std::uint32_t id)
    {
        return find<PDBLabel>(m_labels, m_labelsLoaded, id, PDBReader::Labels,
            [this](auto& rows, int first, int count) { m_reader.readLabels(rows, first, count); });
    }
    QString genre(std::uint32_t id)
    {
        return find<PDBGenre>(m_genres, m_genresLoaded, id, PDBReader::Genres,
            [this](auto& rows, int first, int count) { m_reader.readGenres(rows, first, count); });
    }

private:
    using Names = std::unordered_map<std::uint32_t, QString>;

    template <typename Row, typename Read> static void load(Names& names, bool& loaded, Read read)
    {
        std::vector<Row> rows;
        read(rows);
        loaded = !rows.empty();
        names.reserve(rows.size());
        // The first row of an id wins.
        for (PDBNamed& row : rows)
            names.emplace(row.id, std::move(row.name));
    }

    template <typename Row, typename Read>
    QString find(const Names& names, bool loaded, std::uint32_t id, PDBReader::PDBTypes type, Read read)
    {
        if (loaded) {
            const auto found = names.find(id);
            return found == names.end() ? QString() : found->second;
        }
        const int count = m_reader.getNumItems(type);
        for (int first = 0; first < count; first += kLookupWindow) {
            std::vector<Row> rows;
            read(rows, first, kLookupWindow);
            for (const Row& row : rows)
                if (row.id == id)
                    return row.name;
        }
        return {};
    }

    PDBReader& m_reader;
    Names m_albums;
    Names m_artists;
    Names m_labels;
    Names m_genres;
    bool m_albumsLoaded = false;
    bool m_artistsLoaded = false;
    bool m_labelsLoaded = false;
    bool m_genresLoaded = false;
};

RekordBoxImportJob::RekordBoxImportJob(
    std::shared_ptr<librarian::Librarian> librarian, const QString& volumePath, StateMap* stateMap)
    : m_librarian(std::move(librarian))
    , m_volumePath(volumePath)
    , m_stateMap(stateMap)
{
    setStatus(Status_New);
}

RekordBoxImportJob::~RekordBoxImportJob() = default;

RekordBoxImportJob::Summary RekordBoxImportJob::summary() const
{
    Summary summary;
    summary.counter = m_readCounter.load();
    summary.imported = m_imported.load();
    summary.removed = m_removed.load();
    summary.playlists = m_playlists.load();
    summary.skipped = m_skipped.load();
    return summary;
}

bool RekordBoxImportJob::aborted(const ThreadWeaver::JobPointer& self)
{
    if (!shouldAbort(self).load())
        return false;
    setStatus(Status_Aborted);
    return true;
}

void RekordBoxImportJob::entering(Phase phase)
{
    if (m_abortIn == phase)
        requestAbort();
}

void RekordBoxImportJob::progress(const ThreadWeaver::JobPointer& self, float value)
{
    reportProgress(self, value);
}

void RekordBoxImportJob::message(const ThreadWeaver::JobPointer& self, const QString& text)
{
    reportProgressMessage(self, text);
}

void RekordBoxImportJob::nothingKept()
{
    // A run rolled back imported, placed and removed nothing, whatever it had counted.
    m_imported = 0;
    m_removed = 0;
    m_playlists = 0;
}

void RekordBoxImportJob::fail(const QString& text)
{
    qCCritical(log_vantor_database_rekordbox).noquote() << text;
    setError(QStringLiteral("Rekordbox export not imported"), text);
    setStatus(Status_Failed);
}

void RekordBoxImportJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    setStatus(Status_Running);
    const ScopedDriveUse drive(*this, self, m_volumePath.toStdString());
    progress(self, 0.0f);
    if (!m_librarian) {
        fail(QStringLiteral("Couldn't find librarian device for: %1").arg(m_volumePath));
        return;
    }
    const librarian::Librarian::ImportRunning importRunning(*m_librarian);
    process(self, *m_librarian);
}

void RekordBoxImportJob::process(const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian)
{
    PDBReader reader(m_volumePath, false);
    // The counter the controller stores: an export written again meanwhile is offered again.
    m_readCounter = reader.getReadCounter();
    const std::shared_ptr<librarian::Device> device = librarian.getDeviceByPath(m_volumePath.toStdString());
    if (!device) {
        fail(QStringLiteral("Couldn't find librarian device for: %1").arg(m_volumePath));
        return;
    }
    if (!reader.isValidDB()) {
        fail(QStringLiteral("The Rekordbox export on %1 is missing or not readable").arg(m_volumePath));
        return;
    }
    qCInfo(log_vantor_database_rekordbox) << "Importing rdbx from:" << m_volumePath;
    // A drive with only the export gets its own library, which the import fills.
    if (!device->getDatabase(librarian::NormalDatabase))
        static_cast<void>(librarian.createDatabasesForDevice(
            device, librarian::Librarian::kLibraryDirectory, true, true, librarian::DatabaseInterruptor()));
    const std::shared_ptr<librarian::Database> database = device->getDatabase(librarian::NormalDatabase);
    if (!database) {
        fail(QStringLiteral("Couldn't find database for: %1").arg(m_volumePath));
        return;
    }
    // One writer of the drive's library at a time (packing, the conversion).
    std::string why;
    const std::unique_ptr<librarian::LibraryWriterLock> lock
        = librarian::LibraryWriterLock::take(database->getPathToDatabase(), why);
    if (!lock) {
        fail(QStringLiteral("The Rekordbox export on %1 was not imported: %2")
                 .arg(m_volumePath, QString::fromStdString(why)));
        return;
    }
    // The drive's Serato mirror, which the moves and the reference rows of
    // the tracks imported write, has one writer at a time too.
    const std::shared_ptr<librarian::Database> mirror
        = librarian.getSeratoDatabaseForFilePath((m_volumePath + QStringLiteral("/x")).toStdString());
    std::unique_ptr<librarian::LibraryWriterLock> mirrorLock;
    if (mirror) {
        mirrorLock = foreign::lockMirror(mirror, why);
        if (!mirrorLock) {
            fail(QStringLiteral("The Rekordbox export on %1 was not imported: its Serato mirror %2")
                     .arg(m_volumePath, QString::fromStdString(why)));
            return;
        }
    }
    moveSeratoTracks(self, librarian, reader);
    if (status() == Status_Aborted)
        return;

    bool done = false;
    try {
        librarian::Database::Transaction transaction(database);
        // The mirror's reference rows of the tracks imported follow the
        // library's rows in a transaction of the mirror's own, committed
        // after the library's and rolled back with it: a sync of the mirror
        // per run, not per track.
        std::optional<librarian::Database::Transaction> references;
        if (mirror)
            references.emplace(mirror);
        message(self, QStringLiteral("Importing Tracks"));
        done = importTracks(self, reader, 0.0f, kTracksShare);
        if (done) {
            message(self, QStringLiteral("Importing Playlists"));
            done = importPlaylists(self, reader, kTracksShare, 1.0f - kTracksShare);
        }
        // A damaged export was not read whole: nothing of it is kept, and
        // above all no track it seems to lack is removed.
        if (done && reader.isDamaged()) {
            fail(QStringLiteral("The Rekordbox export on %1 is damaged (%2); nothing was imported or removed")
                     .arg(m_volumePath, reader.damage()));
            done = false;
        }
        if (done) {
            message(self, QStringLiteral("Removing old imports"));
            done = removeImportedTracks(self, reader, m_readCounter.load(), database);
        }
        if (done) {
            if (const librarian::EErrorCode code = transaction.commit(); code != librarian::Ok) {
                if (references)
                    static_cast<void>(references->rollback());
                nothingKept();
                fail(QStringLiteral("Failed to save the Rekordbox import of %1. Error code: %2")
                         .arg(m_volumePath)
                         .arg(static_cast<int>(code)));
                return;
            }
            // A reference row not refreshed is refreshed by the tracks' next change.
            if (references)
                if (const librarian::EErrorCode code = references->commit(); code != librarian::Ok)
                    qCWarning(log_vantor_database_rekordbox)
                        << "The Serato mirror's references to the imported tracks were not updated:" << code;
        } else {
            if (references)
                static_cast<void>(references->rollback());
            static_cast<void>(transaction.rollback());
            nothingKept();
        }
    } catch (const librarian::exception& error) {
        nothingKept();
        qCCritical(log_vantor_database_rekordbox).nospace()
            << "Exception during rekordbox import (" << error.code() << "): " << error.what();
        setError(QStringLiteral("Rekordbox export not imported"), QString::fromUtf8(error.what()));
        setStatus(Status_Failed);
        progress(self, 1.0f);
        return;
    } catch (const std::exception& error) {
        nothingKept();
        // Anything else (a damaged blob, memory) also ends the run rolled back.
        fail(QStringLiteral("The import of the Rekordbox export on %1 stopped: %2")
                 .arg(m_volumePath, QString::fromUtf8(error.what())));
        progress(self, 1.0f);
        return;
    }
    if (done) {
        progress(self, 1.0f);
        return;
    }
    // A phase that stopped without an abort failed: nothing was kept.
    if (status() != Status_Aborted && status() != Status_Failed)
        fail(QStringLiteral("The Rekordbox export on %1 was not imported; nothing was changed").arg(m_volumePath));
}

void RekordBoxImportJob::moveSeratoTracks(
    const ThreadWeaver::JobPointer& self, librarian::Librarian& librarian, PDBReader& reader)
{
    if (!librarian.getSeratoDatabaseForFilePath((m_volumePath + QStringLiteral("/x")).toStdString()))
        return;
    const std::int32_t total = reader.getNumTracks();
    for (std::int32_t offset = 0; offset < total; offset += kTrackBatch) {
        message(self, QStringLiteral("%1 tracks to look for in the Serato mirror").arg(total - offset));
        std::vector<PDBTrack> rows;
        reader.readTracks(rows, offset, kTrackBatch);
        std::vector<std::shared_ptr<librarian::Track>> batch;
        for (const PDBTrack& row : rows) {
            if (aborted(self))
                return;
            if (row.filePath.isEmpty() || !PDBReader::isConfinedPath(row.filePath))
                continue;
            const QString file = pathOf(m_volumePath, row.filePath);
            if (!foreign::refusalOfPath(file).isEmpty())
                continue;
            const std::string path = foreign::spellingOnDisk(file).toStdString();
            // Moved already: the mirror's row stands for the library's. A row
            // of the library beside a mirror row that still stands on its own
            // (a move killed between its files' commits) is completed: the
            // move points the mirror's row at the library's.
            std::shared_ptr<librarian::Track> serato = librarian.findTrackByPathInSeratoDatabase(path);
            if (serato && !serato->_isExternalTrack.getValue())
                batch.push_back(std::move(serato));
        }
        if (batch.empty())
            continue;
        // The batch's moves in one transaction of each library they write
        // (the drive's library, then the mirror): a sync of each file per
        // batch, not per track.
        std::vector<librarian::Track> moved;
        std::vector<librarian::EErrorCode> results;
        static_cast<void>(librarian.moveTracksFromDatabaseToLibrarianAndReturnMovedTracks(batch, moved, &results));
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (results[i] != librarian::Ok)
                qCWarning(log_vantor_database_rekordbox).noquote()
                    << "Skipping track because it could not be moved:"
                    << QString::fromStdString(batch[i]->getAbsoluteFilePath()) << " errorCode:" << results[i];
    }
}

bool RekordBoxImportJob::importTracks(const ThreadWeaver::JobPointer& self, PDBReader& reader, float start, float share)
{
    entering(Phase::Tracks);
    const std::int32_t total = reader.getNumTracks();
    qCInfo(log_vantor_database_rekordbox) << "Tracks:" << total;
    const std::int32_t counter = m_readCounter.load();
    NameTables names(reader);
    std::vector<PDBArtwork> artworks;
    if (m_withArtwork)
        reader.readArtwork(artworks, 0, reader.getNumArtwork());
    if (total < 1)
        return true;
    const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceByPath(m_volumePath.toStdString());
    const std::shared_ptr<librarian::Database> database
        = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
    if (!database)
        return false;

    std::int32_t processed = 0;
    // The paths of this run: a second row of one is passed over.
    std::unordered_set<std::string> seen;
    for (std::int32_t offset = 0; offset < total; offset += kTrackBatch) {
        std::vector<PDBTrack> rows;
        rows.reserve(kTrackBatch);
        reader.readTracks(rows, offset, kTrackBatch);
        std::vector<TrackAndPerformanceData> added;
        std::vector<long long> addedRowIds;
        for (const PDBTrack& row : rows) {
            if (aborted(self))
                return false;
            progress(self, start + static_cast<float>(processed) / static_cast<float>(total) * share);
            message(self, QStringLiteral("%1 tracks remaining").arg(total - processed));
            ++processed;
            if (row.filePath.isEmpty() || !PDBReader::isConfinedPath(row.filePath)) {
                qCWarning(log_vantor_database_rekordbox).noquote()
                    << "Skipping track whose path leaves the drive:" << row.filePath.left(256);
                ++m_skipped;
                continue;
            }
            // The name as the drive's file system spells it: two names that
            // differ only in their Unicode form are two files.
            if (const QString refusal = foreign::refusalOfPath(pathOf(m_volumePath, row.filePath));
                !refusal.isEmpty()) {
                qCWarning(log_vantor_database_rekordbox).noquote() << "Skipping track whose path" << refusal.left(512);
                ++m_skipped;
                continue;
            }
            const QString path = foreign::spellingOnDisk(pathOf(m_volumePath, row.filePath));
            qCDebug(log_vantor_database_rekordbox).noquote() << "Track:" << path;

            TrackAndPerformanceData pair;
            const std::string exact = path.toStdString();
            if (!seen.insert(exact).second) {
                qCWarning(log_vantor_database_rekordbox).noquote()
                    << "Skipping a second row of the path:" << row.filePath.left(256);
                ++m_skipped;
                continue;
            }
            bool isNew = false;
            bool withoutPerformanceData = false;
            if (std::shared_ptr<librarian::Track> track = m_librarian->findTrackByPathInDatabase(exact, database)) {
                // One found under another spelling of the name (one that
                // names no file) takes the file's.
                if (track->getAbsoluteFilePath() != exact) {
                    track->_path.setValue(exact);
                    track->_filename.setValue(QFileInfo(path).fileName().toStdString());
                }
                std::shared_ptr<librarian::PerformanceData> performanceData
                    = m_librarian->getPerformanceDataByUniversalId(track->getUniversalId());
                if (!performanceData) {
                    // A row whose performance data never landed (a move killed
                    // between the library's two files): it gets its own now.
                    qCWarning(log_vantor_database_rekordbox).noquote()
                        << "A track without performance data gets new ones:" << path;
                    performanceData = std::make_shared<librarian::PerformanceData>();
                    performanceData->setId(track->_id.getValue());
                    withoutPerformanceData = true;
                }
                pair = { std::move(track), std::move(performanceData) };
            } else {
                pair = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
                isNew = true;
            }
            librarian::Track& track = *pair.first;
            if (!isNew && !track._pdbImportKey.isNull() && track._pdbImportKey.getValue() != 0)
                ++m_keptFromEarlier;
            track._pdbImportKey.setValue(row.filePath.startsWith(QLatin1String("/Contents/")) ? counter : 0);
            setText(track._album, names.album(row.albumId));
            setText(track._artist, names.artist(row.artistId));
            setText(track._composer, names.artist(row.composerId));
            setText(track._label, names.label(row.labelId));
            setText(track._genre, names.genre(row.genreId));
            // An export's tempo of 0 is a track never analysed: it has none.
            if (const auto tempo = foreign::usableTempo(static_cast<double>(row.tempo / 100))) {
                track._bpm.setValue(static_cast<int>(*tempo));
                track._bpmAnalyzed.setValue(*tempo);
            }
            track._year.setValue(row.year);
            // The export's length in seconds; none (0) keeps what the library knows.
            if (row.duration > 0)
                track.setLength(row.duration);
            track._rating.setValue(row.rating <= 0 ? 0 : std::min(100, row.rating * 20));
            track._rating.setHasChanged(true);
            setText(track._comment, row.comment);
            setText(track._title, row.title);
            if (const QFileInfo file(path); file.isFile())
                track._fileBytes.setValue(file.size());
            if (m_withArtwork)
                static_cast<void>(importArtwork(row, pair.first, artworks, reader));
            static_cast<void>(importCues(reader, row, pair));

            if (isNew) {
                added.push_back(std::move(pair));
                addedRowIds.push_back(row.id);
                continue;
            }
            const std::shared_ptr<librarian::DatabaseConnectionInterface> performance
                = database->getDatabaseConnectionPerformanceData();
            if (performance) {
                librarian::EErrorCode code
                    = m_failIn == Phase::Tracks ? librarian::GenericFailure : track.updateWithAlbumartCheck(true);
                if (code != librarian::Ok) {
                    qCWarning(log_vantor_database_rekordbox).noquote()
                        << "Failed to update track with albumart check for:" << path << "Error code: " << code;
                    return false;
                }
                // The record may be the one a deck has held since before the
                // run: only what the import changed goes over the row.
                code = withoutPerformanceData ? pair.second->save(*performance)
                                              : pair.second->saveChangedColumns(*performance);
                if (code != librarian::Ok) {
                    qCWarning(log_vantor_database_rekordbox).noquote()
                        << "Failed to update performance data for:" << path << "Error code: " << code;
                    return false;
                }
            }
            m_importedTrackIds[row.id] = track._id.getValue();
            ++m_imported;
        }
        if (added.empty())
            continue;
        const librarian::EErrorCode code = m_failIn == Phase::Tracks
            ? librarian::GenericFailure
            : m_librarian->addTracksWithPerformanceData(
                added, librarian::NormalDatabase, librarian::DatabaseInterruptor());
        if (code != librarian::Ok) {
            qCWarning(log_vantor_database_rekordbox) << "Failed to add imported tracks Error code: " << code;
            return false;
        }
        for (std::size_t i = 0; i < added.size(); ++i)
            if (!added[i].first->_id.isNull())
                m_importedTrackIds[addedRowIds[i]] = added[i].first->_id.getValue();
        m_imported += added.size();
    }
    if (m_unreadCues > 1)
        qCWarning(log_vantor_database_rekordbox) << "The cue points of" << m_unreadCues << "tracks could not be read";
    return true;
}

bool RekordBoxImportJob::importPlaylists(
    const ThreadWeaver::JobPointer& self, PDBReader& reader, float start, float share)
{
    const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceByPath(m_volumePath.toStdString());
    if (!device) {
        fail(QStringLiteral("Couldn't find librarian device for: %1").arg(m_volumePath));
        return false;
    }
    const std::shared_ptr<librarian::Database> database = device->getDatabase(librarian::NormalDatabase);
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return true;

    entering(Phase::Playlists);
    std::vector<PDBPlaylist> rows;
    const std::int32_t n = reader.getNumPlaylists();
    qCInfo(log_vantor_database_rekordbox) << "Playlists:" << n;
    reader.readPlaylists(rows, 0, PDBReader::kToTheEnd);
    std::sort(
        rows.begin(), rows.end(), [](const PDBPlaylist& a, const PDBPlaylist& b) { return a.sortOrder < b.sortOrder; });

    // The rows placed so far: their lists (the parents of later rows).
    std::map<std::uint32_t, std::shared_ptr<librarian::List>> handled;
    // The rows the list rules refused (and those inside them): passed over, counted.
    std::set<std::uint32_t> refused;
    std::vector<PDBPlaylist> pending = std::move(rows);
    bool lastPass = false;
    while (!pending.empty()) {
        std::vector<PDBPlaylist> pass = std::move(pending);
        pending.clear();
        const std::size_t before = handled.size();
        for (const PDBPlaylist& row : pass) {
            std::vector<std::string> path;
            if (row.parentId != 0) {
                if (refused.count(row.parentId) > 0) {
                    refused.insert(row.id);
                    handled[row.id] = nullptr;
                    ++m_skipped;
                    continue;
                }
                const auto parent = handled.find(row.parentId);
                if (parent == handled.end() && !lastPass) {
                    pending.push_back(row);
                    continue;
                }
                if (parent == handled.end() || !parent->second) {
                    qCWarning(log_vantor_database_rekordbox)
                        << "Failed to find Librarian playlist for rekord box playlist id " << row.parentId;
                } else {
                    try {
                        path = parent->second->getListPath();
                    } catch (const librarian::exception&) {
                        path.clear();
                    }
                }
            }
            path.push_back(librarian::List::replacePathSeperator(row.name.toStdString()));
            if (aborted(self))
                return false;
            std::shared_ptr<librarian::List> list;
            for (const std::shared_ptr<librarian::List>& existing :
                m_librarian->getLists(librarian::Playlist, device, librarian::NormalDatabase)) {
                if (existing && existing->isFolder() == row.isFolder && existing->getListPath() == path) {
                    list = existing;
                    break;
                }
            }
            if (list) {
                if (const librarian::EErrorCode code
                    = librarian::ListTrackList::removeAllEntriesOfList(*connection, list->getId(), list->getType());
                    code != librarian::Ok)
                    qCWarning(log_vantor_database_rekordbox)
                        << "Failed to remove all entries from playlist. Error code: " << code;
            } else {
                list = std::make_shared<librarian::List>();
                if (const librarian::EErrorCode code = row.isFolder
                        ? m_librarian->createList(librarian::Playlist, database, path, true, *list, false)
                        : m_librarian->createListForTracks(librarian::Playlist, database, path, *list, false);
                    code != librarian::Ok) {
                    if (const QString reason = foreign::refusedListReason(code); !reason.isEmpty()) {
                        qCWarning(log_vantor_database_rekordbox).noquote() << foreign::passingOverRefusedList(
                            row.isFolder ? QStringLiteral("folder") : QStringLiteral("playlist"), row.name, reason);
                        refused.insert(row.id);
                        handled[row.id] = nullptr;
                        ++m_skipped;
                        continue;
                    }
                    qCWarning(log_vantor_database_rekordbox).noquote()
                        << "Failed to create playlist with title: " << QString::fromStdString(path.back())
                        << ". Error code: " << code;
                }
            }
            handled[row.id] = std::move(list);
            ++m_playlists;
        }
        // A pass that places nothing: the rest (a parent that never comes,
        // or a circle) goes to the top level in one last pass.
        if (!pending.empty() && handled.size() == before)
            lastPass = true;
    }
    if (m_failIn == Phase::Playlists)
        return false;

    const std::int32_t m = reader.getNumPlaylistItems();
    qCInfo(log_vantor_database_rekordbox) << "Number of playlists items:" << m;
    for (std::int32_t offset = 0; offset < m; offset += kEntryBatch) {
        progress(self, start + static_cast<float>(offset) / static_cast<float>(m) * share);
        message(self, QStringLiteral("%1 playlist items remaining").arg(m - offset));
        std::vector<PDBPlaylistItem> items;
        reader.readPlaylistItems(items, offset, kEntryBatch);
        std::vector<std::shared_ptr<librarian::ListTrackList>> entries;
        for (const PDBPlaylistItem& item : items) {
            auto entry = std::make_shared<librarian::ListTrackList>();
            entry->_trackNumber.setValue(static_cast<int>(item.entryIndex));
            if (aborted(self))
                return false;
            const auto list = handled.find(item.playlistId);
            if (list == handled.end() || !list->second || list->second->getId() == librarian::Librarian::kInvalidListId)
                continue;
            entry->_listId.setValue(list->second->getId());
            entry->_listType.setValue(static_cast<int>(librarian::Playlist));
            const auto track = m_importedTrackIds.find(item.trackId);
            if (track == m_importedTrackIds.end()) {
                qCCritical(log_vantor_database_rekordbox) << item.trackId << "not found!";
                continue;
            }
            entry->_trackId.setValue(track->second);
            entry->_trackIdInOriginDatabase.setValue(track->second);
            entry->_databaseUuid.setValue(connection->getUuid());
            entry->setUniversalId(*database);
            entries.push_back(std::move(entry));
        }
        if (entries.empty())
            continue;
        if (const librarian::EErrorCode code = librarian::List::addTracksToLists(*connection, entries);
            code != librarian::Ok)
            qCCritical(log_vantor_database_rekordbox) << "Failed inserting playlist items: " << code;
    }
    const auto key = librarian::Database::Transaction::keyOf(*connection);
    for (const auto& [id, list] : handled)
        if (list && list->getId() != librarian::Librarian::kInvalidListId)
            m_librarian->notifyListChangeObserversTrackNumberChanged(
                database->convertIdToUniqueListId(list->getId(), librarian::Playlist), key, false);
    return true;
}

bool RekordBoxImportJob::removeImportedTracks(const ThreadWeaver::JobPointer& self, PDBReader& reader,
    std::int32_t counter, const std::shared_ptr<librarian::Database>& database)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> metaData
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> performanceData
        = database ? database->getDatabaseConnectionPerformanceData() : nullptr;
    if (!metaData || !performanceData)
        return true;
    entering(Phase::Removal);
    progress(self, -1.0f);
    message(self, QStringLiteral("Searching for removed Tracks ..."));
    std::vector<std::vector<long long>> groups;
    librarian::EErrorCode error = librarian::Ok;
    {
        std::shared_ptr<librarian::StatementInterface> statement;
        std::unique_lock<librarian::StatementInterface> lock;
        const librarian::EErrorCode prepared = librarian::Track::createStatementToFindAllTracksImportedFromRekordbox(
            *metaData, counter, statement, lock);
        if (prepared != librarian::Ok) {
            qCWarning(log_vantor_database_rekordbox)
                << "Failed creating statement (createStatementToFindAllTracksImported):" << prepared;
            return false;
        }
        for (;;) {
            const librarian::EErrorCode step = statement->executeForNextResult();
            if (step == librarian::NoMoreRows)
                break;
            long long id = 0;
            if (step != librarian::Ok) {
                error = step;
                break;
            }
            if (const librarian::EErrorCode read = statement->getResult(0, id); read != librarian::Ok) {
                error = read;
                break;
            }
            if (groups.empty() || groups.back().size() >= static_cast<std::size_t>(kRemovalGroup))
                groups.emplace_back();
            groups.back().push_back(id);
            if (aborted(self))
                return false;
        }
        statement->reset();
    }
    if (m_failIn == Phase::Removal)
        error = librarian::GenericFailure;
    std::size_t lost = 0;
    for (const std::vector<long long>& group : groups)
        lost += group.size();
    const std::size_t earlier = lost + m_keptFromEarlier;
    if (error == librarian::Ok && lost > 0) {
        const std::int64_t own = reader.rowsOfOwnPages(PDBReader::Tracks);
        const std::int32_t chained = reader.getNumTracks();
        if (own != chained) {
            fail(QStringLiteral("The Rekordbox export on %1 is damaged (its track chain gives %2 of the %3 rows its "
                                "pages hold, and %4 of %5 imported tracks would go); nothing was imported or removed")
                     .arg(m_volumePath)
                     .arg(chained)
                     .arg(own)
                     .arg(lost)
                     .arg(earlier));
            return false;
        }
    }
    if (!groups.empty() || error != librarian::Ok) {
        message(self, QStringLiteral("Removing Tracks ..."));
        for (const std::vector<long long>& group : groups) {
            const std::vector<long long> universalIds = database->convertIdsToUniversalIds(group);
            if (database->removeTracks(universalIds))
                m_removed += group.size();
            if (aborted(self))
                return false;
        }
    }
    if (error != librarian::Ok) {
        qCWarning(log_vantor_database_rekordbox) << "Error while removeImportedTracks:" << error;
        return false;
    }
    return true;
}

bool RekordBoxImportJob::importCues(PDBReader& reader, const PDBTrack& pdbTrack, const TrackAndPerformanceData& track)
{
    std::vector<PDBCue> cues;
    // A track the export holds no analysis of has no cues to read.
    if (pdbTrack.analyzePath.isEmpty())
        return false;
    if (!PDBReader::isConfinedPath(pdbTrack.analyzePath) || !reader.getCuePoints(cues, pdbTrack.analyzePath)) {
        // The first one named; the rest counted once at the end.
        if (m_unreadCues++ == 0)
            qCWarning(log_vantor_database_rekordbox).noquote()
                << "Failed to read cue points for track:" << pdbTrack.filePath.left(256);
        return false;
    }
    double rate = 0.0;
    if (pdbTrack.sampleRate >= 4000 && pdbTrack.sampleRate <= 9'999'999) {
        rate = pdbTrack.sampleRate;
    } else {
        MetaData metaData;
        double read = 44100.0;
        if (MetaDataUtilities::getMetaDataForTrack(
                track.first->getAbsoluteFilePath(), m_librarian->getFileFactory(), metaData, ~0u)) {
            bool ok = false;
            read = metaData.text(MetaData::SampleRate).toDouble(&ok);
            if (ok && read > 4000 && read < 9'999'999)
                rate = read;
        }
        if (rate == 0.0) {
            qCWarning(log_vantor_database_rekordbox).noquote()
                << "Sample rate" << read << "invalid for:" << pdbTrack.filePath.left(256);
            return false;
        }
    }

    // Memory cues and loops first in time order, then the hot cues by number.
    std::sort(cues.begin(), cues.end(), [](const PDBCue& a, const PDBCue& b) {
        if (a.isMemory && b.isMemory)
            return a.position != b.position ? a.position < b.position : a.loopEnd < b.loopEnd;
        return static_cast<std::uint32_t>(a.hotCue) < static_cast<std::uint32_t>(b.hotCue);
    });
    const double perMillisecond = rate / 1000.0;
    foreign::CuesAndLoops filled;
    int loopSlot = 0;
    for (const PDBCue& cue : cues) {
        if (!cue.isMemory) {
            const int slot = cue.hotCue - 1;
            if (slot < 0 || slot >= foreign::kCueSlots)
                continue;
            filled.setQuickCue(slot, cue.position * perMillisecond,
                cue.comment.isEmpty() ? QStringLiteral("Cue %1").arg(cue.hotCue) : cue.comment,
                mapColor(m_stateMap, slot, cue.color));
        } else if (cue.isLoop) {
            if (loopSlot >= foreign::kLoopSlots) {
                qCWarning(log_vantor_database_rekordbox).nospace() << "Skipping loop: " << loopSlot << " because only "
                                                                   << foreign::kLoopSlots << " loops are supported";
                continue;
            }
            if (!filled.setLoop(loopSlot, cue.position * perMillisecond, cue.loopEnd * perMillisecond,
                    cue.comment.isEmpty() ? QStringLiteral("Loop %1").arg(loopSlot + 1) : cue.comment,
                    mapColor(m_stateMap, loopSlot, cue.color))) {
                qCWarning(log_vantor_database_rekordbox).nospace()
                    << "Skipping loop at " << cue.position << " ms: its end " << cue.loopEnd
                    << " ms is not after its start";
                continue;
            }
            ++loopSlot;
        }
    }
    filled.storeInto(*track.second);
    track.second->_hasRekordboxValues.setValue(true);
    return true;
}

bool RekordBoxImportJob::importArtwork(const PDBTrack& pdbTrack, const std::shared_ptr<librarian::Track>& track,
    const std::vector<PDBArtwork>& artworks, PDBReader& reader)
{
    QString path;
    if (!artworks.empty()) {
        const auto found = std::find_if(artworks.begin(), artworks.end(),
            [&pdbTrack](const PDBArtwork& artwork) { return artwork.id == pdbTrack.artworkId; });
        if (found != artworks.end())
            path = found->path;
    } else {
        const int count = reader.getNumArtwork();
        for (int offset = 0; offset < count && path.isEmpty(); offset += kLookupWindow) {
            std::vector<PDBArtwork> rows;
            reader.readArtwork(rows, offset, kLookupWindow);
            for (const PDBArtwork& row : rows)
                if (row.id == pdbTrack.artworkId) {
                    path = row.path;
                    break;
                }
        }
    }
    if (path.isEmpty())
        return true;
    if (!PDBReader::isConfinedPath(path)) {
        qCWarning(log_vantor_database_rekordbox).noquote()
            << "Skipping artwork whose path leaves the drive:" << path.left(256);
        return true;
    }
    QFile file(m_volumePath + path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > m_maxArtworkBytes) {
        qCWarning(log_vantor_database_rekordbox).noquote()
            << "Skipping artwork larger than" << m_maxArtworkBytes << "bytes:" << path.left(256);
        return true;
    }
    const QByteArray bytes = file.read(m_maxArtworkBytes);
    if (bytes.isEmpty())
        return false;
    librarian::Bytes data(bytes.begin(), bytes.end());
    if (!DatabaseUtilities::scaleImageToStandardSize(data))
        return true;
    const std::string hash = librarian::Track::calculateHashForAlbumArt(data);
    track->setAlbumArtHash(hash);
    track->setAlbumArt(data);
    long long id = -1;
    const librarian::EErrorCode code
        = m_librarian->findAlbumArtIdForHashValueInDatabase(track->getDatabase().lock(), hash, id);
    if (code != librarian::Ok && code != librarian::NoMoreRows)
        qCWarning(log_vantor_database_rekordbox) << "Failure while finding album art id hash. Error code" << code;
    track->_idAlbumArt.setValue(id);
    return true;
}
