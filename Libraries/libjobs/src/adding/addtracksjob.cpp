#include "libjobs/adding/addtracksjob.h"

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

#include <QDebug>
#include <QFileInfo>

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

// The URLs whose files or folders exist (or lie on a peer); a warning names each other one.
QList<QUrl> existingUrls(const QList<QUrl>& urls)
{
    QList<QUrl> existing;
    for (const QUrl& url : urls) {
        const QString path = ulvoUtils::file::asQString(url);
        if (ulvoNfs::isNetworkPath(path) || QFileInfo::exists(path))
            existing.append(url);
        else
            qCWarning(log_vantor_database) << "File or folder to add does not exist:" << path;
    }
    return existing;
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
        m_pendingIds.reserve(LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase);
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
        for (std::size_t i = 0; i < count; ++i) {
            if (aborted())
                return;
            const bool last = i + 1 == count;
            QString path = withNetworkUrlPrefix(files[static_cast<int>(i)]);
            if (isPackedDeckSet(path)) {
                const QString stateFile = m_job.importDeckSet(path);
                if (stateFile.isEmpty()) {
                    qCWarning(log_vantor_database).noquote() << kRunSignature << "Unable to import deck set:" << path;
                    if (last && !writeBatch(path))
                        return;
                    continue;
                }
                path = stateFile;
            }
            addFile(path);
            progress += step;
            // Only tracks known to a library count towards a full batch.
            if ((last || m_pendingIds.size() >= LibraryJobs::kNumberOfTracksToAddAtOnceToDatabase
                    || m_schedule.isOverdue())
                && !writeBatch(path))
                return;
            LibraryJobs::reportProgress(m_job, m_self, progress);
            LibraryJobs::reportProgressMessage(m_job, m_self, LibraryJobs::remainingMessage(count - i));
        }
    }

private:
    bool aborted()
    {
        if (!m_job.shouldAbort(m_self))
            return false;
        m_job.setStatus(Status_Aborted);
        return true;
    }

    void addFile(const QString& path)
    {
        const QString nfc = path.normalized(QString::NormalizationForm_C);
        const std::string key = nfc.toStdString();
        const std::shared_ptr<librarian::Track> track = m_finder.find(key);
        if (!track)
            addNewRecord(nfc);
        else if (m_databaseType == librarian::NormalDatabase)
            moveIntoLibrary(track);
        else
            referenceInTarget(track, key);
    }

    // A file of no library: a record with its path and names, filled from
    // the file when tags are read, written with the next batch. Files with
    // decomposed or undecodable names are keyed by their composed path.
    void addNewRecord(const QString& path)
    {
        auto record = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path);
        if (m_readTags && !m_job.fillTrackDataForFile(record.first, path)) {
            qCWarning(log_vantor_database).noquote()
                << kRunSignature << "Tags not read, added under its file name:" << path;
            ++m_job.m_filesWithoutTags;
        }
        m_pendingRecords.push_back(std::move(record));
    }

    void moveIntoLibrary(const std::shared_ptr<librarian::Track>& track)
    {
        librarian::Track moved;
        const librarian::EErrorCode result
            = m_librarian.moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(track, moved);
        if (result != librarian::Ok) {
            qCWarning(log_vantor_database).noquote()
                << kRunSignature << "Error moving track from foreign database to librarian:" << result;
            return;
        }
        m_pendingIds.push_back(moved.getUniversalId());
        m_finder.refresh();
    }

    void referenceInTarget(const std::shared_ptr<librarian::Track>& track, const std::string& key)
    {
        const std::shared_ptr<librarian::Database> own = track->getDatabase().lock();
        if (!own)
            return;
        if (own->getDatabaseType() & m_databaseType) {
            m_pendingIds.push_back(track->getUniversalId());
            return;
        }
        const std::shared_ptr<librarian::Database> target
            = m_librarian.getOrCreateDatabaseForFilePath(key, m_databaseType);
        if (!target) {
            qCWarning(log_vantor_database).noquote()
                << kRunSignature << "Unable to get database of type" << m_databaseType
                << "for file path:" << QString::fromStdString(key);
            return;
        }
        long long rowId = 0;
        const librarian::EErrorCode result = m_librarian.copyOrUpdateTrackReferenceToDatabase(target, *track, rowId);
        if (result != librarian::Ok) {
            qCWarning(log_vantor_database).noquote()
                << kRunSignature << "Error creating reference to a track:" << result;
            return;
        }
        m_finder.refresh();
        const long long universalId = target->convertIdToUniversalId(rowId);
        if (const std::shared_ptr<librarian::Track> reference = m_librarian.getTrackByUniversalId(universalId))
            m_pendingIds.push_back(reference->getUniversalId());
    }

    // Writes the new records, then places the pending tracks; false when the
    // job was asked to abort (the pending tracks are dropped).
    bool writeBatch(const QString& currentPath)
    {
        if (aborted())
            return false;
        if (!m_pendingRecords.empty()) {
            const librarian::EErrorCode result = m_librarian.addTracksWithPerformanceData(
                m_pendingRecords, m_databaseType, m_job.m_interruptor, false);
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << kRunSignature << "Error on adding tracks with performance data to database:" << result;
            // A record the library refused has no universal id and goes no further.
            for (const long long id :
                librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(m_pendingRecords))
                if (id > 0)
                    m_pendingIds.push_back(id);
            m_pendingRecords.clear();
        }
        if (aborted())
            return false;
        if (m_job.m_trackCollection && !m_pendingIds.empty()) {
            const librarian::EErrorCode result
                = m_job.m_trackCollection->appendTracksByUniversalId(m_pendingIds, false, false);
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << kRunSignature << "Error on appending tracks to track collection:" << result;
        }
        if (aborted())
            return false;
        if (!m_pendingIds.empty())
            place(currentPath);
        m_job.m_universalIdsOfAddedTracks.insert(
            m_job.m_universalIdsOfAddedTracks.end(), m_pendingIds.begin(), m_pendingIds.end());
        m_pendingIds.clear();
        m_finder.refresh();
        m_schedule.restart();
        return true;
    }

    void place(const QString& currentPath)
    {
        const std::shared_ptr<librarian::List>& list = m_job.m_list;
        if (list && list->isType(librarian::PrepareList)) {
            const std::shared_ptr<librarian::Device> device = m_job.m_addToDefaultPreparelist
                ? m_librarian.getDefaultDevice()
                : m_librarian.getDeviceByPath(currentPath.toStdString());
            if (!device)
                return;
            const std::shared_ptr<librarian::List> preparelist = m_librarian.getOrCreatePreparelistOfDevice(device);
            const librarian::EErrorCode result
                = preparelist ? preparelist->addTracks(m_pendingIds, m_job.m_position) : librarian::NoDatabase;
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << kRunSignature << "Error on adding tracks preparelist:" << result;
        } else if (list) {
            const librarian::EErrorCode result = list->addTracks(m_pendingIds, m_job.m_position);
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << kRunSignature << "Error on adding tracks to list:" << result;
        } else if (!m_job.m_cratePath.empty()) {
            const librarian::EErrorCode result = m_librarian.addTracksToCrateWithListPath(
                m_pendingIds, m_job.m_cratePath, m_databaseType, m_job.m_position);
            if (result != librarian::Ok)
                qCWarning(log_vantor_database).noquote()
                    << kRunSignature << "Error on adding tracks to list:" << result;
        }
    }

    AddTracksJob& m_job;
    const ThreadWeaver::JobPointer m_self;
    librarian::Librarian& m_librarian;
    TrackFinder m_finder;
    librarian::EDatabaseType m_databaseType = librarian::NormalDatabase;
    bool m_readTags = true;
    std::vector<long long> m_pendingIds;
    std::vector<librarian::Librarian::TrackWithPerformanceData> m_pendingRecords;
    BatchWriteSchedule m_schedule;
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
            qCWarning(log_vantor_database)
                << "The collection of added tracks could not be completed. ErrorCode:" << static_cast<int>(completed);
    }
    LibraryJobs::reportProgress(*this, self, 1.0f);
}

