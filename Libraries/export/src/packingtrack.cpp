// Packing one track: its destination, the copy, its record (found, copied
// from the source's or read from the file's tags), the batched inserts and
// the missing-tracks crate.
#include "export/abstractpackingjob.h"

#include "export/safefilecopy.h"

#include "libjobs/adding/tagreadahead.h"
#include "libjobs/libjobslogging.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/tracktags.h"
#include "library/librarytrack/saveperformancedatajob.h"

#include "legacy/drivetargets.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "ulvo/checksums.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <mutex>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

QString fileNameOf(const QString& path)
{
    return ulvoUtils::path::lastPathElement(path);
}

// What one look-up of a path tells (stat, or lstat without `follow`).
struct PathStatus {
    bool exists = false;
    bool link = false;
    bool file = false;
    std::int64_t size = 0;
};

PathStatus statusOf(const QString& path, bool follow)
{
    PathStatus status;
    struct stat info {
    };
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return status;
    status.exists = true;
    status.link = S_ISLNK(info.st_mode);
    status.file = S_ISREG(info.st_mode);
    status.size = info.st_size;
    return status;
}

QString kindKey(const librarian::Track& track)
{
    return QString::fromStdString(track._artist.getValue()) + QChar(0x1f)
        + QString::fromStdString(track._album.getValue()) + QChar(0x1f)
        + QString::fromStdString(track._filename.getValue());
}

} // namespace

int AbstractPackingJob::stageTrack(
    StagedTrack& staged, const LibrarianPointer& librarian, const DatabasePointer& database)
{
    TrackBundle& bundle = *staged.bundle;
    m_pendingRecord = {};
    const QString source = getSourceFilePath(bundle);
    // A file named to pack (no record of it known) must be a track.
    if (!bundle.sourceTrack && !bundle.destinationTrack) {
        if (const QString why = sourceRefusal(source); !why.isEmpty()) {
            refuse(why);
            return kPackedWithRefusals;
        }
    }
    QString destination = getFileDestination(bundle, librarian, database, source);
    // A name already taken by another file gets a numbered one; a file of
    // the same content there is the copy. A bundle whose record is known
    // keeps that record's file (an older copy is replaced).
    if (!bundle.destinationTrack && !destination.isEmpty() && source != destination)
        destination = fixDestination(source, destination, QFileInfo(destination).path() + QLatin1Char('/'));
    if (destination.isEmpty()) {
        setError(QStringLiteral("Packing failed"),
            QStringLiteral("%1 could not be packed. Packing was interrupted.").arg(source));
        return kStopped;
    }
    // A copy of the batch waits for that name: it is named first, then
    // this track looks again.
    if (m_pendingDestinations.contains(destination))
        return kCollides;
    staged.source = source;
    staged.destination = destination;
    staged.code = beginCopy(staged);
    if (staged.code == kCopyPending)
        m_pendingDestinations.insert(destination);
    staged.record = m_pendingRecord;
    m_pendingRecord = {};
    return kStaged;
}

