#pragma once
// The lists models' structure reads as list-structure jobs.

#include "library/libraryaccess/liststructurejobs.h"

class ListStructureJobMaker : public ListStructureJobs
{
public:
    std::unique_ptr<ThreadWeaver::JobInterface> makeListStructureJob(
        const std::shared_ptr<librarian::Librarian>& librarian, ulvo::refptr<LibrarianController> controller,
        const Request& request) override;
    std::optional<AbstractDatabaseModelCallbackData> readStructure(ThreadWeaver::JobInterface* job) const override;
};
