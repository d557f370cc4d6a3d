#pragma once
// The library jobs behind the browser's controllers: the collection job,
// the file check, the metadata update and the jobs of the librarian
// controller's requests (adding, importing, list entries, sync, tempo,
// re-reading tags, resetting played state).

#include "library/librarycontrol/browserjobs.h"

#include <functional>

class LibraryBrowserJobs : public BrowserJobs
{
public:
    // The packing jobs live above this library: the program hands in the
    // maker of the job that packs tracks into a drive's list.
    using ImportUniversalTrackIdsToListJobMaker = std::function<std::unique_ptr<ThreadWeaver::JobInterface>(
        std::shared_ptr<librarian::Librarian>, LibrarianController*, int, int, const QString&,
        const std::vector<long long>&, const std::vector<std::string>&, StateMap*)>;
    void setImportUniversalTrackIdsToListJobMaker(ImportUniversalTrackIdsToListJobMaker maker)
    {
        m_importUniversalTrackIdsToListJobMaker = std::move(maker);
    }

    std::unique_ptr<ThreadWeaver::JobInterface> makeCollectionJob(const CollectionJobSettings& settings) override;
    const CollectionJobSettings* collectionJobSettings(ThreadWeaver::JobInterface* job) const override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeFileExistsJob(std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::TrackCollection> collection) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeMetaDataUpdateJob(
        std::shared_ptr<librarian::Librarian> librarian, MetaDataTarget target, int field, QVariant value) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeAddTracksJob(
        std::shared_ptr<librarian::Librarian> librarian, const AddTracksRequest& request) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeImportTracksJob(
        std::shared_ptr<librarian::Librarian> librarian, const ImportTracksRequest& request) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeAddTracksByUniversalIdsToListJob(
        std::shared_ptr<librarian::Librarian> librarian, int databaseType, int listType,
        std::vector<std::string> listPath, std::vector<long long> universalIds) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeSyncModifiedTracksJob(
        const ulvo::weakptr<LibrarianController>& controller, std::shared_ptr<librarian::Librarian> librarian,
        std::shared_ptr<librarian::Device> device, std::set<long long> universalIds) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeUpdateTrackByFilePathJob(
        std::shared_ptr<librarian::Librarian> librarian, QString path, double bpm, bool onlyIfAnalysed) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeReimportTrackMetadataJob(
        std::shared_ptr<librarian::Librarian> librarian, std::vector<long long> universalIds, bool importKeys) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeResetPlayedTracksJob(
        std::shared_ptr<librarian::Librarian> librarian) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeEjectDriveJob(const QString& drivePath,
        const ulvo::refptr<LibrarianController>& controller, const ulvo::refptr<StateMap>& map,
        bool wasCurrentDevice) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeRemoveTracksJob(std::shared_ptr<librarian::Librarian> librarian,
        std::vector<long long> universalIds, QString drumDecksPath) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeRemoveTracksFromFilesystemDatabaseJob(
        std::shared_ptr<librarian::Librarian> librarian, QString drivePath) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makePopulateMissingAlbumArtJob(
        std::shared_ptr<librarian::Librarian> librarian) override;
    std::unique_ptr<ThreadWeaver::JobInterface> makeLibraryWorkJob(
        std::shared_ptr<librarian::Librarian> librarian, std::function<bool(librarian::Librarian&)> work) override;
    QStringList addJobTrackList(ThreadWeaver::JobInterface* job) const override;
    std::vector<long long> addedTrackIds(ThreadWeaver::JobInterface* job) const override;
    std::vector<std::string> cratePathOfAddJob(ThreadWeaver::JobInterface* job) const override;
    QVector<qint64> importedTrackIds(ThreadWeaver::JobInterface* job) const override;
    int importListType(ThreadWeaver::JobInterface* job) const override;
    // Null without a maker.
    std::unique_ptr<ThreadWeaver::JobInterface> makeImportUniversalTrackIdsToListJob(
        std::shared_ptr<librarian::Librarian> librarian, LibrarianController* controller, int listType,
        int databaseType, const QString& destination, const std::vector<long long>& universalIds,
        const std::vector<std::string>& listPath, StateMap* map) override
    {
        return m_importUniversalTrackIdsToListJobMaker ? m_importUniversalTrackIdsToListJobMaker(
                   std::move(librarian), controller, listType, databaseType, destination, universalIds, listPath, map)
                                                       : nullptr;
    }

private:
    ImportUniversalTrackIdsToListJobMaker m_importUniversalTrackIdsToListJobMaker;
};
