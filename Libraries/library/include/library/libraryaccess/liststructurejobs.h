#pragma once
// The job that reads a list tree for a lists model, made by the library jobs'
// floor above (the model only enqueues it and takes its tree once it is done).

#include "library/models/abstractdatabasemodelcallbackdata.h"
#include "library/models/modelitem.h"

#include "librarian/listtype.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <memory>
#include <optional>

namespace ThreadWeaver
{
class JobInterface;
}
namespace librarian
{
class Librarian;
enum EDatabaseType : int;
} // namespace librarian
class LibrarianController;

class ListStructureJobs
{
public:
    // What the tree holds: lists of one type from the libraries of the
    // database kinds, optionally merged below one root before the devices.
    struct Request {
        AbstractDatabaseModelCallbackData callbackData;
        librarian::EListType listType = static_cast<librarian::EListType>(0);
        bool showMergedLists = false;
        ModelItem::Values mergedListRootItemData;
        bool showInternalDevices = true;
        librarian::EDatabaseType databaseType = static_cast<librarian::EDatabaseType>(0);
        QString rootDisplayName;
    };

    virtual ~ListStructureJobs() = default;

    // A new job for JobController::enqueueJob.
    virtual std::unique_ptr<ThreadWeaver::JobInterface> makeListStructureJob(
        const std::shared_ptr<librarian::Librarian>& librarian, ulvo::refptr<LibrarianController> controller,
        const Request& request)
        = 0;
    // The callback data (with the tree read) of a job made here; nothing
    // for any other job.
    virtual std::optional<AbstractDatabaseModelCallbackData> readStructure(ThreadWeaver::JobInterface* job) const = 0;
};
