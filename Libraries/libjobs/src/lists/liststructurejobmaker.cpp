#include "libjobs/lists/liststructurejobmaker.h"

#include "libjobs/lists/getliststructurejob.h"

std::unique_ptr<ThreadWeaver::JobInterface> ListStructureJobMaker::makeListStructureJob(
    const std::shared_ptr<librarian::Librarian>& librarian, ulvo::refptr<LibrarianController> controller,
    const Request& request)
{
    auto job = std::make_unique<GetListStructureJob>(librarian, std::move(controller), request.callbackData);
    job->setListType(request.listType);
    job->setShowMergedLists(request.showMergedLists);
    job->setMergedListRootItemData(request.mergedListRootItemData);
    job->setShowInternalDevices(request.showInternalDevices);
    job->setDatabaseTypeToInclude(request.databaseType);
    job->setRootDisplayName(request.rootDisplayName);
    return job;
}

std::optional<AbstractDatabaseModelCallbackData> ListStructureJobMaker::readStructure(
    ThreadWeaver::JobInterface* job) const
{
    const auto* read = dynamic_cast<GetListStructureJob*>(job);
    if (!read)
        return std::nullopt;
    return read->abstractDatabaseModelCallbackData();
}