int AbstractPackingJob::finishTrack(
    StagedTrack& staged, const LibrarianPointer& librarian, const DatabasePointer& database)
{
    TrackBundle& bundle = *staged.bundle;
    const QString& source = staged.source;
    const QString& destination = staged.destination;
    m_pendingRecord = std::move(staged.record);
    int code = staged.code;
    if (code == kCopyPending) {
        m_pendingDestinations.remove(destination);
        code = finishCopy(staged);
    }
    if (code == kCopyDone || code == kCopyReplaced || (code == kCopySourceMissing && m_packMissingFiles)) {
        if (code == kCopyReplaced && bundle.destinationTrack) {
            (void)updateMetaData(librarian, bundle.destinationTrack, UpdateTracksMetadataJob::kWriteNoPerformanceData);
            // Its record was written: it is read again as it is now.
            m_knownDestinations.remove(destination);
        }
        bundle.sourceUniversalId
            = bundle.sourceTrack ? bundle.sourceTrack->getUniversalId() : librarian::Librarian::kInvalidTrackId;
        lookUpDestination(bundle, destination, database);
        if (!requiresPacking(librarian, database, bundle))
            return kPacked;
        if (m_reportRefused)
            return kStopped;
        if (preparePacking(librarian, bundle, destination))
            return kPacked;
        setError(QStringLiteral("Packing failed"),
            QStringLiteral("%1 could not be packed. Packing was interrupted.").arg(source));
        setStatus(Status_Failed);
        return kStopped;
    }
    qCWarning(log_vantor_database_packing) << "Failed to copy file" << source << "reason" << code;
    if (code == kCopySourceMissing) {
        processMissingTrack(librarian, bundle.sourceTrack);
        return kPackedWithMissingFiles;
    }
    if (abortFlag().load())
        return kStopped;
    if (code == kCopyRefused)
        return kPackedWithRefusals;
    if (code == kCopyNoSpace) {
        setError(QStringLiteral("Packing failed"),
            QStringLiteral("%1 does not have enough space for the selected files.").arg(m_deviceName));
        return kStopped;
    }
    setError(QStringLiteral("Packing failed"),
        staged.error.isEmpty()
            ? QStringLiteral("%1 could not be copied. Packing was interrupted.").arg(source)
            : QStringLiteral("%1 could not be copied (%2). Packing was interrupted.").arg(source, staged.error));
    return kStopped;
}

void AbstractPackingJob::removeUnrecordedCopies(const DatabasePointer& database)
{
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return;
    int removed = 0;
    for (const QString& copy : m_copiesMade) {
        const std::string path = copy.toStdString();
        // Only this run's copies in the music folder, never through a link
        // out of the drive; a copy with a record, or whose record cannot be
        // looked up, stays.
        bool recorded = true;
        if (librarian::Track::existsEntryWithPath(path, *connection, recorded) != librarian::Ok || recorded
            || !PackingHelper::isSameOrBelow(copy, m_copiedTracksFolder)
            || !m_targets->refusal(path, Legacy::DriveWriter::TrackCopy).empty())
            continue;
        if (!QFile::remove(copy)) {
            qCWarning(log_vantor_database_packing) << "Unable to remove the copy without a record:" << copy;
            continue;
        }
        ++removed;
        // The folders it leaves empty go too, up to the music folder.
        QDir folder = QFileInfo(copy).dir();
        while (PackingHelper::isSameOrBelow(folder.absolutePath(), m_copiedTracksFolder)
            && QDir::cleanPath(folder.absolutePath()) != QDir::cleanPath(m_copiedTracksFolder)) {
            const QString name = folder.dirName();
            if (!folder.cdUp() || !folder.rmdir(name))
                break;
        }
    }
    m_copiesMade.clear();
    // What the run reports copied is what it leaves on the drive.
    m_filesCopied -= removed;
    m_copiesRemoved += removed;
    qCInfo(log_vantor_database_packing) << "Removed" << removed << "copies without records after the failure";
}

void AbstractPackingJob::lookUpDestinations(const std::vector<StagedTrack>& batch, const DatabasePointer& database)
{
    m_knownDestinations.clear();
    std::vector<std::string> paths;
    std::vector<QString> named;
    for (const StagedTrack& staged : batch)
        if (!staged.destination.isEmpty() && !m_knownDestinations.contains(staged.destination)) {
            m_knownDestinations.insert(staged.destination, nullptr);
            paths.push_back(staged.destination.toStdString());
            named.push_back(staged.destination);
        }
    std::vector<TrackPointer> found = database->findTracksByPaths(paths);
    for (std::size_t i = 0; i < named.size(); ++i)
        m_knownDestinations[named[i]] = std::move(found[i]);
    m_destinationsKnown = true;
}

