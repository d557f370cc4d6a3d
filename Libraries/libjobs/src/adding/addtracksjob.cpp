#include "libjobs/adding/addtracksjob.h"

#include "libjobs/adding/tagreadahead.h"
#include "trackfinder.h"

#include "libjobs/adding/paddecksutils.h"
#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/databaseutilities.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/filelisting.h"
#include "ulvo/pathutils.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <unordered_set>
#include <utility>

namespace
{

constexpr char kRunSignature[] = "virtual void AddTracksJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *)";

bool endsWith(const QString& path, const char* ending)
{
    return path.endsWith(QLatin1String(ending), Qt::CaseSensitive);
}

bool isPackedDeckSet(const QString& path)
{
    return endsWith(path, ".clipset") || endsWith(path, ".drumset");
}

bool isDeckSetState(const QString& path)
{
    return endsWith(path, ".jclipset") || endsWith(path, ".jdrumset");
}

// Paths stored for files of peers begin with the service's URL prefix.
QString withNetworkUrlPrefix(const QString& path)
{
    static const QString directoryPrefix = QString::fromLatin1(ulvoNfs::kDirectoryPrefix);
    if (!path.startsWith(directoryPrefix))
        return path;
    return QString::fromLatin1(ulvoNfs::kUrlPrefix) + path.mid(directoryPrefix.size());
}

// A path as log lines and the report show it: control characters and bytes
// that are not UTF-8 escaped, so a name holding a newline stays on its line.
// What the report says of an unpacked set package.
QString outcomeText(const PadDecksUtils::PackageImport& import)
{
    switch (import.outcome) {
    case PadDecksUtils::PackageImport::Outcome::AlreadyInstalled:
        return QStringLiteral("already installed");
    case PadDecksUtils::PackageImport::Outcome::Renamed:
        return QStringLiteral("renamed ") + import.setName;
    default:
        return QStringLiteral("installed");
    }
}

QString shown(const QString& path)
{
    return QString::fromStdString(ulvoUtils::path::escapedForDisplay(path.toStdString()));
}

} // namespace

// One run's file loop: the pending batch and where its tracks go.
class AddTracksJob::Run
{
public:
    Run(AddTracksJob& job, ThreadWeaver::JobPointer self)
        : m_job(job)
        , m_self(std::move(self))
        , m_librarian(*job.m_librarian)
        , m_finder(m_librarian)
    {
        m_pending.reserve(LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase);
        m_pendingRecords.reserve(LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase);
        if (job.m_trackCollection) {
            m_databaseType = librarian::Librarian::getDatabaseTypeFromTrackCollectionType(
                job.m_trackCollection->getTrackCollectionType());
            m_readTags = !(m_databaseType & librarian::FilesystemDatabase) || job.m_importMetadataForFilesystem;
        }
    }

