#pragma once
// The library jobs the browser's controllers start, made by the library jobs'
// floor above (the browser only enqueues them and reads their results). Each
// maker hands over a new job for JobController::enqueueJob.

#include "library/librarycontrol/collectionjobsettings.h"

#include "ulvo/refcounted.h"

#include <ThreadWeaver/JobInterface>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
class List;
class TrackCollection;
} // namespace librarian
class LibrarianController;
class StateMap;

// What an add job is given: the files and folders, the folders that receive
// unpacked deck sets, and where the tracks go (a list at a position, else a
// crate path when `useCratePath`, else the library only).
struct AddTracksRequest {
    QList<QUrl> urls;
    QString importedAudioPath;
    QString samplerSetsPath;
    QString drumDecksPath;
    std::shared_ptr<librarian::List> list;
    int position = -1;
    bool useCratePath = false;
    std::vector<std::string> cratePath;
    bool importSeratoData = false;
    QStringList supportedFileTypes;
    bool addToDefaultPreparelist = false;
};

// What an import job between libraries is given.
struct ImportTracksRequest {
    QVector<qint64> universalIds;
    std::vector<std::string> listPath;
    int listType = 0;
    QString devicePathOfList;
    // A playlist's place for the tracks (-1: its end).
    int listPosition = -1;
};

class BrowserJobs
{
public:
    // A file path (its tags) or a track's universal id (its library record).
    using MetaDataTarget = std::variant<QString, long long>;

    virtual ~BrowserJobs() = default;

    // Fills settings.resultCollection ("Updating Track List").
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeCollectionJob(const CollectionJobSettings& settings) = 0;
    // The settings of a job made by makeCollectionJob (its innermost job);
    // null for any other job.
    virtual const CollectionJobSettings* collectionJobSettings(ThreadWeaver::JobInterface* job) const = 0;
    // Checks whether the files of the collection's tracks are there.
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeFileExistsJob(
        std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::TrackCollection> collection)
        = 0;
    // "Metadata update": `field` is a collection role for a track, a tag
    // field for a file.
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeMetaDataUpdateJob(
        std::shared_ptr<librarian::Librarian> librarian, MetaDataTarget target, int field, QVariant value)
        = 0;

    // The jobs of the librarian controller's requests; null where this set
    // of jobs has none (the request then does nothing).
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeAddTracksJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, const AddTracksRequest& /*request*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeImportTracksJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, const ImportTracksRequest& /*request*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeAddTracksByUniversalIdsToListJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, int /*databaseType*/, int /*listType*/,
        std::vector<std::string> /*listPath*/, std::vector<long long> /*universalIds*/)
    {
        return nullptr;
    }
    // Packs the tracks into the library on the drive `destination` and puts
    // them into the list at `listPath` (run by the packing controller).
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeImportUniversalTrackIdsToListJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, LibrarianController* /*controller*/, int /*listType*/,
        int /*databaseType*/, const QString& /*destination*/, const std::vector<long long>& /*universalIds*/,
        const std::vector<std::string>& /*listPath*/, StateMap* /*map*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeSyncModifiedTracksJob(
        const ulvo::weakptr<LibrarianController>& /*controller*/, std::shared_ptr<librarian::Librarian> /*librarian*/,
        std::shared_ptr<librarian::Device> /*device*/, std::set<long long> /*universalIds*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeUpdateTrackByFilePathJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, QString /*path*/, double /*bpm*/, bool /*onlyIfAnalysed*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeReimportTrackMetadataJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, std::vector<long long> /*universalIds*/,
        bool /*importKeys*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeResetPlayedTracksJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/)
    {
        return nullptr;
    }
    // Releases the drive at `drivePath` from the library and unmounts it
    // (`wasCurrentDevice`: the browser showed its library).
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeEjectDriveJob(const QString& /*drivePath*/,
        const ulvo::refptr<LibrarianController>& /*controller*/, const ulvo::refptr<StateMap>& /*map*/,
        bool /*wasCurrentDevice*/)
    {
        return nullptr;
    }
    // Removes the tracks from the library (drum-set files kept in the folder
    // are deleted with their tracks).
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeRemoveTracksJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, std::vector<long long> /*universalIds*/,
        QString /*drumDecksPath*/)
    {
        return nullptr;
    }
    // Empties the computer's filesystem mirror below a drive folder that
    // went away.
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeRemoveTracksFromFilesystemDatabaseJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, QString /*drivePath*/)
    {
        return nullptr;
    }
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makePopulateMissingAlbumArtJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/)
    {
        return nullptr;
    }
    // Runs `work` with the library on a job thread; the job succeeds when it
    // returns true.
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeLibraryWorkJob(
        std::shared_ptr<librarian::Librarian> /*librarian*/, std::function<bool(librarian::Librarian&)> /*work*/)
    {
        return nullptr;
    }

    // The results of a job made above (its innermost job), read on the job's
    // thread when it ends: the ids an add job added and the crate path it
    // filled; the ids an import job imported and its list type.
    virtual std::vector<long long> addedTrackIds(ThreadWeaver::JobInterface* /*job*/) const { return {}; }
    virtual std::vector<std::string> cratePathOfAddJob(ThreadWeaver::JobInterface* /*job*/) const { return {}; }
    virtual QVector<qint64> importedTrackIds(ThreadWeaver::JobInterface* /*job*/) const { return {}; }
    virtual int importListType(ThreadWeaver::JobInterface* /*job*/) const { return 0; }
    // The files an add job worked on, in order.
    virtual QStringList addJobTrackList(ThreadWeaver::JobInterface* /*job*/) const { return {}; }
};
