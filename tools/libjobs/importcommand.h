#pragma once
// The libjobs tool's "import" command.

#include <QStringList>

#include <memory>

class Job;
struct ToolContext;

// The import job of the command's arguments; null after printing why.
std::unique_ptr<Job> makeImportJob(ToolContext& context, const QStringList& arguments);