    void addFiles()
    {
        const QStringList& files = m_job.m_trackList;
        const std::size_t count = static_cast<std::size_t>(files.size());
        const float step = 1.0f / static_cast<float>(count);
        float progress = 0.0f;
        // The files' tags are read ahead on other threads; this one alone
        // looks tracks up and writes.
        TagReadAhead readAhead(
            [&job = m_job](const QString& path) {
                TagReadAhead::Record read;
                read.record = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
                read.read = job.fillTrackDataForFile(read.record.first, path, read.notPlayable);
                return read;
            },
            !m_readTags ? 0u
                : m_job.m_tagReaders < 0
                ? TagReadAhead::threadsFor(count)
                : std::min<unsigned>(static_cast<unsigned>(m_job.m_tagReaders), TagReadAhead::kMostThreads));
        m_readAhead = &readAhead;
        for (std::size_t i = 0; i < count; ++i) {
            if (aborted())
                return;
            lookUpAhead(i, count);
            const bool last = i + 1 == count;
            const int index = static_cast<int>(i);
            QString path = withNetworkUrlPrefix(files[index]);
            QString canonical = withNetworkUrlPrefix(m_job.m_canonicalPaths[index]);
            Ahead ahead = takeAhead(i);
            if (isPackedDeckSet(path)) {
                const PadDecksUtils::PackageImport import = m_job.importDeckSet(path);
                if (import.outcome == PadDecksUtils::PackageImport::Outcome::Failed) {
                    qCWarning(log_libjobs).noquote()
                        << kRunSignature << "Unable to import deck set:" << shown(path) << "-" << import.error;
                    m_job.m_report.failed.push_back(
                        { shown(path), QStringLiteral("the deck set cannot be imported: ") + import.error });
                    if (last && !writeBatch(path))
                        return;
                    continue;
                }
                m_job.m_report.deckSets.push_back({ shown(import.setFilePath), outcomeText(import) });
                path = canonical = import.setFilePath;
            }
            addFile(path, canonical, ahead, i);
            progress += step;
            // Tracks known to a library fill a batch at 50, new records at
            // kNewRecordsPerWrite, so that the writes go on beside the reads.
            if ((last || m_knownPending >= LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase
                    || m_pendingRecords.size() >= kNewRecordsPerWrite || m_schedule.isOverdue())
                && !writeBatch(path))
                return;
            LibraryJobs::reportProgress(m_job, m_self, progress);
            LibraryJobs::reportProgressMessage(m_job, m_self, LibraryJobs::remainingMessage(count - i));
        }
    }

private:
    // A file's place in the batch: a known track's id, or a new record.
    struct Pending {
        long long universalId;
        std::size_t record;
    };
    static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
    // Files looked up ahead of the one added (in steps of half as many): the
    // readers have that many files' time to read the new ones.
    static constexpr std::size_t kLookAhead = 1024;
    static constexpr std::size_t kNewRecordsPerWrite = 1000;

    // What was found for a file before its turn.
    struct Ahead {
        bool lookedUp = false;
        std::shared_ptr<librarian::Track> track;
        // Its tags are being read ahead.
        bool reading = false;
    };

    bool aborted()
    {
        if (!m_job.shouldAbort(m_self))
            return false;
        m_job.setStatus(Status_Aborted);
        return true;
    }

    // Looks the next files up in one go when fewer than half the look-ahead
    // are left, and has the new ones' tags read.
    void lookUpAhead(std::size_t current, std::size_t count)
    {
        if (m_lookedUpTo >= count || m_lookedUpTo >= current + kLookAhead / 2)
            return;
        const std::size_t first = std::max(m_lookedUpTo, current);
        const std::size_t end = std::min(count, first + kLookAhead / 2);
        std::vector<std::size_t> places;
        std::vector<std::string> paths;
        std::vector<QString> canonicals;
        for (std::size_t i = first; i < end; ++i) {
            const QString path = withNetworkUrlPrefix(m_job.m_trackList[static_cast<int>(i)]);
            // A set package becomes its set file when it is unpacked: that one is looked up then.
            if (isPackedDeckSet(path))
                continue;
            places.push_back(i);
            paths.push_back(path.toStdString());
            canonicals.push_back(withNetworkUrlPrefix(m_job.m_canonicalPaths[static_cast<int>(i)]));
        }
        std::vector<std::shared_ptr<librarian::Track>> found = m_finder.findMany(paths);
        // Those not found under the path they were reached by: under their canonical path.
        std::vector<std::size_t> again;
        std::vector<std::string> canonicalKeys;
        for (std::size_t k = 0; k < places.size(); ++k)
            if (!found[k] && canonicals[k] != QString::fromStdString(paths[k])) {
                again.push_back(k);
                canonicalKeys.push_back(canonicals[k].toStdString());
            }
        std::vector<std::shared_ptr<librarian::Track>> foundAgain = m_finder.findMany(canonicalKeys);
        for (std::size_t a = 0; a < again.size(); ++a)
            found[again[a]] = std::move(foundAgain[a]);
        m_ahead.resize(end - m_aheadFirst);
        for (std::size_t k = 0; k < places.size(); ++k) {
            Ahead& ahead = m_ahead[places[k] - m_aheadFirst];
            ahead.lookedUp = true;
            ahead.track = std::move(found[k]);
            const QString& canonical = canonicals[k];
            if (!ahead.track && m_readTags && m_readAhead->threads() > 0 && !isDeckSetState(canonical)
                && !librarian::Librarian::isNetworkPath(canonical.toStdString())) {
                m_readAhead->ask(places[k], canonical);
                ahead.reading = true;
            }
        }
        m_lookedUpTo = end;
    }

