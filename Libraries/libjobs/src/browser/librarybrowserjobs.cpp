#include "libjobs/browser/librarybrowserjobs.h"

#include "libjobs/adding/addtracksbyuniversalidstolistjob.h"
#include "libjobs/adding/addtracksjob.h"
#include "libjobs/collection/collectionjob.h"
#include "libjobs/ejection/ejectdrivejob.h"
#include "libjobs/fileexistsupdatejob.h"
#include "libjobs/imports/importtracksjob.h"
#include "libjobs/librarianjob.h"
#include "libjobs/metadataupdatejob.h"
#include "libjobs/modified/syncmodifiedtracksjob.h"
#include "libjobs/populatemissingalbumartjob.h"
#include "libjobs/reimporttrackmetadatajob.h"
#include "libjobs/removal/removetracksfromfilesystemdatabasejob.h"
#include "libjobs/removal/removetracksjob.h"
#include "libjobs/removal/resetplayedtracksjob.h"
#include "libjobs/updatetrackbyfilepathjob.h"

#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

namespace
{

template <class T> const T* innermostAs(ThreadWeaver::JobInterface* job)
{
    return dynamic_cast<const T*>(job ? JobController::getBaseJob(job) : nullptr);
}

} // namespace

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeCollectionJob(const CollectionJobSettings& settings)
{
    return std::make_unique<CollectionJob>(settings);
}

