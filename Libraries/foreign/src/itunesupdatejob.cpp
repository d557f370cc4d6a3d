#include "foreign/itunesupdatejob.h"

#include "foreign/foreigntempo.h"

#include "foreign/formats/filelocation.h"
#include "foreign/formats/ituneslibraryreader.h"
#include "foreign/foundfilename.h"
#include "foreign/mirrorlock.h"
#include "foreign/mirrortracks.h"
#include "foreign/refusedlist.h"
#include "foreign/storedchanges.h"

#include "libjobs/libraryjobconventions.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/trackfilereader.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"

#include "foreign/foreignlogging.h"
#include "foreign/supportedfiletypes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace
{

constexpr int kAlbumArtMode = UpdateTracksMetadataJob::kFastUpdate | UpdateTracksMetadataJob::kLeaveAlbumArt
    | UpdateTracksMetadataJob::kWriteNoPerformanceData;

// Counts the entries; reads and checks the whole file on the way.
class EntryCounter : public foreign::itunes::LibraryVisitor
{
public:
    explicit EntryCounter(const std::atomic<bool>& abort)
        : m_abort(abort)
    {
    }
    bool shouldStop() const override { return m_abort.load(); }
    void track(foreign::itunes::TrackEntry&&) override { ++tracks; }
    void playlist(foreign::itunes::PlaylistEntry&&) override { ++playlists; }

    int tracks = 0;
    int playlists = 0;

private:
    const std::atomic<bool>& m_abort;
};

// A track found again takes what the entry gives (the file's other facts,
// its analysis and what the entry leaves out stay as stored); an analysed
// track keeps its length.
void takeEntry(librarian::Librarian& librarian, const foreign::itunes::TrackEntry& entry, librarian::Track& track)
{
    const auto takeText = [](librarian::MetaDataTextColumn& column, const std::optional<QString>& text) {
        if (text && column.getValue() != text->toStdString())
            column.setValue(text->toStdString());
    };
    const auto takeNumber = [](auto& column, const auto& value) {
        if (value && (column.isNull() || column.getValue() != *value))
            column.setValue(*value);
    };
    takeText(track._title, entry.name);
    takeText(track._artist, entry.artist);
    takeText(track._album, entry.album);
    takeText(track._genre, entry.genre);
    if (const std::optional<int> length
        = entry.totalTimeMilliseconds ? foreign::usableLength(*entry.totalTimeMilliseconds / 1000) : std::nullopt;
        length && !track._isAnalyzed.getValue()) {
        if (track._length.isNull() || track._length.getValue() != *length)
            DatabaseUtilities::setTrackLengthIfNotAnalyzed(track, librarian, *length, true);
    }
    takeNumber(track._playOrder, entry.trackNumber);
    takeNumber(track._year, entry.year);
    takeNumber(track._rating, entry.rating);
    takeNumber(track._dateImported, entry.dateAdded);
}

} // namespace

namespace
{

void setText(librarian::MetaDataTextColumn& column, const std::optional<QString>& text)
{
    if (text)
        column.setValue(text->toStdString());
}

} // namespace

// The second pass: each entry goes into the mirror as it is read.
class ITunesUpdateJob::Importer : public foreign::itunes::LibraryVisitor
{
public:
    Importer(ITunesUpdateJob& job, librarian::Librarian& librarian)
        : m_job(job)
        , m_librarian(librarian)
    {
    }

    bool shouldStop() const override { return m_job.aborted() || m_job.status() != Status_Running; }
    void tracksBegin() override { inTracks = true; }
    void track(foreign::itunes::TrackEntry&& entry) override
    {
        m_job.importTrack(m_librarian, std::move(entry));
        ++m_tracksDone;
        if (m_job.isReportDue(m_tracksDone, m_job.m_trackEstimate))
            m_job.report(static_cast<float>(m_tracksDone),
                QStringLiteral("%1 tracks remaining").arg(m_job.m_trackEstimate - m_tracksDone));
    }
    void tracksEnd() override
    {
        endTracks();
        tracksRead = true;
    }
    // The tracks read so far are stored, also when the read stopped early.
    void endTracks()
    {
        if (!inTracks)
            return;
        inTracks = false;
        m_job.report(-1.0f, QStringLiteral("Importing Playlists"));
        m_job.storeTracks(m_librarian);
    }
    // The old playlists go once the new ones come, in the run's transaction.
    void playlistsBegin() override
    {
        if (m_job.aborted() || m_job.status() != Status_Running)
            return;
        playlistsWritten = true;
        static_cast<void>(m_job.removeAllPlaylists(m_librarian));
    }
    void playlist(foreign::itunes::PlaylistEntry&& entry) override
    {
        m_job.importPlaylist(m_librarian, entry);
        ++m_playlistsDone;
        if (m_job.isReportDue(m_playlistsDone, m_job.m_playlistEstimate))
            m_job.report(static_cast<float>(m_job.m_trackEstimate + m_playlistsDone),
                QStringLiteral("%1 playlists remaining").arg(m_job.m_playlistEstimate - m_playlistsDone));
    }
    void warning(const QString& text) override { qCWarning(log_vantor_database).noquote() << text; }