    Ahead takeAhead(std::size_t place)
    {
        if (place < m_aheadFirst || place - m_aheadFirst >= m_ahead.size())
            return {};
        while (m_aheadFirst < place) {
            m_ahead.pop_front();
            ++m_aheadFirst;
        }
        Ahead ahead = std::move(m_ahead.front());
        m_ahead.pop_front();
        ++m_aheadFirst;
        return ahead;
    }

    // The keys a file is looked up by, in every spelling a look-up tries.
    static std::vector<std::size_t> keysOf(const QString& path, const QString& canonical)
    {
        std::vector<std::size_t> keys;
        for (const QString& key : { path, canonical }) {
            const std::string text = key.toStdString();
            keys.push_back(std::hash<std::string>()(text));
            for (const std::string& spelling : ulvoUtils::path::alternativeSpellings(text))
                keys.push_back(std::hash<std::string>()(spelling));
        }
        return keys;
    }

    std::shared_ptr<librarian::Track> find(const QString& path, const QString& canonical) const
    {
        if (std::shared_ptr<librarian::Track> track = m_finder.find(path.toStdString()))
            return track;
        return canonical != path ? m_finder.find(canonical.toStdString()) : nullptr;
    }

    void addFile(const QString& path, const QString& canonical, const Ahead& ahead, std::size_t place)
    {
        // What was found ahead holds unless an earlier file of this run
        // shares a key with it (the same file reached again): only this run
        // writes the library meanwhile, and only those files' tracks.
        const std::vector<std::size_t> keys = keysOf(path, canonical);
        const bool shared
            = std::any_of(keys.begin(), keys.end(), [this](std::size_t key) { return m_keysAdded.count(key) != 0; });
        const std::shared_ptr<librarian::Track> track = ahead.lookedUp && !shared ? ahead.track : find(path, canonical);
        m_keysAdded.insert(keys.begin(), keys.end());
        if (!track)
            addNewRecord(canonical, ahead.reading ? place : kNoRecord);
        else if (m_databaseType == librarian::NormalDatabase)
            moveIntoLibrary(track, path);
        else
            referenceInTarget(track, path);
    }

    void queueKnown(long long universalId)
    {
        m_pending.push_back({ universalId, kNoRecord });
        ++m_knownPending;
    }

    // A file of no library: a record with its path and names, filled from
    // the file when tags are read, written with the next batch.
    // `readAhead`: its place when its tags were read ahead.
    void addNewRecord(const QString& path, std::size_t readAhead)
    {
        TagReadAhead::Record read;
        if (readAhead != kNoRecord) {
            read = m_readAhead->take(readAhead);
        } else {
            read.record = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
            read.read = !m_readTags || m_job.fillTrackDataForFile(read.record.first, path, read.notPlayable);
        }
        auto& record = read.record;
        if (!read.read) {
            // A header no playable file has makes no track: failed.
            if (read.notPlayable) {
                m_job.reportFailure(path, QStringLiteral("its header gives audio no playable file has"));
                return;
            }
            qCWarning(log_libjobs).noquote()
                << kRunSignature << "Tags not read, added under its file name:" << shown(path);
            ++m_job.m_filesWithoutTags;
        }
        m_pending.push_back({ 0, m_pendingRecords.size() });
        m_pendingRecords.push_back(std::move(record));
        m_pendingRecordPaths.push_back(path);
    }

