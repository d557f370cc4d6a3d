#pragma once
// What a libjobs command is: a maker of the job its arguments ask for. Commands
// kept in their own source files declare their makers here.

#include "jobs/framework/job.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class JobController;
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
    // The controller that will run the job.
    JobController* jobController = nullptr;
    // Enqueue the job as one that holds back every other job.
    bool blocking = false;
    // Set by a maker that made no job for a reason it printed (a value it
    // cannot read, a list that does not exist): the tool's exit status,
    // without the usage text.
    int refusedWith = 0;
    // What the job needs held until the tool ends (a library's writer lock).
    std::shared_ptr<void> heldForRun = nullptr;
};

// Holds the writer locks of the libraries in `folders` for the run, taken in
// the set's order (runs meeting on the same libraries never wait on each
// other in a circle), each within the bounded wait; false after printing why
// (the exit status set), with none held.
bool holdLibrariesForRun(ToolContext& context, const std::set<std::string>& folders);
// The same for the libraries of the drives of `paths` (the computer's is
// not a drive's), each opened first; false after printing why, the busy
// reason when a drive's library stayed held.
bool holdDriveLibrariesForRun(ToolContext& context, const std::vector<std::string>& paths);
// The same for the libraries `paths` go into: their drives', and the
// computer's for a path on no drive.
bool holdLibrariesOfPathsForRun(ToolContext& context, const std::vector<std::string>& paths);
// The same for every drive the library has (a command writing all of them).
bool holdEveryDriveLibraryForRun(ToolContext& context);

// A job made from a command's arguments; null after printing why.
using JobMaker = std::unique_ptr<Job> (*)(ToolContext& context, const QStringList& arguments);

// add [--folder] [--crate A/B] [--playlist P] PATH...
std::unique_ptr<Job> makeAdd(ToolContext& context, const QStringList& arguments);
// list [--search TEXT] [--crate A/B] [--columns C,...] [--order COLUMN[:desc],...]
//      [--format table|tsv|json] [--key-notation NAME]
std::unique_ptr<Job> makeList(ToolContext& context, const QStringList& arguments);
// unanalysed [--count] [--drive PATH]
std::unique_ptr<Job> makeUnanalysed(ToolContext& context, const QStringList& arguments);
// history [--embedded] DRIVE (historycommand.cpp)
std::unique_ptr<Job> makeHistory(ToolContext& context, const QStringList& arguments);
// check-modified DRIVE, sync DRIVE (checkmodifiedcommand.cpp, synccommand.cpp)
std::unique_ptr<Job> makeCheckModified(ToolContext& context, const QStringList& arguments);
std::unique_ptr<Job> makeSync(ToolContext& context, const QStringList& arguments);
// switch FROM TO
std::unique_ptr<Job> makeSwitch(ToolContext& context, const QStringList& arguments);
// migrate [--embedded] DRIVE
std::unique_ptr<Job> makeMigrate(ToolContext& context, const QStringList& arguments);
// eject [--release-only] DRIVE
std::unique_ptr<Job> makeEject(ToolContext& context, const QStringList& arguments);