    bool inTracks = false;
    // A track list was read to its end: what it no longer names can go.
    bool tracksRead = false;
    // The run's transaction holds changes of the playlists.
    bool playlistsWritten = false;

private:
    ITunesUpdateJob& m_job;
    librarian::Librarian& m_librarian;
    int m_tracksDone = 0;
    int m_playlistsDone = 0;
};

ITunesUpdateJob::ITunesUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& path,
    ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes)
    : m_librarian(librarian)
    , m_path(path)
    , m_stateMap(std::move(stateMap))
    , m_supportedFileTypes(std::move(supportedFileTypes))
{
    setStatus(Status_New);
}

ITunesUpdateJob::~ITunesUpdateJob() = default;

void ITunesUpdateJob::requestAbort()
{
    Job::requestAbort();
    m_albumArt.requestAbort();
}

bool ITunesUpdateJob::aborted() const
{
    return shouldAbort(m_self).load();
}

ITunesUpdateJob::Summary ITunesUpdateJob::summary() const
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    return m_summary;
}

void ITunesUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    setStatus(Status_Running);
    // Released (the drive, then the import flag) on every way out.
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    std::optional<librarian::Librarian::ImportRunning> importRunning;
    if (librarian)
        importRunning.emplace(*librarian);
    {
        const ScopedDriveUse drive(*this, self, m_path.toStdString());
        try {
            if (librarian)
                process(*librarian);
            else
                fail(QStringLiteral("The iTunes library %1 was not imported: the library has closed").arg(m_path));
        } catch (const std::exception& error) {
            qCCritical(log_vantor_database)
                << "The import of the iTunes library" << m_path << "stopped:" << error.what();
            setError(QStringLiteral("iTunes library not imported"), QString::fromUtf8(error.what()));
            setStatus(Status_Failed);
        }
    }
    m_self.reset();
}

void ITunesUpdateJob::process(librarian::Librarian& librarian)
{
    m_trackIds.clear();
    m_seenPaths.clear();
    m_pendingByPath.clear();
    m_addedByPath.clear();
    m_foundIds.clear();
    m_found.clear();
    m_albumArt.clear();
    m_prior.clear();
    m_stored.clear();
    m_trackEstimate = 0;
    m_playlistEstimate = 0;
    // A FIFO or a device would hold the reads open-ended and past the size bound.
    if (!QFileInfo(m_path).isFile()) {
        fail(QStringLiteral("The iTunes library %1 is not a regular file").arg(m_path));
        return;
    }
    if (!countEntries())
        return;
    // One import into the mirror at a time, also across processes.
    std::string why;
    const std::unique_ptr<librarian::LibraryWriterLock> lock = foreign::lockMirror(librarian.getITunesDatabase(), why);
    if (!lock) {
        fail(QStringLiteral("The iTunes library %1 was not imported: %2").arg(m_path, QString::fromStdString(why)));
        return;
    }
    if (!loadMirror(librarian)) {
        fail(QStringLiteral("The iTunes library %1 was not imported: its mirror's tracks could not be read")
                 .arg(m_path));
        return;
    }

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("The iTunes library %1 cannot be opened: %2").arg(m_path, file.errorString()));
        return;
    }
    const bool kept = importAll(librarian, file);
    m_pendingTracks.clear();
    m_newTrackIds.clear();
    m_pendingByPath.clear();
    m_addedByPath.clear();
    m_found.clear();
    m_pathToId = {};
    if (!kept) {
        // Nothing of the run stays: neither do its changes in memory nor its counts.
        m_prior.restore();
        m_stored.clear();
        m_albumArt.clear();
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary = Summary();
        return;
    }
    m_prior.clear();
    // The rows and decks showing the tracks found again show what was stored.
    m_stored.announce(librarian);
    // Only a whole run reads the tags of what it touched.
    if (status() == Status_Running)
        updateAlbumArt();
}

