#pragma once
// The list commands of the libjobs tool: the list tree and the list edits.

#include "toolcommand.h"

#include "jobs/framework/job.h"

#include <QStringList>

#include <memory>

namespace listcommands
{

// Each returns the job for the arguments, null on wrong usage (after
// printing why, when it is not a usage error). What a job has to print is
// printed by the context's report once it ended.
std::unique_ptr<Job> makeTree(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeCreate(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeMove(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeRemove(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeRenumber(ToolContext& context, const QStringList& arguments);

} // namespace listcommands