void AbstractPackingJob::lookUpDestination(
    TrackBundle& bundle, const QString& destination, const DatabasePointer& database)
{
    if (m_destinationsKnown) {
        const auto known = m_knownDestinations.find(destination);
        if (known != m_knownDestinations.end()) {
            // A record of its own, as a look-up of its own gives.
            TrackPointer record = std::move(known.value());
            m_knownDestinations.erase(known);
            if (record) {
                bundle.destinationTrack = std::move(record);
                return;
            }
            // No record read: none to take, unless one exists that the full
            // row does not show (then the record is dropped, as before).
            if (!bundle.destinationTrack)
                return;
        }
    }
    if (database->isTrackInDatabase(destination.toStdString()))
        bundle.destinationTrack = database->findTrackByPath(destination.toStdString());
}

QString AbstractPackingJob::getSourceFilePath(const TrackBundle& bundle) const
{
    return bundle.sourceTrack ? QString::fromStdString(bundle.sourceTrack->getAbsoluteFilePath())
                              : bundle.sourceFilePath;
}

QString AbstractPackingJob::getFileDestination(const TrackBundle& bundle, const LibrarianPointer& librarian,
    const DatabasePointer& database, const QString& source)
{
    Q_UNUSED(database)
    QString destination;
    if (bundle.destinationTrack) {
        destination = QString::fromStdString(bundle.destinationTrack->getAbsoluteFilePath());
    } else if (bundle.sourceTrack) {
        if (PackingHelper::isSameOrBelow(source, m_driveMountPoint))
            return bundle.sourceFilePath;
        destination = m_existingFiles.copyOf(source);
        if (destination.isEmpty())
            destination = PackingHelper::buildDirectoryDestination(
                              QString::fromStdString(bundle.sourceTrack->_artist.getValue()),
                              QString::fromStdString(bundle.sourceTrack->_album.getValue()), m_databasePath)
                + PackingHelper::fitFileName(fileNameOf(source));
    } else if (!bundle.sourceFilePath.isEmpty()) {
        if (PackingHelper::isSameOrBelow(bundle.sourceFilePath, m_driveMountPoint))
            return bundle.sourceFilePath;
        destination = m_existingFiles.copyOf(bundle.sourceFilePath);
        if (destination.isEmpty()) {
            // The file's record is read from its tags once: it gives the
            // folder now and becomes the destination record later. A file
            // without tags goes to "Unknown Artist"/"Unknown Album".
            m_pendingRecord = recordOfFile(bundle, librarian);
            const TrackPointer& record = m_pendingRecord.first;
            destination = PackingHelper::buildDirectoryDestination(
                              record ? QString::fromStdString(record->_artist.getValue()) : QString(),
                              record ? QString::fromStdString(record->_album.getValue()) : QString(), m_databasePath)
                + PackingHelper::fitFileName(fileNameOf(bundle.sourceFilePath));
        }
    }
    return onDriveSpelling(destination);
}

QString AbstractPackingJob::onDriveSpelling(const QString& path) const
{
    if (!m_convertNames || !PackingHelper::isSameOrBelow(path, m_driveMountPoint) || path == m_driveMountPoint)
        return path;
    // The drive's own root keeps its spelling; only the names on it change.
    return m_driveMountPoint
        + ulvoUtils::path::transformMacSpecificCharactersToUnicode(path.mid(m_driveMountPoint.size()));
}

QString AbstractPackingJob::fixDestination(
    const QString& source, const QString& destination, const QString& folder) const
{
    QString base;
    QString extension;
    PackingHelper::splitFileName(fileNameOf(destination), base, extension);
    ulvoUtils::Crc32 sourceSum;
    QString candidate = destination;
    // A folder full of other files of that name ends the search: no name.
    constexpr int kMostCandidates = 10000;
    for (int n = 2; n <= kMostCandidates; ++n) {
        QFile existing(candidate);
        PathStatus existingFile = statusOf(candidate, false);
        if (!existingFile.exists)
            return candidate;
        // A link's name is taken; what it names may be the copy.
        if (existingFile.link)
            existingFile = statusOf(candidate, true);
        if (existingFile.file && existingFile.size == QFileInfo(source).size()) {
            if (sourceSum.isNull()) {
                QFile sourceBytes(source);
                sourceSum = ulvoUtils::Crc32(sourceBytes);
            }
            if (sourceSum.hasValue() && ulvoUtils::Crc32(existing) == sourceSum)
                return candidate;
        }
        candidate = folder + PackingHelper::fittedName(base, QStringLiteral(" (%1)").arg(n), extension);
    }
    qCWarning(log_vantor_database_packing) << "No free name for" << destination;
    return QString();
}