bool ITunesUpdateJob::importAll(librarian::Librarian& librarian, QFile& file)
{
    const std::shared_ptr<librarian::Database> mirror = librarian.getITunesDatabase();
    if (!mirror) {
        fail(QStringLiteral("The iTunes library %1 was not imported: the mirror is not open").arg(m_path));
        return false;
    }
    // The tracks, the playlists and the removal of the vanished tracks go in
    // one transaction: a failed or killed run, or one whose write the mirror
    // refuses, keeps the mirror as it was. An abort keeps the tracks stored
    // before it while no playlist was written yet, else nothing.
    try {
        librarian::Database::Transaction transaction(mirror);
        Importer importer(*this, librarian);
        foreign::itunes::LibraryReader reader;
        const foreign::itunes::LibraryReader::Result result = reader.read(file, importer);
        importer.endTracks();
        if (result == foreign::itunes::LibraryReader::Result::Failed && status() == Status_Running)
            fail(QStringLiteral("The iTunes library %1 is not readable: %2").arg(m_path, reader.error()));
        // Once every track list of the file was read (a file may hold more than
        // one), and only then, the tracks none of them names are removed.
        if (result == foreign::itunes::LibraryReader::Result::Done && importer.tracksRead && !aborted()
            && status() == Status_Running)
            removeVanishedTracks(librarian);
        if (aborted() && status() == Status_Running)
            setStatus(Status_Aborted);
        if (status() == Status_Failed || (status() == Status_Aborted && importer.playlistsWritten))
            return false;
        if (const librarian::EErrorCode code = transaction.commit(); code != librarian::Ok) {
            fail(QStringLiteral("The iTunes library %1 was not imported: the mirror refused to keep it (error %2)")
                     .arg(m_path)
                     .arg(static_cast<int>(code)));
            return false;
        }
    } catch (const std::exception& error) {
        // A library's refusal, or anything else that stops the run half way.
        fail(QStringLiteral("The iTunes library %1 was not imported: %2").arg(m_path, QString::fromUtf8(error.what())));
        return false;
    }
    return true;
}

bool ITunesUpdateJob::countEntries()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("The iTunes library %1 cannot be opened: %2").arg(m_path, file.errorString()));
        return false;
    }
    EntryCounter counter(shouldAbort(m_self));
    foreign::itunes::LibraryReader reader;
    switch (reader.read(file, counter)) {
    case foreign::itunes::LibraryReader::Result::Done:
        m_trackEstimate = counter.tracks;
        m_playlistEstimate = counter.playlists;
        return true;
    case foreign::itunes::LibraryReader::Result::Stopped:
        setStatus(Status_Aborted);
        return false;
    case foreign::itunes::LibraryReader::Result::Failed:
        break;
    }
    fail(QStringLiteral("The iTunes library %1 is not readable: %2").arg(m_path, reader.error()));
    return false;
}

bool ITunesUpdateJob::loadMirror(librarian::Librarian& librarian)
{
    m_pathToId = {};
    if (!foreign::readMirrorTracks(librarian.getAllTracksOfITunesDatabase(librarian::TrackOrdering()),
            librarian.getITunesDatabase().get(), m_existingIds, m_pathToId))
        return false;
    m_seenIds.reserve(m_existingIds.size());
    return true;
}

