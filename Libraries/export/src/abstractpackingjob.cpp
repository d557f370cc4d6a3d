// The run sequence of a packing job: the frame, the free-space check, the
// drive locks and the per-track loop.
#include "export/abstractpackingjob.h"

#include "export/safefilecopy.h"

#include "libjobs/adding/tagreadahead.h"
#include "libjobs/libjobslogging.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/tracktags.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/preferences/librarypreferences.h"

#include "legacy/drivetargets.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/filelisting.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{

const char* const kPackingFailed = "Packing failed";
const char* const kNoFilesPacked = "No Files Packed";

bool hasPackMissingFilesSwitch()
{
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (const QString& argument : arguments)
        if (argument.compare(QLatin1String("-packMissingFiles"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The error of a run whose drive or library went away.
QString noLongerAvailable(const QString& deviceName)
{
    return QStringLiteral("%1 is no longer available. Packing was interrupted.").arg(deviceName);
}

QString withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

AbstractPackingJob::AbstractPackingJob(std::shared_ptr<librarian::Librarian> librarian,
    ulvo::refptr<LibrarianController> controller, const QString& destinationFolder, StateMap* stateMap,
    const LibraryPreferences& preferences)
    : m_librarian(librarian)
    , m_destinationPath(withTrailingSlash(destinationFolder))
    , m_packMissingFiles(hasPackMissingFilesSwitch())
    , m_analysisHelper(true, stateMap, preferences)
{
    if (librarian) {
        const fs::path mountPoint = librarian->getDriveMountPoint(fs::path(m_destinationPath.toStdString()));
        m_driveMountPoint = QString::fromStdString(mountPoint.lexically_normal().string());
        while (m_driveMountPoint.size() > 1 && m_driveMountPoint.endsWith(QLatin1Char('/')))
            m_driveMountPoint.chop(1);
    }
    if (controller)
        m_deviceName = controller->deviceName(m_driveMountPoint);
    if (m_deviceName.isEmpty())
        m_deviceName = m_driveMountPoint;
    m_driveFacts = std::make_shared<SystemDriveFacts>(controller ? controller->hotPlugger() : nullptr);
    m_packingTimer.start();
}

AbstractPackingJob::AbstractPackingJob(std::shared_ptr<librarian::Librarian> librarian,
    const QString& destinationFolder, StateMap* stateMap, const LibraryPreferences& preferences)
    : AbstractPackingJob(
        std::move(librarian), ulvo::refptr<LibrarianController>(), destinationFolder, stateMap, preferences)
{
}

AbstractPackingJob::~AbstractPackingJob()
{
    if (log_vantor_database_packing_chronometry().isInfoEnabled())
        qCInfo(log_vantor_database_packing_chronometry)
            << "Packing finished duration:" << m_packingTimer.elapsed() << "ms";
}

void AbstractPackingJob::setFilesToPack(const QStringList& files)
{
    m_filesToPack = files;
}

void AbstractPackingJob::setUrlsToPack(const QList<QUrl>& urls, const QRegExp& filter, bool recurseIntoFolders)
{
    m_urlsToPack = urls;
    m_urlFilter = filter;
    m_recurseIntoFolders = recurseIntoFolders;
}

void AbstractPackingJob::setUniversalTrackIdsToPack(const QVector<qint64>& ids)
{
    m_universalTrackIdsToPack = ids;
}

void AbstractPackingJob::setTracksToPack(const std::vector<std::shared_ptr<librarian::Track>>& tracks)
{
    m_tracksToPack = tracks;
}

void AbstractPackingJob::setTracksWithPositionToPack(const std::vector<TrackWithPosition>& tracks)
{
    m_tracksWithPositionToPack = tracks;
}

void AbstractPackingJob::setDriveFacts(std::shared_ptr<const PackingDriveFacts> facts)
{
    if (facts)
        m_driveFacts = std::move(facts);
}

void AbstractPackingJob::requestAbort()
{
    Job::requestAbort();
    m_interruptor.interrupt();
}

void AbstractPackingJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    prePacking(self);
    // The drives are released however the run ends.
    struct PostPacking {
        AbstractPackingJob& job;
        ~PostPacking() { job.postPacking(); }
    } post { *this };
    m_result = executePacking();
}

void AbstractPackingJob::prePacking(ThreadWeaver::JobPointer self)
{
    m_self = std::move(self);
    lockResource(QDir(m_destinationPath).absolutePath());
}

void AbstractPackingJob::postPacking()
{
    m_writerLock.reset();
    releaseResources();
    m_self.reset();
}

int AbstractPackingJob::executePacking()
{
    reportProgressOf(0.0f);
    const LibrarianPointer librarian = m_librarian.lock();
    if (!librarian)
        return fail(QLatin1String(kPackingFailed), noLongerAvailable(m_deviceName));
    int result = kStopped;
    // What the library layer throws ends the job as a failure, not the program.
    try {
        result = packingSequence(librarian);
    } catch (const std::exception& error) {
        qCWarning(log_vantor_database_packing) << "Packing stopped by an error:" << error.what();
        fail(QLatin1String(kPackingFailed),
            QStringLiteral("Packing to %1 was interrupted: %2").arg(m_deviceName, QString::fromUtf8(error.what())));
    }
    // A failed run leaves no copy without its record (a full drive keeps
    // no half of a packing); an aborted one keeps its copies for the re-run,
    // and so does one whose drive went: its library is not opened again.
    if (result == kStopped && status() == Status_Failed && !m_copiesMade.isEmpty() && !driveWentAway()) {
        try {
            removeUnrecordedCopies(
                librarian->getOrCreateDatabaseForDatabaseRootPath(fs::path(m_destinationPath.toStdString())));
        } catch (const std::exception& error) {
            qCWarning(log_vantor_database_packing) << "Copies without records were not removed:" << error.what();
        }
    }
    // Stopped because its drive was pulled out (the pulling stops the jobs
    // using the drive): a failure that says so, never taken for a stop the
    // user asked for.
    if (result == kStopped && status() == Status_Aborted && driveWentAway())
        fail(QLatin1String(kPackingFailed), noLongerAvailable(m_deviceName));
    if (result != kStopped)
        reportProgressOf(1.0f);
    return result;
}

int AbstractPackingJob::packingSequence(const LibrarianPointer& librarian)
{
    m_driveListed = m_driveFacts->isListed(m_driveMountPoint).value_or(false);
    // A drive mounted read-only takes nothing: refused before its library is
    // made or opened, so the drive stays listed as it was.
    if (const DriveSpace space = m_driveFacts->space(m_driveMountPoint); space.available && space.readOnly)
        return fail(QLatin1String(kPackingFailed),
            QStringLiteral("%1 is read-only. Nothing was packed onto it.").arg(m_deviceName));
    const DatabasePointer database
        = librarian->getOrCreateDatabaseForDatabaseRootPath(fs::path(m_destinationPath.toStdString()));
    if (!database) {
        // Another writer held the drive's library past the wait: it was not
        // opened, and nothing was written.
        const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(m_destinationPath.toStdString());
        const std::string why = device ? device->takeUnusableMessage() : std::string();
        if (!why.empty())
            return fail(QLatin1String(kPackingFailed),
                QStringLiteral("Packing to %1 could not start: %2.").arg(m_deviceName, QString::fromStdString(why)));
    }
    if (!database || !prepareCopiedTracksFolder(database))
        return fail(QLatin1String(kPackingFailed), noLongerAvailable(m_deviceName));
    // One writer of the destination library at a time.
    std::string why;
    m_writerLock = librarian::LibraryWriterLock::take(m_databasePath.toStdString(), why);
    if (!m_writerLock)
        return fail(QLatin1String(kPackingFailed),
            QStringLiteral("Packing to %1 could not start: %2.").arg(m_deviceName, QString::fromStdString(why)));
    // Tracks a killed run left without their performance-data rows get them,
    // and rows left without a track go, before this run reads or copies any.
    if (const librarian::EErrorCode reconciled = database->reconcilePerformanceData(); reconciled != librarian::Ok)
        qCWarning(log_vantor_database_packing)
            << "The drive's performance data was not matched to its tracks, error" << static_cast<int>(reconciled);
    m_targets = std::make_unique<Legacy::DriveTargets>(m_driveMountPoint.toStdString());
    // This run alone writes to the drive's library (the lock above) and makes
    // no links: a folder on the way found real stays so for its copies.
    m_targets->keepFolderChecks();
    m_convertNames = ulvoUtils::file::detail::needsNameConversion(m_driveFacts->fileSystemType(m_driveMountPoint));

    if (!m_urlsToPack.isEmpty()) {
        const std::atomic<bool>& abort = abortFlag();
        m_filesToPack = ulvoUtils::file::filesFromUrls(
            m_urlsToPack, m_urlFilter, m_recurseIntoFolders, [&abort] { return abort.load(); });
    }
    if (aborted())
        return kStopped;

    if (!m_filesToPack.isEmpty())
        findTracksToPack(librarian, m_filesToPack, database);
    else if (!m_universalTrackIdsToPack.isEmpty())
        findTracksToPack(librarian, m_universalTrackIdsToPack, database);
    else if (!m_tracksToPack.empty())
        findTracksToPack(m_tracksToPack, database);
    else if (!m_tracksWithPositionToPack.empty())
        findTracksToPack(m_tracksWithPositionToPack, database);
    if (aborted())
        return kStopped;
    // A track whose earlier copy cannot be looked up is never taken for one
    // not packed yet: that would copy it again beside its copy.
    if (m_copiesUnread)
        return fail(QLatin1String(kPackingFailed),
            QStringLiteral("The library on %1 could not be read. Packing was interrupted.").arg(m_deviceName));

    filterTracksToPack(librarian);
    if (m_filesToPack.isEmpty()) {
        const QStringList gathered = gatherFilePathsOfBundles();
        const QMutexLocker lock(mutex());
        m_filesToPack = gathered;
    }
    for (const TrackBundle& bundle : m_bundles)
        lockResource(bundle.sourceFilePath);
    return processTracks(librarian, database);
}

int AbstractPackingJob::processTracks(const LibrarianPointer& librarian, const DatabasePointer& database)
{
    if (aborted())
        return kStopped;
    if (m_bundles.empty())
        return kPacked;

    // What a killed run left behind goes first, so it is neither listed nor
    // taken for a copy.
    if (const int removed = SafeFileCopy::removeLeftovers(m_databasePath))
        qCInfo(log_vantor_database_packing) << "Removed" << removed << "unfinished copies below" << m_databasePath;
    std::error_code listingError;
    const QStringList existing = PackingHelper::allFilesRecursivly(m_copiedTracksFolder, listingError);
    if (listingError)
        return fail(QLatin1String(kPackingFailed),
            QStringLiteral("%1 could not be read (%2). Packing was interrupted.")
                .arg(m_copiedTracksFolder, QString::fromStdString(listingError.message())));
    m_existingFiles = MusicFolderIndex(existing);

    const QStringList filesToCopy = selectFilesToCopy(m_filesToPack);
    if (!isEnoughSpaceAvailable(filesToCopy) || aborted())
        return kStopped;
    if (onPackingStarted() != 0) {
        setStatus(Status_Failed);
        return kStopped;
    }

    const std::size_t count = m_bundles.size();
    // The records of files no library knows are read ahead on other threads;
    // this one chooses every destination and writes every copy and record.
    const auto filesToRead = static_cast<std::size_t>(std::count_if(
        m_bundles.begin(), m_bundles.end(), [this](const TrackBundle& bundle) { return needsRecordOfFile(bundle); }));
    m_readAhead = std::make_unique<TagReadAhead>(
        [librarian](const QString& path) {
            TagReadAhead::Record read;
            // A missing file has no record: it is found missing when copied.
            if (!QFileInfo::exists(path))
                return read;
            read.record = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
            TrackTags::Options options;
            options.performanceData = false;
            const TrackTags::Result refreshed = TrackTags::refreshFromFile(*librarian, read.record.first, options);
            read.read = refreshed.succeeded();
            read.problem = refreshed.problem;
            return read;
        },
        TagReadAhead::threadsFor(filesToRead));
    m_readAsked.assign(count, 0);
    m_readsAskedUpTo = 0;
    m_writers = std::make_unique<CopyWriters>(kCopyWriters, abortFlag());
    // The readers and writers end with the loop, however it ends (after
    // the batch's copies, declared below, are let go).
    struct StopReading {
        AbstractPackingJob& job;
        ~StopReading()
        {
            job.m_writers.reset();
            job.m_readAhead.reset();
            job.m_readAsked.clear();
        }
    } stopReading { *this };
    const float step = 0.65f / static_cast<float>(count + 1);
    float progress = 0.35f;
    std::size_t done = 0;
    bool missing = false;
    // Counts one track's result; false when packing stops.
    const auto counted = [&](int result) {
        if (result == kPacked) {
            progress += step;
            reportProgressOf(progress);
            onTracksRemainingChanged(static_cast<unsigned long>(count - done));
            ++done;
        } else if (result == kPackedWithMissingFiles) {
            missing = true;
        } else if (result == kPackedWithRefusals) {
            // Passed over, counted: the rest is packed.
        } else {
            setStatus(abortFlag().load() ? Status_Aborted : Status_Failed);
            return false;
        }
        return true;
    };
    // The tracks go in batches: their copies are written, written out to
    // the drive with one sync, then named and their records prepared in
    // order. After an abort the copies not named yet go.
    std::vector<StagedTrack> batch;
    int batchFiles = 0;
    std::int64_t batchBytes = 0;
    const auto finishBatch = [&]() {
        for (StagedTrack& staged : batch)
            if (staged.code == kCopyPending)
                staged.code = takeCopy(staged);
        std::vector<SafeFileCopy::Pending*> copies;
        for (StagedTrack& staged : batch)
            if (staged.code == kCopyPending)
                copies.push_back(&staged.copy);
        if (!copies.empty()) {
            const SafeFileCopy::Result synced = SafeFileCopy::sync(copies);
            if (synced.status != SafeFileCopy::Status::Copied) {
                qCWarning(log_vantor_database_packing)
                    << "Failed writing out" << copies.size() << "copies. Error:" << synced.error;
                for (StagedTrack& staged : batch)
                    if (staged.code == kCopyPending) {
                        staged.code = kCopyFailed;
                        staged.error = synced.error;
                    }
            }
        }
        lookUpDestinations(batch, database);
        bool goOn = true;
        for (StagedTrack& staged : batch) {
            if (!goOn || aborted())
                break;
            goOn = counted(finishTrack(staged, librarian, database));
        }
        batch.clear();
        m_pendingDestinations.clear();
        m_knownDestinations.clear();
        m_destinationsKnown = false;
        batchFiles = 0;
        batchBytes = 0;
        return goOn;
    };
    for (TrackBundle& bundle : m_bundles) {
        if (aborted())
            break;
        readRecordsAhead(static_cast<std::size_t>(&bundle - m_bundles.data()));
        StagedTrack staged;
        staged.bundle = &bundle;
        int result = stageTrack(staged, librarian, database);
        if (result == kCollides) {
            if (!finishBatch())
                return kStopped;
            if (aborted())
                break;
            staged = StagedTrack();
            staged.bundle = &bundle;
            result = stageTrack(staged, librarian, database);
        }
        if (result != kStaged) {
            // The tracks before it are done first, as they came.
            if (!finishBatch() || !counted(result))
                return kStopped;
            continue;
        }
        if (staged.code == kCopyPending) {
            ++batchFiles;
            batchBytes += staged.bytes;
        }
        batch.push_back(std::move(staged));
        if ((batchFiles >= kBatchFiles || batchBytes >= kBatchBytes) && !finishBatch())
            return kStopped;
    }
    if (!finishBatch())
        return kStopped;

    // After an abort nothing is added: the files copied stay.
    if (aborted())
        return kStopped;
    reportProgressMessage(m_self, QStringLiteral("Updating Database"));
    if (!packTracks(librarian, m_bundlesToAddAsCopies, true) || !packTracks(librarian, m_bundlesToAdd, false))
        return kStopped;
    for (const TrackBundle& bundle : m_bundlesAlreadyPacked) {
        if (onTrackPacked(bundle.destinationTrack, bundle.sourceUniversalId, bundle.position) != 0) {
            setStatus(Status_Failed);
            return kStopped;
        }
        if (bundle.destinationTrack && !bundle.destinationTrack->_isAnalyzed.getValue())
            m_analysisHelper.analyze(bundle.destinationTrack->getUniversalId());
    }
    if (onPackingFinished() != 0) {
        setStatus(Status_Failed);
        return kStopped;
    }
    if (m_refused > 0) {
        fail(QLatin1String(kPackingFailed),
            m_refused == 1 ? m_firstRefusal
                           : QStringLiteral("%1 tracks were not packed: %2").arg(m_refused).arg(m_firstRefusal));
        return kPackedWithRefusals;
    }
    if (missing) {
        setStatus(Status_Failed);
        return kPackedWithMissingFiles;
    }
    return kPacked;
}

QString AbstractPackingJob::sourceRefusal(const QString& path) const
{
    // The drive's own library folder holds its database and its music: only
    // the music is a source.
    if (PackingHelper::isSameOrBelow(path, m_databasePath) && !PackingHelper::isSameOrBelow(path, m_copiedTracksFolder))
        return QStringLiteral("%1 is a file of the library on %2, not a track; it is not packed.")
            .arg(path, m_deviceName);
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    static const QStringList audio = ulvoFileFormats::supportedReadExtensions();
    if (dot <= 0 || !audio.contains(name.mid(dot).toLower()))
        return QStringLiteral("%1 is no audio file of a supported type; it is not packed.").arg(path);
    return {};
}

void AbstractPackingJob::refuse(const QString& why)
{
    qCWarning(log_vantor_database_packing).noquote() << why;
    if (m_firstRefusal.isEmpty())
        m_firstRefusal = why;
    ++m_refused;
}

bool AbstractPackingJob::aborted()
{
    if (!abortFlag().load())
        return false;
    setStatus(Status_Aborted);
    return true;
}

bool AbstractPackingJob::driveWentAway() const
{
    return m_driveListed && !m_driveFacts->isListed(m_driveMountPoint).value_or(true);
}

int AbstractPackingJob::fail(const QString& title, const QString& message)
{
    setError(title, message);
    setStatus(Status_Failed);
    return kStopped;
}

bool AbstractPackingJob::isEnoughSpaceAvailable(const QStringList& filesToCopy)
{
    const DriveSpace space = m_driveFacts->space(m_driveMountPoint);
    if (!space.available) {
        fail(QLatin1String(kPackingFailed), noLongerAvailable(m_deviceName));
        return false;
    }
    const std::int64_t limit = m_driveFacts->fileSizeLimit(m_driveMountPoint);
    const std::int64_t block = std::max<std::int64_t>(1, space.blockSize);
    std::int64_t total = 0;
    bool enough = true;
    for (const QString& path : filesToCopy) {
        if (abortFlag().load()) {
            setStatus(Status_Aborted);
            return true;
        }
        // A missing file counts 0 bytes (it is found missing when copied).
        const std::int64_t size = QFileInfo(path).size();
        if (size > limit) {
            fail(QLatin1String(kNoFilesPacked), QStringLiteral("%1 is too large for %2.").arg(path, m_deviceName));
            return false;
        }
        // A file takes whole blocks on the drive.
        total += (size + block - 1) / block * block;
        if (total > space.bytesFree)
            enough = false;
    }
    // The records of the tracks not on the drive yet, measured together.
    std::vector<TrackPointer> measured;
    for (const TrackBundle& bundle : m_bundles)
        if (bundle.sourceTrack && !bundle.destinationTrack)
            measured.push_back(bundle.sourceTrack);
    if (enough && !measured.empty()) {
        if (abortFlag().load()) {
            setStatus(Status_Aborted);
            return true;
        }
        for (const std::int64_t bytes : bytesUsedOf(measured))
            total += bytes;
        if (total > space.bytesFree)
            enough = false;
    }
    m_spaceLeft = space.bytesFree - total;
    m_blockSize = block;
    m_fileSizeLimit = limit;
    m_countedFiles = QSet<QString>(filesToCopy.begin(), filesToCopy.end());
    if (!enough) {
        fail(QLatin1String(kNoFilesPacked),
            QStringLiteral("%1 does not have enough space for the selected files.").arg(m_deviceName));
        return false;
    }
    return true;
}

void AbstractPackingJob::onTracksRemainingChanged(unsigned long remaining)
{
    reportProgressMessage(m_self,
        QStringLiteral("%1 %2 remaining")
            .arg(remaining)
            .arg(remaining == 1 ? QStringLiteral("Track") : QStringLiteral("Tracks")));
}

void AbstractPackingJob::reportProgressOf(float progress)
{
    reportProgress(m_self, progress);
}

void AbstractPackingJob::lockResource(const QString& path)
{
    m_driveLocks.lock(resourceLockInterface(), m_self, path);
}

void AbstractPackingJob::releaseResource(const QString& path)
{
    m_driveLocks.release(resourceLockInterface(), m_self, path);
}

void AbstractPackingJob::releaseResources()
{
    m_driveLocks.releaseAll(resourceLockInterface(), m_self);
}