int AbstractPackingJob::beginCopy(StagedTrack& staged)
{
    const QString& source = staged.source;
    const QString& destination = staged.destination;
    const PathStatus sourceFile = statusOf(source, true);
    if (!sourceFile.exists)
        return kCopySourceMissing;
    // No folder is made, nor a file written or taken, through a link out of
    // the drive. The folders found real are not looked at again this packing.
    const std::string target = destination.toStdString();
    if (const std::string why = m_targets->refusal(target, Legacy::DriveWriter::TrackCopy); !why.empty()) {
        refuse(QStringLiteral("%1 is not packed: %2.").arg(source, QString::fromStdString(why)));
        return kCopyRefused;
    }
    const PathStatus destinationFile = statusOf(destination, true);
    if (destinationFile.exists && destinationFile.size == sourceFile.size)
        return kCopyDone;
    const std::size_t slash = target.rfind('/');
    const QString folder = QFileInfo(destination).absolutePath();
    if ((slash == std::string::npos || !m_targets->isCheckedFolder(target.substr(0, slash))) && !QDir(folder).exists()
        && !QDir().mkpath(folder)) {
        qCWarning(log_vantor_database_packing) << "Unable to create:" << folder;
        return kCopyNoFolder;
    }
    staged.copyStarted = m_packingTimer.isValid() ? m_packingTimer.elapsed() : 0;
    bool replaced = false;
    if (destinationFile.exists) {
        // A file the user keeps outside the music folder is never overwritten.
        if (!PackingHelper::isSameOrBelow(destination, m_copiedTracksFolder)) {
            qCWarning(log_vantor_database_packing) << "Rejected to update file on destination device:" << destination;
            return kCopyDone;
        }
        replaced = true;
    }
    if (!m_countedFiles.contains(source)) {
        // Counted now: the check took it for a copy already there.
        const std::int64_t needed = (sourceFile.size + m_blockSize - 1) / m_blockSize * m_blockSize;
        if (sourceFile.size > m_fileSizeLimit || needed > m_spaceLeft)
            return kCopyNoSpace;
        m_spaceLeft -= needed;
        m_countedFiles.insert(source);
    }
    staged.replaced = replaced;
    staged.bytes = sourceFile.size;
    staged.writing = m_writers->write(source, destination, replaced, staged.bytes);
    // Its name is taken from now on, for the names chosen after it (a copy
    // never written leaves a name that no file's size matches).
    if (!replaced)
        m_existingFiles.add(destination);
    return kCopyPending;
}

int AbstractPackingJob::takeCopy(StagedTrack& staged)
{
    if (!staged.writing)
        return kCopyFailed;
    const SafeFileCopy::Result written = staged.writing->take(staged.copy);
    staged.writing.reset();
    switch (written.status) {
    case SafeFileCopy::Status::Copied:
        return kCopyPending;
    case SafeFileCopy::Status::SourceMissing:
        return kCopySourceMissing;
    case SafeFileCopy::Status::Aborted:
        return kCopyFailed;
    case SafeFileCopy::Status::TargetTaken:
    case SafeFileCopy::Status::Failed:
        break;
    }
    qCWarning(log_vantor_database_packing)
        << "Failed copying file" << staged.source << "to" << staged.destination << ". Error:" << written.error;
    staged.error = written.error;
    return kCopyFailed;
}