void ITunesUpdateJob::importTrack(librarian::Librarian& librarian, foreign::itunes::TrackEntry&& entry)
{
    auto parsed = std::make_shared<librarian::Track>();
    setText(parsed->_title, entry.name);
    setText(parsed->_artist, entry.artist);
    setText(parsed->_album, entry.album);
    setText(parsed->_genre, entry.genre);
    if (const std::optional<int> length
        = entry.totalTimeMilliseconds ? foreign::usableLength(*entry.totalTimeMilliseconds / 1000) : std::nullopt)
        DatabaseUtilities::setTrackLengthIfNotAnalyzed(*parsed, librarian, *length, false);
    if (entry.trackNumber)
        parsed->_playOrder.setValue(*entry.trackNumber);
    if (entry.year)
        parsed->_year.setValue(*entry.year);
    if (entry.rating)
        parsed->_rating.setValue(*entry.rating);
    if (entry.dateAdded)
        parsed->_dateImported.setValue(*entry.dateAdded);

    // A track without a file of a supported type is passed over, counted.
    const auto skip = [this] {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.skippedTracks;
    };
    if (entry.location.isEmpty())
        return skip();
    // The path as the file system spells it; another Unicode form only where that one is missing.
    const QFileInfo info(foreign::spellingOnDisk(entry.location));
    if (!info.isFile() || !foreign::isOfSupportedType(m_supportedFileTypes, info.fileName()))
        return skip();
    const std::string absolute = info.absoluteFilePath().toStdString();
    // A file named again is one track: the later entries' data is passed over, counted.
    if (!m_seenPaths.insert(absolute).second)
        skip();

    parsed->_path.setValue(absolute);
    parsed->_filename.setValue(info.fileName().toStdString());
    if (const auto mirrored = foreign::storedUnderASpelling(m_pathToId, absolute); mirrored != m_pathToId.end()) {
        const long long id = mirrored->second;
        m_trackIds[entry.trackId] = id;
        // Stored once, with the first entry's data.
        if (!m_foundIds.insert(id).second)
            return;
        m_seenIds.push_back(id);
        m_found.push_back({ id, absolute, std::move(entry) });
        if (m_found.size() >= kFoundBatch)
            static_cast<void>(storeFoundTracks(librarian));
        return;
    }
    // Named again, before or after its new track was added: that track.
    if (const auto made = m_pendingByPath.find(absolute); made != m_pendingByPath.end()) {
        m_newTrackIds.emplace_back(entry.trackId, made->second);
        return;
    }
    if (const auto added = m_addedByPath.find(absolute); added != m_addedByPath.end()) {
        m_trackIds[entry.trackId] = added->second;
        return;
    }
    parsed->_dateCreated.setValue(TrackFileReader::dateCreated(absolute));
    m_pendingTracks.emplace_back(parsed, std::make_shared<librarian::PerformanceData>());
    m_newTrackIds.emplace_back(entry.trackId, parsed);
    m_pendingByPath.emplace(absolute, std::move(parsed));
    if (m_pendingTracks.size() >= kNewBatch && status() == Status_Running)
        static_cast<void>(addPendingTracks(librarian));
}

void ITunesUpdateJob::storeTracks(librarian::Librarian& librarian)
{
    // The tracks found again and the new ones go into the run's transaction;
    // a run failed on the way (a refused new name) stores none of them.
    if (const std::shared_ptr<librarian::Database> mirror = librarian.getITunesDatabase();
        mirror && status() != Status_Failed)
        static_cast<void>(storeFoundTracks(librarian) && addPendingTracks(librarian));
    m_found.clear();
}

bool ITunesUpdateJob::storeFoundTracks(librarian::Librarian& librarian)
{
    const std::shared_ptr<librarian::Database> mirror = librarian.getITunesDatabase();
    if (m_found.empty() || !mirror || status() == Status_Failed) {
        m_found.clear();
        return status() != Status_Failed;
    }
    // The batch's records, read in one go: the window's own where it holds
    // them (their changes not yet stored count), else as stored.
    std::vector<long long> ids;
    ids.reserve(m_found.size());
    for (const Found& found : m_found)
        ids.push_back(found.id);
    librarian::Track::Pointers batch = librarian.getTracksByUniversalIds(ids);
    const auto failed = [this](const QString& why) {
        fail(QStringLiteral("The iTunes library %1 was not imported: %2").arg(m_path, why));
        m_found.clear();
        return false;
    };
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        const Found& found = m_found[i];
        if (!batch[i])
            return failed(QStringLiteral("its mirror's track %1 could not be read").arg(found.id));
        librarian::Track& track = *batch[i];
        m_prior.keep(batch[i]);
        // Found under another spelling of the name, it takes the file's (told with the run's other changes).
        if (const librarian::EErrorCode code = foreign::takeFileName(track, found.path, false); code != librarian::Ok)
            return failed(QStringLiteral("the mirror refused the new name of %1 (error %2)")
                              .arg(QString::fromStdString(found.path))
                              .arg(static_cast<int>(code)));
        takeEntry(librarian, found.entry, track);
        m_albumArt.add(found.id);
    }
    if (const foreign::StoredChanges::Result stored = m_stored.store(*mirror, batch, {}); !stored.ok())
        return failed(
            QStringLiteral("the mirror refused the tracks found again (error %1)").arg(static_cast<int>(stored.code)));
    m_found.clear();
    // The tracks found again as they were, and those nobody else holds, need
    // nothing put back; the library's cache keeps what a weak reference of
    // its points at: let the batch's records go.
    batch.clear();
    m_prior.settle();
    mirror->cleanupStailCache();
    return true;
}

