#pragma once
// What a libjobs command is given: the library, a state map, and a place
// for what the command prints once its job has ended.

#include "jobs/framework/job.h"

#include <QStringList>

#include <functional>
#include <memory>

class StateMap;

namespace librarian
{
class Librarian;
} // namespace librarian

struct ToolContext {
    std::shared_ptr<librarian::Librarian> librarian;
    StateMap* stateMap;
    // Prints the job's results; run after the job ended, before its status.
    std::function<void()> report;
};

// A job made from a command's arguments; null after printing why.
using JobMaker = std::unique_ptr<Job> (*)(ToolContext& context, const QStringList& arguments);

// The commands that live in their own files.
std::unique_ptr<Job> makeList(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeUnanalysed(ToolContext& context, const QStringList& arguments);