    void moveIntoLibrary(const std::shared_ptr<librarian::Track>& track, const QString& path)
    {
        const std::shared_ptr<librarian::Database> own = track->getDatabase().lock();
        const bool inLibrary = own && own->getDatabaseType() == librarian::NormalDatabase;
        librarian::Track moved;
        const librarian::EErrorCode result
            = m_librarian.moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(track, moved);
        if (result != librarian::Ok) {
            qCWarning(log_libjobs).noquote()
                << kRunSignature << "Error moving track from foreign database to librarian:" << result << shown(path);
            m_job.reportFailure(path,
                QStringLiteral("its track could not be moved into the library (error %1)")
                    .arg(static_cast<int>(result)));
            return;
        }
        ++(inLibrary ? m_job.m_report.alreadyPresent : m_job.m_report.added);
        queueKnown(moved.getUniversalId());
        m_finder.refresh();
    }

    void referenceInTarget(const std::shared_ptr<librarian::Track>& track, const QString& path)
    {
        const std::shared_ptr<librarian::Database> own = track->getDatabase().lock();
        if (!own) {
            m_job.reportFailure(path, QStringLiteral("its track's library is gone"));
            return;
        }
        if (own->getDatabaseType() & m_databaseType) {
            ++m_job.m_report.alreadyPresent;
            queueKnown(track->getUniversalId());
            return;
        }
        const std::string key = path.toStdString();
        const std::shared_ptr<librarian::Database> target
            = m_librarian.getOrCreateDatabaseForFilePath(key, m_databaseType);
        if (!target) {
            qCWarning(log_libjobs).noquote() << kRunSignature << "Unable to get database of type" << m_databaseType
                                             << "for file path:" << shown(path);
            m_job.reportFailure(path, QStringLiteral("no database of the target's kind for its drive"));
            return;
        }
        long long rowId = 0;
        const librarian::EErrorCode result = m_librarian.copyOrUpdateTrackReferenceToDatabase(target, *track, rowId);
        if (result != librarian::Ok) {
            qCWarning(log_libjobs).noquote()
                << kRunSignature << "Error creating reference to a track:" << result << shown(path);
            m_job.reportFailure(
                path, QStringLiteral("its track could not be referenced (error %1)").arg(static_cast<int>(result)));
            return;
        }
        m_finder.refresh();
        const long long universalId = target->convertIdToUniversalId(rowId);
        if (const std::shared_ptr<librarian::Track> reference = m_librarian.getTrackByUniversalId(universalId)) {
            ++m_job.m_report.added;
            queueKnown(reference->getUniversalId());
        }
    }

    // Writes the new records, reporting each one the library refused.
    void writeRecords()
    {
        std::vector<librarian::RefusedTrack> refused;
        const librarian::EErrorCode result
            = m_librarian.addTracksWithPerformanceData(m_pendingRecords, m_databaseType, m_job.m_interruptor, &refused);
        if (result != librarian::Ok)
            qCWarning(log_libjobs).noquote()
                << kRunSignature << "Error on adding tracks with performance data to database:" << result;
        std::map<std::string, librarian::EErrorCode> why;
        for (const librarian::RefusedTrack& track : refused)
            why.emplace(track.path, track.error);
        for (std::size_t i = 0; i < m_pendingRecords.size(); ++i) {
            if (m_pendingRecords[i].first->getUniversalId() > 0) {
                ++m_job.m_report.added;
                continue;
            }
            const QString& path = m_pendingRecordPaths[i];
            const auto known = why.find(path.toStdString());
            const librarian::EErrorCode error = known != why.end() ? known->second : result;
            m_job.reportFailure(
                path, QStringLiteral("the library did not store it (error %1)").arg(static_cast<int>(error)));
        }
    }