bool ITunesUpdateJob::addPendingTracks(librarian::Librarian& librarian)
{
    bool added = true;
    if (!m_pendingTracks.empty()) {
        const librarian::EErrorCode code = librarian.addTracksWithPerformanceData(
            m_pendingTracks, librarian::ITunesDatabase, librarian::DatabaseInterruptor());
        added = code == librarian::Ok;
        if (!added) {
            fail(
                QStringLiteral("Failed to add track imported from iTunes. Error code: %1").arg(static_cast<int>(code)));
        } else {
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            m_summary.added += m_pendingTracks.size();
        }
    }
    // Also the entries that named a track of the batch again; a later entry
    // of one of its files finds the track by its id.
    if (added) {
        for (const auto& [iTunesId, track] : m_newTrackIds)
            m_trackIds[iTunesId] = track->getUniversalId();
        for (const auto& pending : m_pendingTracks)
            m_albumArt.add(pending.first->getUniversalId());
        for (const auto& [path, track] : m_pendingByPath)
            m_addedByPath.emplace(path, track->getUniversalId());
    }
    m_newTrackIds.clear();
    m_pendingTracks.clear();
    m_pendingByPath.clear();
    if (!added)
        m_addedByPath.clear();
    // The library's cache keeps what a weak reference of its points at: let the batch's records go.
    if (const std::shared_ptr<librarian::Database> mirror = librarian.getITunesDatabase())
        mirror->cleanupStailCache();
    return added;
}

void ITunesUpdateJob::removeVanishedTracks(librarian::Librarian& librarian)
{
    std::sort(m_seenIds.begin(), m_seenIds.end());
    m_seenIds.erase(std::unique(m_seenIds.begin(), m_seenIds.end()), m_seenIds.end());
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.found = m_seenIds.size();
    }
    if (m_seenIds.size() == m_existingIds.size())
        return;
    std::sort(m_existingIds.begin(), m_existingIds.end());
    std::vector<long long> vanished;
    std::set_difference(
        m_existingIds.begin(), m_existingIds.end(), m_seenIds.begin(), m_seenIds.end(), std::back_inserter(vanished));
    if (vanished.empty())
        return;
    if (!librarian.removeTracks(vanished)) {
        fail(QStringLiteral("The tracks gone from the iTunes library %1 could not be removed").arg(m_path));
        return;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed = vanished.size();
}

bool ITunesUpdateJob::removeAllPlaylists(librarian::Librarian& librarian)
{
    m_folders.clear();
    m_countedLists.clear();
    const librarian::EErrorCode code = librarian.removeAllPlaylistsFromITunesDatabase();
    if (code == librarian::Ok)
        return true;
    fail(QStringLiteral("The iTunes library %1 was not imported: its mirror's earlier playlists could not be removed "
                        "(error %2)")
             .arg(m_path)
             .arg(static_cast<int>(code)));
    return false;
}