int AbstractPackingJob::finishCopy(StagedTrack& staged)
{
    const SafeFileCopy::Result named = SafeFileCopy::name(staged.copy);
    if (named.status != SafeFileCopy::Status::Copied) {
        qCWarning(log_vantor_database_packing)
            << "Failed copying file" << staged.source << "to" << staged.destination << ". Error:" << named.error;
        staged.error = named.error;
        return kCopyFailed;
    }
    ++m_filesCopied;
    if (!staged.replaced)
        m_copiesMade << staged.destination;
    onFileCopied(staged.destination);
    if (log_vantor_database_packing().isInfoEnabled() && m_packingTimer.isValid()) {
        const float seconds
            = static_cast<float>(std::max<qint64>(1, m_packingTimer.elapsed() - staged.copyStarted)) / 1000.0f;
        const float megabytes = static_cast<float>(named.bytes) / 1024.0f / 1024.0f;
        qCInfo(log_vantor_database_packing).noquote() << QStringLiteral("Copied %1 to %2 | Speed %3 mb/s")
                                                             .arg(staged.source, staged.destination)
                                                             .arg(megabytes / seconds, 0, 'g');
    }
    return staged.replaced ? kCopyReplaced : kCopyDone;
}

bool AbstractPackingJob::requiresPacking(
    const LibrarianPointer& librarian, const DatabasePointer& database, TrackBundle& bundle)
{
    if (bundle.sourceTrack && bundle.sourceTrack == bundle.destinationTrack) {
        if (internalOnTrackPacked(bundle.sourceTrack, bundle.sourceTrack->getUniversalId(), bundle.position) != 0) {
            m_reportRefused = true;
            return true;
        }
        releaseResource(bundle.sourceFilePath);
        return false;
    }
    if (!bundle.destinationTrack)
        return true;
    if (!copyDataFromOriginalTrack(bundle.sourceTrack, bundle.destinationTrack, librarian, database))
        return true;
    if (internalOnTrackPacked(bundle.destinationTrack, getUniversalIdOfSource(bundle, *librarian), bundle.position)
        != 0) {
        m_reportRefused = true;
        return true;
    }
    releaseResource(bundle.sourceFilePath);
    return false;
}

bool AbstractPackingJob::copyDataFromOriginalTrack(const TrackPointer& source, const TrackPointer& destination,
    const LibrarianPointer& librarian, const DatabasePointer& database)
{
    if (!destination || !destination->isImported() || !source)
        return false;
    // The drive's record was read with its batch and its analysis may be a
    // deck's: only what differs from the source is written, over the rows
    // as stored now, so that what the window or another program stored on
    // the drive since (and the source does not change) stays.
    std::unique_lock<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
    bool performanceDataStored = false;
    if (source != destination) {
        destination->copyMetaDataFromTrack(*source);
        const auto connection = database->getDatabaseConnectionPerformanceData();
        const auto sourceData = librarian->getPerformanceDataByUniversalId(source->getUniversalId());
        const auto destinationData = librarian->getPerformanceDataByUniversalId(destination->getUniversalId());
        if (connection && sourceData && destinationData) {
            // The record is shared with the window, which reads it on its
            // thread: it takes the copy once the drive's library kept it.
            const std::unique_lock<std::mutex> record = SavePerformanceDataJob::recordLock(*destinationData);
            performanceDataStored = destinationData->saveDataFrom(*sourceData, *connection) == librarian::Ok;
            if (!performanceDataStored)
                qCWarning(log_vantor_database_packing) << Q_FUNC_INFO << "Failed to save performance data to track"
                                                       << QString::fromStdString(destination->getAbsoluteFilePath());
        }
    }
    if (destination->_hasMetaDataOfPackedTrackChanged.getValue())
        destination->_hasMetaDataOfPackedTrackChanged.setValue(false);
    if (destination->_hasPerformanceDataOfPackedTrackChanged.getValue())
        destination->_hasPerformanceDataOfPackedTrackChanged.setValue(false);
    const librarian::EErrorCode saved = destination->saveChangedColumns(true);
    saves.unlock();
    // A deck holding the drive's copy shows what was stored (observers run
    // outside the lock: they may read the record).
    if (performanceDataStored)
        librarian->notifyPerformanceDataChangeObservers(destination->getUniversalId(), false);
    if (saved == librarian::Ok)
        return true;
    qCWarning(log_vantor_database_packing)
        << Q_FUNC_INFO << "Failed to save metadata data to track"
        << QString::fromStdString(destination->getAbsoluteFilePath()) << "errorCode" << static_cast<int>(saved);
    return false;
}