    // Writes the new records, then places the pending tracks in file order;
    // false when the job was asked to abort (the pending tracks are dropped).
    bool writeBatch(const QString& currentPath)
    {
        if (aborted())
            return false;
        if (!m_pendingRecords.empty())
            writeRecords();
        // A record the library refused has no universal id and goes no further.
        // The new records are placed as they are (no read back from the
        // library); known tracks are read when placed.
        std::vector<long long> ids;
        std::vector<std::shared_ptr<librarian::Track>> records;
        ids.reserve(m_pending.size());
        records.reserve(m_pending.size());
        for (const Pending& pending : m_pending) {
            const std::shared_ptr<librarian::Track> record
                = pending.record == kNoRecord ? nullptr : m_pendingRecords[pending.record].first;
            const long long id = record ? record->getUniversalId() : pending.universalId;
            if (id > 0) {
                ids.push_back(id);
                records.push_back(record);
            }
        }
        m_pending.clear();
        m_knownPending = 0;
        m_pendingRecords.clear();
        m_pendingRecordPaths.clear();
        if (aborted())
            return false;
        if (m_job.m_trackCollection && !ids.empty()) {
            const librarian::EErrorCode result = m_job.m_trackCollection->appendTracksByUniversalId(ids, false, false);
            if (result != librarian::Ok)
                qCWarning(log_libjobs).noquote()
                    << kRunSignature << "Error on appending tracks to track collection:" << result;
        }
        if (aborted())
            return false;
        if (!ids.empty())
            place(ids, records, currentPath);
        m_job.m_universalIdsOfAddedTracks.insert(m_job.m_universalIdsOfAddedTracks.end(), ids.begin(), ids.end());
        m_finder.refresh();
        m_schedule.restart();
        return true;
    }

    // `records`: beside each id its new record, or null for a known track.
    void place(const std::vector<long long>& ids, const std::vector<std::shared_ptr<librarian::Track>>& records,
        const QString& currentPath)
    {
        // Each write goes after the last: a position counts from the first batch.
        const int position = m_job.m_position < 0 ? -1 : m_job.m_position + static_cast<int>(m_placed);
        m_placed += ids.size();
        const librarian::EErrorCode result = placeAt(ids, records, position, currentPath);
        if (result != librarian::Ok) {
            qCWarning(log_libjobs).noquote() << kRunSignature << "Error on adding tracks to list:" << result;
            m_job.m_tracksNotPlaced += ids.size();
        }
    }

    // Into the list, the prepare list or the crate asked for (Ok without one).
    librarian::EErrorCode placeAt(const std::vector<long long>& ids,
        const std::vector<std::shared_ptr<librarian::Track>>& records, int position, const QString& currentPath)
    {
        const std::shared_ptr<librarian::List>& list = m_job.m_list;
        if (list && list->isType(librarian::PrepareList)) {
            const std::shared_ptr<librarian::Device> device = m_job.m_addToDefaultPreparelist
                ? m_librarian.getDefaultDevice()
                : m_librarian.getDeviceByPath(currentPath.toStdString());
            if (!device)
                return librarian::NoDevice;
            const std::shared_ptr<librarian::List> preparelist = m_librarian.getOrCreatePreparelistOfDevice(device);
            return preparelist ? preparelist->addTracks(ids, position) : librarian::NoDatabase;
        }
        if (list)
            return list->addTracks(ids, position);
        if (m_job.m_cratePath.empty())
            return librarian::Ok;
        std::vector<std::shared_ptr<librarian::Track>> tracks;
        tracks.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::shared_ptr<librarian::Track> track = records[i] && !records[i]->getDatabase().expired()
                ? records[i]
                : m_librarian.getTrackByUniversalId(ids[i]);
            if (track)
                tracks.push_back(std::move(track));
        }
        return m_librarian.addTracksToCrateWithListPath(tracks, m_job.m_cratePath, m_databaseType, position);
    }

    AddTracksJob& m_job;
    const ThreadWeaver::JobPointer m_self;
    librarian::Librarian& m_librarian;
    TrackFinder m_finder;
    librarian::EDatabaseType m_databaseType = librarian::NormalDatabase;
    bool m_readTags = true;
    // The batch in file order; m_knownPending counts its known tracks.
    std::vector<Pending> m_pending;
    std::size_t m_knownPending = 0;
    std::vector<librarian::Librarian::TrackWithPerformanceData> m_pendingRecords;
    // Each pending record's absolute path (the library stores it relative).
    std::vector<QString> m_pendingRecordPaths;
    std::size_t m_placed = 0;
    BatchWriteSchedule m_schedule;
    TagReadAhead* m_readAhead = nullptr;
    // The files looked up ahead, from m_aheadFirst on; up to m_lookedUpTo.
    std::deque<Ahead> m_ahead;
    std::size_t m_aheadFirst = 0;
    std::size_t m_lookedUpTo = 0;
    // Hashes of the keys (see keysOf) of the files added so far.
    std::unordered_set<std::size_t> m_keysAdded;
};

