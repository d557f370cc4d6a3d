#include "libjobs/browser/librarybrowserjobs.h"

#include "libjobs/collection/collectionjob.h"
#include "libjobs/fileexistsupdatejob.h"
#include "libjobs/metadataupdatejob.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"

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