bool AbstractPackingJob::preparePacking(
    const LibrarianPointer& librarian, TrackBundle& bundle, const QString& destination)
{
    if (bundle.sourceTrack) {
        // The drive's record gets its own copy: the insert gives it an id.
        const auto sourceData = librarian->getPerformanceDataByUniversalId(bundle.sourceTrack->getUniversalId());
        bundle.destinationPerformanceData = std::make_shared<librarian::PerformanceData>();
        if (sourceData)
            bundle.destinationPerformanceData->copyDataFrom(*sourceData);
        if (!bundle.sourceTrack->isImported()
            && PackingHelper::isSameOrBelow(
                QString::fromStdString(bundle.sourceTrack->getAbsoluteFilePath()), m_destinationPath)) {
            auto moved = std::make_shared<librarian::Track>();
            const librarian::EErrorCode result
                = librarian->moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(bundle.sourceTrack, *moved);
            if (result != librarian::Ok) {
                qCWarning(log_vantor_database_packing) << "Failed to move track errorCode:" << static_cast<int>(result);
                return false;
            }
            bundle.destinationTrack = moved;
            bundle.needsInsert = false;
            // The library now holds a record the batch's look-up did not see.
            m_destinationsKnown = false;
        } else {
            // The copy keeps the source's library and id until the insert:
            // the copied-track row names them.
            bundle.destinationTrack = std::make_shared<librarian::Track>(*bundle.sourceTrack);
            bundle.needsInsert = true;
        }
        bundle.destinationTrack->_isExternalTrack.setValue(false);
        bundle.destinationTrack->_path.setValue(destination.toStdString());
        bundle.destinationTrack->_filename.setValue(fileNameOf(destination).toStdString());
    } else if (!bundle.destinationTrack) {
        auto record = m_pendingRecord.first ? m_pendingRecord : makeTrackAndPerformanceData(librarian, destination);
        if (!record.first)
            return false;
        record.first->_path.setValue(destination.toStdString());
        record.first->_filename.setValue(fileNameOf(destination).toStdString());
        bundle.destinationTrack = record.first;
        bundle.destinationPerformanceData = record.second;
        bundle.needsInsert = true;
    }
    m_pendingRecord = {};

    QueuedBundles& queue
        = PackingHelper::isSameOrBelow(destination, m_copiedTracksFolder) ? m_bundlesToAddAsCopies : m_bundlesToAdd;
    if (TrackBundle* queued = findButPushBackIfNotFound(bundle, queue)) {
        if (&queue == &m_bundlesToAddAsCopies)
            bundle.destinationTrack = queued->destinationTrack;
        m_bundlesAlreadyPacked.push_back(bundle);
    }
    return true;
}

std::pair<AbstractPackingJob::TrackPointer, std::shared_ptr<librarian::PerformanceData>>
AbstractPackingJob::makeTrackAndPerformanceData(const LibrarianPointer& librarian, const QString& path)
{
    auto record = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
    if (record.first)
        (void)updateMetaData(librarian, record.first,
            UpdateTracksMetadataJob::kWriteNoPerformanceData | UpdateTracksMetadataJob::kSaveNoTracks);
    return record;
}

bool AbstractPackingJob::needsRecordOfFile(const TrackBundle& bundle) const
{
    return !bundle.destinationTrack && !bundle.sourceTrack && !bundle.sourceFilePath.isEmpty()
        && !PackingHelper::isSameOrBelow(bundle.sourceFilePath, m_driveMountPoint)
        && m_existingFiles.copyOf(bundle.sourceFilePath).isEmpty() && sourceRefusal(bundle.sourceFilePath).isEmpty();
}

