#pragma once
// The libjobs tool's "import" command.

#include <QStringList>

#include <memory>

class Job;
class StateMap;

namespace librarian
{
class Librarian;
} // namespace librarian

// The import job of the command's arguments; null after printing why.
std::unique_ptr<Job> makeImportJob(
    const std::shared_ptr<librarian::Librarian>& library, StateMap* stateMap, const QStringList& arguments);