const CollectionJobSettings* LibraryBrowserJobs::collectionJobSettings(ThreadWeaver::JobInterface* job) const
{
    const auto* collectionJob = dynamic_cast<const CollectionJob*>(job ? JobController::getBaseJob(job) : nullptr);
    return collectionJob ? &collectionJob->settings() : nullptr;
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeFileExistsJob(
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::TrackCollection> collection)
{
    return std::make_unique<FileExistsUpdateJob>(std::move(librarian), std::move(collection));
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeMetaDataUpdateJob(
    std::shared_ptr<librarian::Librarian> librarian, MetaDataTarget target, int field, QVariant value)
{
    std::shared_ptr<ulvoFileFactory> files = librarian ? librarian->getFileFactory() : nullptr;
    return std::make_unique<MetaDataUpdateJob>(
        std::move(files), std::move(librarian), std::move(target), field, std::move(value));
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeAddTracksJob(
    std::shared_ptr<librarian::Librarian> librarian, const AddTracksRequest& request)
{
    auto job = std::make_unique<AddTracksJob>(request.urls, true, std::move(librarian), request.importedAudioPath,
        request.samplerSetsPath, request.drumDecksPath);
    if (request.list)
        job->setListToAddTracksTo(request.list, request.position);
    else if (request.useCratePath)
        job->setCratePathToAddTracksTo(request.cratePath);
    job->setImportSeratoData(request.importSeratoData);
    job->setSupportedFileTypes(request.supportedFileTypes);
    job->setAddToDefaultPreparelist(request.addToDefaultPreparelist);
    return job;
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeImportTracksJob(
    std::shared_ptr<librarian::Librarian> librarian, const ImportTracksRequest& request)
{
    auto job = std::make_unique<ImportTracksJob>(request.universalIds, std::move(librarian));
    job->setListPathToAppendTracksTo(request.listPath);
    job->setListType(request.listType);
    job->setDevicePathOfList(request.devicePathOfList);
    job->setListPosition(request.listPosition);
    return job;
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeAddTracksByUniversalIdsToListJob(
    std::shared_ptr<librarian::Librarian> librarian, int databaseType, int listType, std::vector<std::string> listPath,
    std::vector<long long> universalIds)
{
    return std::make_unique<AddTracksByUniversalIdsToListJob>(static_cast<librarian::EDatabaseType>(databaseType),
        static_cast<librarian::EListType>(listType), std::move(listPath), std::move(universalIds),
        std::move(librarian));
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeSyncModifiedTracksJob(
    const ulvo::weakptr<LibrarianController>& controller, std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<librarian::Device> device, std::set<long long> universalIds)
{
    return std::make_unique<SyncModifiedTracksJob>(
        controller, std::move(librarian), std::move(device), std::move(universalIds));
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeUpdateTrackByFilePathJob(
    std::shared_ptr<librarian::Librarian> librarian, QString path, double bpm, bool onlyIfAnalysed)
{
    return std::make_unique<UpdateTrackByFilePathJob>(librarian, std::move(path), bpm, onlyIfAnalysed);
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeReimportTrackMetadataJob(
    std::shared_ptr<librarian::Librarian> librarian, std::vector<long long> universalIds, bool importKeys)
{
    return std::make_unique<ReimportTrackMetadataJob>(std::move(universalIds), std::move(librarian), importKeys);
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeResetPlayedTracksJob(
    std::shared_ptr<librarian::Librarian> librarian)
{
    return std::make_unique<ResetPlayedTracksJob>(std::move(librarian));
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeEjectDriveJob(const QString& drivePath,
    const ulvo::refptr<LibrarianController>& controller, const ulvo::refptr<StateMap>& map, bool wasCurrentDevice)
{
    return std::make_unique<EjectDriveJob>(drivePath, controller, map, false, wasCurrentDevice);
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeRemoveTracksJob(
    std::shared_ptr<librarian::Librarian> librarian, std::vector<long long> universalIds, QString drumDecksPath)
{
    auto job = std::make_unique<RemoveTracksJob>(std::move(universalIds), std::move(librarian));
    job->setDrumDecksPath(drumDecksPath);
    return job;
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeRemoveTracksFromFilesystemDatabaseJob(
    std::shared_ptr<librarian::Librarian> librarian, QString drivePath)
{
    const QByteArray path = drivePath.toUtf8();
    return std::make_unique<RemoveTracksFromFilesystemDatabaseJob>(
        std::string(path.constData(), static_cast<std::size_t>(path.size())), librarian);
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makePopulateMissingAlbumArtJob(
    std::shared_ptr<librarian::Librarian> librarian)
{
    return std::make_unique<PopulateMissingAlbumArtJob>(librarian);
}

std::unique_ptr<ThreadWeaver::JobInterface> LibraryBrowserJobs::makeLibraryWorkJob(
    std::shared_ptr<librarian::Librarian> librarian, std::function<bool(librarian::Librarian&)> work)
{
    return std::make_unique<LibrarianJob>(
        librarian, [work = std::move(work)](librarian::Librarian& library, ThreadWeaver::Job& job) {
            job.setStatus(work && work(library) ? ThreadWeaver::JobInterface::Status_Success
                                                : ThreadWeaver::JobInterface::Status_Failed);
        });
}

QStringList LibraryBrowserJobs::addJobTrackList(ThreadWeaver::JobInterface* job) const
{
    const auto* add = innermostAs<AddTracksJob>(job);
    return add ? add->trackList() : QStringList {};
}

std::vector<long long> LibraryBrowserJobs::addedTrackIds(ThreadWeaver::JobInterface* job) const
{
    const auto* add = innermostAs<AddTracksJob>(job);
    return add ? add->universalIdsOfAddedTracks() : std::vector<long long> {};
}

std::vector<std::string> LibraryBrowserJobs::cratePathOfAddJob(ThreadWeaver::JobInterface* job) const
{
    const auto* add = innermostAs<AddTracksJob>(job);
    return add ? add->cratePathToAddTracksTo() : std::vector<std::string> {};
}

QVector<qint64> LibraryBrowserJobs::importedTrackIds(ThreadWeaver::JobInterface* job) const
{
    const auto* import = innermostAs<ImportTracksJob>(job);
    return import ? import->universalIdsOfImportedTracks() : QVector<qint64> {};
}

int LibraryBrowserJobs::importListType(ThreadWeaver::JobInterface* job) const
{
    const auto* import = innermostAs<ImportTracksJob>(job);
    return import ? import->getListType() : 0;
}
