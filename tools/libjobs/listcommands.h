#pragma once
// The list commands of the libjobs tool: the list tree and the list edits.

#include "jobs/framework/job.h"

#include <QStringList>

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

namespace listcommands
{

// Each returns the job for the arguments, null on wrong usage (after
// printing why, when it is not a usage error).
std::unique_ptr<Job> makeTree(const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);
std::unique_ptr<Job> makeCreate(const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);
std::unique_ptr<Job> makeMove(const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);
std::unique_ptr<Job> makeRemove(const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);
std::unique_ptr<Job> makeRenumber(const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);

} // namespace listcommands
