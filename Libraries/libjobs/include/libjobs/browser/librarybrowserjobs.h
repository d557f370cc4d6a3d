#pragma once
// The library jobs behind the browser's controllers: the collection job,
// the file check and the metadata update.

#include "library/librarycontrol/browserjobs.h"

class LibraryBrowserJobs : public BrowserJobs
{
public:
    std::unique_ptr<ThreadWeaver::JobInterface> makeCollectionJob(const CollectionJobSettings& settings) override;
    const CollectionJobSettings* collectionJobSettings(ThreadWeaver::JobInterface* job) const override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeFileExistsJob(std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::TrackCollection> collection) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeMetaDataUpdateJob(
        std::shared_ptr<librarian::Librarian> librarian, MetaDataTarget target, int field, QVariant value) override;
};