void AbstractPackingJob::readRecordsAhead(std::size_t current)
{
    if (!m_readAhead || m_readAhead->threads() == 0)
        return;
    const std::size_t end = std::min(m_bundles.size(), current + kReadAhead);
    for (; m_readsAskedUpTo < end; ++m_readsAskedUpTo) {
        const TrackBundle& bundle = m_bundles[m_readsAskedUpTo];
        if (!needsRecordOfFile(bundle))
            continue;
        m_readAhead->ask(m_readsAskedUpTo, bundle.sourceFilePath);
        m_readAsked[m_readsAskedUpTo] = 1;
    }
}

std::pair<AbstractPackingJob::TrackPointer, std::shared_ptr<librarian::PerformanceData>>
AbstractPackingJob::recordOfFile(const TrackBundle& bundle, const LibrarianPointer& librarian)
{
    const auto place = static_cast<std::size_t>(&bundle - m_bundles.data());
    if (!m_readAhead || place >= m_readAsked.size() || !m_readAsked[place]) {
        if (!QFileInfo::exists(bundle.sourceFilePath))
            return {};
        return makeTrackAndPerformanceData(librarian, bundle.sourceFilePath);
    }
    // Taken once: a second look (its name taken meanwhile) reads again.
    m_readAsked[place] = 0;
    TagReadAhead::Record read = m_readAhead->take(place);
    if (read.record.first && !read.read)
        UpdateTracksMetadataJob::warnNotRefreshed(
            1, { bundle.sourceFilePath + QStringLiteral(": ") + QString::fromStdString(read.problem) });
    return std::move(read.record);
}

bool AbstractPackingJob::updateMetaData(const LibrarianPointer& librarian, const TrackPointer& track, int flags)
{
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(
        std::vector<TrackPointer> { track }, librarian, nullptr, flags);
    job->blockingExecute();
    if (job->status() == Status_Success)
        return true;
    qCWarning(log_vantor_database_packing)
        << "Unable to filled blank track with meta data"
        << (track ? QString::fromStdString(track->getAbsoluteFilePath()) : QString());
    return false;
}

AbstractPackingJob::TrackBundle* AbstractPackingJob::findButPushBackIfNotFound(
    const TrackBundle& bundle, QueuedBundles& queued)
{
    if (bundle.sourceUniversalId != -1)
        if (const auto found = queued.bySource.find(bundle.sourceUniversalId); found != queued.bySource.end())
            return &queued.bundles[found.value()];
    const QString name = bundle.destinationTrack ? kindKey(*bundle.destinationTrack) : QString();
    if (!name.isEmpty())
        if (const auto found = queued.byName.find(name); found != queued.byName.end())
            return &queued.bundles[found.value()];
    const std::size_t index = queued.bundles.size();
    queued.bundles.push_back(bundle);
    if (bundle.sourceUniversalId != -1)
        queued.bySource.insert(bundle.sourceUniversalId, index);
    if (!name.isEmpty())
        queued.byName.insert(name, index);
    return nullptr;
}

