#pragma once
// The library jobs the browser's controllers start, made by the library jobs'
// floor above (the browser only enqueues them and reads their results). Each
// maker hands over a new job for JobController::enqueueJob.

#include "library/librarycontrol/collectionjobsettings.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <variant>

namespace ThreadWeaver
{
class JobInterface;
}
namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian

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
};