void ITunesUpdateJob::importPlaylist(librarian::Librarian& librarian, const foreign::itunes::PlaylistEntry& entry)
{
    if (!entry.kindSupported || !entry.visible)
        return;
    std::vector<long long> universalIds;
    universalIds.reserve(entry.items.size());
    for (const std::uint64_t item : entry.items)
        if (const auto found = m_trackIds.find(item); found != m_trackIds.end())
            universalIds.push_back(found->second);
    // Entries of no track of the run are passed over, counted (a folder's
    // items are its children's, counted with them).
    if (!entry.folder && universalIds.size() < entry.items.size()) {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.skippedEntries += entry.items.size() - universalIds.size();
    }
    // A folder or playlist with no track is not created: a playlist so passed over is counted.
    if (universalIds.empty()) {
        if (!entry.folder) {
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            ++m_summary.skippedPlaylists;
        }
        return;
    }

    std::vector<std::string> path;
    if (const auto parent = m_folders.find(entry.parentPersistentId.toStdString()); parent != m_folders.end()) {
        // Inside a folder the list rules refused: passed over with it.
        if (!parent->second) {
            if (entry.folder)
                m_folders[entry.persistentId.toStdString()] = nullptr;
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            m_summary.skippedPlaylists += entry.folder ? 0 : 1;
            return;
        }
        try {
            path = parent->second->getListPath();
        } catch (const librarian::exception&) {
            path.clear();
        }
    }
    path.push_back(librarian::List::replacePathSeperator(entry.name.toStdString()));
    auto list = std::make_shared<librarian::List>();
    const librarian::EErrorCode created = entry.name.trimmed().isEmpty() ? librarian::InvalidListPath
        : entry.folder
        ? librarian.createList(librarian::Playlist, librarian.getITunesDatabase(), path, true, *list, false)
        : librarian.createListForTracks(librarian::Playlist, librarian.getITunesDatabase(), path, *list, false);
    // A name no list can take passes that one over; the rest is imported.
    if (created == librarian::InvalidListPath || created == librarian::EmptyListPath) {
        qCWarning(log_vantor_database).noquote()
            << "Passing over the iTunes playlist" << ('"' + entry.name.left(256) + '"') << ": no list takes its name";
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.skippedPlaylists;
        return;
    }
    // Below a plain playlist of its folder's name (only playlist folders hold
    // lists): that one is passed over, counted; the rest is imported.
    if (const QString refused = foreign::refusedListReason(created); !refused.isEmpty()) {
        qCWarning(log_vantor_database).noquote()
            << foreign::passingOverRefusedList(QStringLiteral("iTunes playlist"), entry.name, refused);
        if (entry.folder)
            m_folders[entry.persistentId.toStdString()] = nullptr;
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.skippedPlaylists;
        return;
    }
    if (created != librarian::Ok) {
        fail(QStringLiteral("Failed to save the iTunes playlist %1. Error code: %2")
                 .arg(entry.name)
                 .arg(static_cast<int>(created)));
        return;
    }
    // Siblings of one name are one list, which holds the tracks of each: counted once.
    const bool counted = m_countedLists.insert(list->getId()).second;
    if (entry.folder) {
        qCInfo(log_vantor_database) << "New iTunes folder:" << QString::fromStdString(list->getTitle());
        m_folders[entry.persistentId.toStdString()] = std::move(list);
    } else if (list->setAndInsertTracksWithoutDatabaseCheck(universalIds) != librarian::Ok) {
        fail(QStringLiteral("Failed to save tracks to the iTunes playlist %1").arg(entry.name));
        return;
    }
    if (!counted)
        return;
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    ++m_summary.playlists;
}

void ITunesUpdateJob::updateAlbumArt()
{
    static_cast<void>(m_albumArt.run(
        m_librarian.lock(), m_stateMap.get(), this,
        [](librarian::Librarian& librarian) { return librarian.getITunesDatabase(); }, [this] { return aborted(); }));
}

void ITunesUpdateJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_albumArt.isRunning(job))
        return;
    const std::size_t count = m_albumArt.size();
    const std::size_t done = m_albumArt.done(progress);
    report(static_cast<float>(done + static_cast<std::size_t>(m_trackEstimate + m_playlistEstimate)),
        QStringLiteral("%1 album artworks remaining").arg(count - std::min(done, count)));
}

void ITunesUpdateJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_albumArt.isRunning(job))
        return;
    reportProgressMessage(m_self, message);
}

bool ITunesUpdateJob::isReportDue(int done, int count)
{
    // Every entry of a small file; a thousandth of a large one at a time.
    constexpr int kSteps = 1000;
    return count <= kSteps || done >= count
        || static_cast<long long>(done) * kSteps / count != static_cast<long long>(done - 1) * kSteps / count;
}

void ITunesUpdateJob::report(float done, const QString& message)
{
    if (done >= 0.0f) {
        const float total = static_cast<float>(m_playlistEstimate) + 2.0f * static_cast<float>(m_trackEstimate);
        reportProgress(m_self, total > 0.0f ? std::min(1.0f, done / total) : 1.0f);
    }
    reportProgressMessage(m_self, message);
}

void ITunesUpdateJob::fail(const QString& message)
{
    qCCritical(log_vantor_database).noquote() << message;
    setError(QStringLiteral("iTunes library not imported"), message);
    setStatus(Status_Failed);
}