bool AbstractPackingJob::packTracks(const LibrarianPointer& librarian, QueuedBundles& queued, bool rememberAsCopies)
{
    if (aborted())
        return false;
    if (queued.bundles.empty())
        return true;
    std::vector<librarian::Librarian::TrackWithPerformanceData> pairs;
    for (const TrackBundle& bundle : queued.bundles)
        if (bundle.needsInsert && bundle.destinationTrack)
            pairs.emplace_back(bundle.destinationTrack,
                bundle.destinationPerformanceData ? bundle.destinationPerformanceData
                                                  : std::make_shared<librarian::PerformanceData>());
    const librarian::EErrorCode added = rememberAsCopies
        ? librarian->addTracksWithPerformanceDataAndRememberTracksAsCopied(
            pairs, librarian::NormalDatabase, m_interruptor)
        : librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, m_interruptor);
    for (const auto& pair : pairs)
        if (!pair.first->_id.isNull())
            ++m_recordsInserted;
    if (added != librarian::Ok) {
        qCWarning(log_vantor_database_packing) << "Failed to pack tracks errorCode:" << static_cast<int>(added);
        if (abortFlag().load()) {
            setStatus(Status_Aborted);
        } else {
            fail(QStringLiteral("Packing failed"),
                QStringLiteral("The library on %1 could not be updated. Packing was interrupted.").arg(m_deviceName));
        }
        return false;
    }
    bool refused = false;
    for (const TrackBundle& bundle : queued.bundles) {
        if (!refused) {
            if (onTrackPacked(bundle.destinationTrack, bundle.sourceUniversalId, bundle.position) == 0) {
                if (bundle.destinationTrack && !bundle.destinationTrack->_isAnalyzed.getValue())
                    m_analysisHelper.analyze(bundle.destinationTrack->getUniversalId());
            } else {
                refused = true;
            }
        }
        releaseResource(bundle.sourceFilePath);
    }
    if (refused) {
        qCWarning(log_vantor_database_packing) << "Failed to pack tracks errorCode:" << static_cast<int>(librarian::Ok);
        setStatus(Status_Failed);
        return false;
    }
    return true;
}

int AbstractPackingJob::internalOnTrackPacked(const TrackPointer& track, qint64 sourceUniversalId, int position)
{
    const int result = onTrackPacked(track, sourceUniversalId, position);
    if (result != 0)
        return result;
    if (track && !track->_isAnalyzed.getValue())
        m_analysisHelper.analyze(track->getUniversalId());
    return 0;
}

void AbstractPackingJob::processMissingTrack(const LibrarianPointer& librarian, const TrackPointer& sourceTrack)
{
    // It writes to a library (maybe the destination): what was read goes.
    m_destinationsKnown = false;
    if (!m_missingTracksList) {
        m_missingTracksList = std::make_shared<librarian::List>();
        m_missingTracksListPath = { "Missing Tracks", "Packing Job" };
        const auto device = librarian ? librarian->getDefaultDevice() : nullptr;
        const auto database = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
        const librarian::EErrorCode created = database ? librarian->createList(librarian::Crate, database,
                                                  m_missingTracksListPath, false, *m_missingTracksList, true)
                                                       : librarian::NullDatabase;
        if (created != librarian::Ok) {
            qCWarning(log_vantor_database_packing)
                << "Unable to create the crate of missing tracks, error" << static_cast<int>(created);
            m_missingTracksList.reset();
            m_missingTracksListPath.clear();
            return;
        }
        QString crate
            = QString::fromStdString(m_missingTracksList->getPath()).replace(QLatin1Char(';'), QLatin1Char('/'));
        if (crate.endsWith(QLatin1Char('/')))
            crate.chop(1);
        setError(QStringLiteral("Packing failed"),
            QStringLiteral(
                "Some files could not be packed. To remove these tracks, check the crate \"%1\", select all, "
                "right click and then select \"Remove from Collection\".")
                .arg(crate));
    }
    if (!sourceTrack)
        return;
    if (const librarian::EErrorCode added = m_missingTracksList->addTrack(sourceTrack, -1, true, true);
        added != librarian::Ok)
        qCWarning(log_vantor_database_packing)
            << "Unable to record the missing track" << QString::fromStdString(sourceTrack->getAbsoluteFilePath())
            << "error" << static_cast<int>(added);
}

qint64 AbstractPackingJob::getUniversalIdOfSource(const TrackBundle& bundle, librarian::Librarian& librarian) const
{
    if (bundle.sourceUniversalId != -1)
        return bundle.sourceUniversalId;
    if (const TrackPointer track = librarian.findTrackByPath(fs::path(bundle.sourceFilePath.toStdString())))
        return track->getUniversalId();
    qCWarning(log_vantor_database_packing)
        << "Unable to retrieve universal id of source track:" << bundle.sourceFilePath;
    return -1;
}