AddTracksJob::AddTracksJob(QList<QUrl> urls, bool recursive, std::shared_ptr<librarian::Librarian> librarian,
    QString importedAudioPath, QString samplerSetsPath, QString drumDecksPath)
    : m_urls(std::move(urls))
    , m_recursive(recursive)
    , m_librarian(std::move(librarian))
    , m_importedAudioPath(std::move(importedAudioPath))
    , m_samplerSetsPath(std::move(samplerSetsPath))
    , m_drumDecksPath(std::move(drumDecksPath))
{
}

void AddTracksJob::setTrackCollectionToAppendTracksTo(std::shared_ptr<librarian::TrackCollection> collection)
{
    m_trackCollection = std::move(collection);
}

void AddTracksJob::setListToAddTracksTo(std::shared_ptr<librarian::List> list, int position)
{
    m_list = std::move(list);
    m_position = position;
}

void AddTracksJob::setCratePathToAddTracksTo(const std::vector<std::string>& cratePath)
{
    m_cratePath.clear();
    for (const std::string& title : cratePath)
        m_cratePath.push_back(librarian::List::replacePathSeperator(title));
}

void AddTracksJob::requestAbort()
{
    m_interruptor.interrupt();
    Job::requestAbort();
}

void AddTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kCalculatingProgress);
    LibraryJobs::reportProgressMessage(*this, self, QString::fromLatin1(LibraryJobs::kCalculatingMessage));
    if (m_librarian) {
        collectFiles(self);
        if (!m_trackList.isEmpty()) {
            DriveUse drives(*this, self);
            for (const QString& path : qAsConst(m_trackList))
                drives.useDriveOf(path);
            Run(*this, self).addFiles();
        }
    }
    // Complete also after an abort: the interrupted interruptor would stop
    // the marking itself.
    if (m_trackCollection) {
        const librarian::EErrorCode completed = m_trackCollection->setComplete(
            true, m_interruptor.wasInterrupted() ? librarian::DatabaseInterruptor() : m_interruptor);
        if (completed != librarian::Ok)
            qCWarning(log_libjobs) << "The collection of added tracks could not be completed. ErrorCode:"
                                   << static_cast<int>(completed);
    }
    qCInfo(log_libjobs).noquote() << QStringLiteral("Adding files: %1 added, %2 already present, %3 skipped, %4 failed")
                                         .arg(m_report.added)
                                         .arg(m_report.alreadyPresent)
                                         .arg(m_report.skipped.size())
                                         .arg(m_report.failed.size());
    const std::vector<std::string> inUse
        = m_librarian ? m_librarian->takeUnusableLibraries() : std::vector<std::string>();
    if ((!m_report.failed.empty() || m_tracksNotPlaced > 0 || !inUse.empty()) && status() != Status_Aborted) {
        QString message;
        if (!inUse.empty())
            message = QString::fromStdString(inUse.front());
        else if (m_report.failed.size() == 1)
            message = QStringLiteral("1 file could not be added: %1").arg(m_report.failed.front().path);
        else if (!m_report.failed.empty())
            message = QStringLiteral("%1 files could not be added").arg(m_report.failed.size());
        else
            message = QStringLiteral("%1 tracks could not be put in the list").arg(m_tracksNotPlaced);
        setError(QStringLiteral("Adding files"), message);
        setStatus(Status_Failed);
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
}

void AddTracksJob::reportFailure(const QString& path, const QString& reason)
{
    const QString named = shown(path);
    qCWarning(log_libjobs).noquote() << "Not added:" << named << "-" << reason;
    m_report.failed.push_back({ named, reason });
}