void AddTracksJob::collectFiles(const ThreadWeaver::JobPointer& self)
{
    if (m_urls.isEmpty())
        return;
    const QRegExp expression = ulvoUtils::file::regularExpressionFromFileExtensions(m_supportedFileTypes);
    const ulvoUtils::file::CancelCallback cancel = [this, self] { return shouldAbort(self).load(); };
    if (m_recursive) {
        m_trackList = ulvoUtils::file::filesFromUrls(existingUrls(m_urls), expression, true, cancel);
        return;
    }
    if (m_urls.size() != 1) {
        qCWarning(log_vantor_database) << "Expected a single url to a folder but the following list was provided"
                                       << m_urls;
        return;
    }
    const QString folder = ulvoUtils::file::asQString(m_urls.first());
    if (!QFileInfo(folder).isDir()) {
        qCWarning(log_vantor_database) << "Provided url is not a folder";
        return;
    }
    m_trackList = ulvoUtils::file::filesFromDirectory(QDir(folder), expression, false, cancel);
}

bool AddTracksJob::fillTrackDataForFile(const LibrarianTrackPointer& track, const QString& path) const
{
    if (isDeckSetState(path))
        return fillTrackFromDeckSetJson(*m_librarian, *track, path.toStdString());
    if (librarian::Librarian::isNetworkPath(path.toStdString()))
        return true;
    return DatabaseUtilities::fillTrackFromMetadata(m_librarian, track, path, m_ignoreAlbumArt);
}

QString AddTracksJob::importDeckSet(const QString& packedFile) const
{
    const bool clipSet = endsWith(packedFile, ".clipset");
    const QString deckName = QString::fromLatin1(clipSet ? "ClipDeck" : "DrumDeck");
    QString stateFile;
    QString setName;
    if (!PadDecksUtils::importStateAndAudio(clipSet ? m_samplerSetsPath : m_drumDecksPath,
            m_importedAudioPath + QLatin1Char('/') + deckName, packedFile, deckName, stateFile, setName, false))
        return {};
    return stateFile;
}