void AddTracksJob::reportPassedOver(const ulvoUtils::file::CollectedFiles& collected)
{
    using ulvoUtils::file::SkipReason;
    for (const ulvoUtils::file::SkippedEntry& entry : collected.skipped) {
        const QString path = QString::fromStdString(ulvoUtils::path::escapedForDisplay(entry.path));
        QString reason = QString::fromLatin1(ulvoUtils::file::describe(entry.reason));
        if (!entry.detail.isEmpty())
            reason += QStringLiteral(" (%1)").arg(entry.detail);
        // A name that cannot be held as text cannot be stored: the file
        // should have been added and was not.
        if (entry.reason == SkipReason::NotUtf8) {
            reportFailure(path, reason);
            continue;
        }
        qCWarning(log_libjobs).noquote() << "Passed over:" << path << "-" << reason;
        m_report.skipped.push_back({ path, reason });
    }
    m_report.hidden = collected.hidden;
    if (collected.hidden > 0)
        qCInfo(log_libjobs).noquote() << QStringLiteral(
            "Passed over %1 hidden files and folders (names beginning with \".\")")
                                             .arg(collected.hidden);
}

void AddTracksJob::collectFiles(const ThreadWeaver::JobPointer& self)
{
    if (m_urls.isEmpty())
        return;
    const QRegExp expression = ulvoUtils::file::regularExpressionFromFileExtensions(m_supportedFileTypes);
    const ulvoUtils::file::CancelCallback cancel = [this, self] { return shouldAbort(self).load(); };
    QStringList localPaths;
    if (m_recursive) {
        // Files of peers are not walked: they are taken as given.
        for (const QUrl& url : m_urls) {
            const QString path = ulvoUtils::file::asQString(url);
            if (path.isEmpty())
                continue;
            if (ulvoNfs::isNetworkPath(path)) {
                if (QRegExp(expression).exactMatch(path)) {
                    m_trackList.append(path);
                    m_canonicalPaths.append(path);
                }
            } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
                localPaths.append(path);
            } else {
                qCWarning(log_libjobs) << "File or folder to add does not exist:" << path;
                reportFailure(path, QStringLiteral("it does not exist"));
            }
        }
    } else {
        if (m_urls.size() != 1) {
            qCWarning(log_libjobs) << "Expected a single url to a folder but the following list was provided" << m_urls;
            return;
        }
        const QString folder = ulvoUtils::file::asQString(m_urls.first());
        if (!QFileInfo(folder).isDir()) {
            qCWarning(log_libjobs) << "Provided url is not a folder";
            return;
        }
        localPaths.append(folder);
    }
    const ulvoUtils::file::CollectedFiles collected
        = ulvoUtils::file::collectFiles(localPaths, expression, m_recursive, cancel);
    reportPassedOver(collected);
    for (const ulvoUtils::file::CollectedFile& file : collected.files) {
        m_trackList.append(file.path);
        m_canonicalPaths.append(file.canonicalPath);
    }
}

bool AddTracksJob::fillTrackDataForFile(
    const LibrarianTrackPointer& track, const QString& path, bool& notPlayable) const
{
    notPlayable = false;
    if (isDeckSetState(path))
        return fillTrackFromDeckSetJson(*m_librarian, *track, path.toStdString());
    if (librarian::Librarian::isNetworkPath(path.toStdString()))
        return true;
    return DatabaseUtilities::fillTrackFromMetadata(m_librarian, track, path, m_ignoreAlbumArt, &notPlayable);
}

PadDecksUtils::PackageImport AddTracksJob::importDeckSet(const QString& packedFile) const
{
    const bool clipSet = endsWith(packedFile, ".clipset");
    const QString deckName = QString::fromLatin1(clipSet ? "ClipDeck" : "DrumDeck");
    return PadDecksUtils::importPackage(clipSet ? m_samplerSetsPath : m_drumDecksPath,
        m_importedAudioPath + QLatin1Char('/') + deckName, packedFile, deckName);
}
