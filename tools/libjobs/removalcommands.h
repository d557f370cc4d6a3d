#pragma once
// The libjobs commands that remove tracks and reset played states; each
// returns the job to run, or null after printing why.

#include "jobs/framework/job.h"

#include <QStringList>

#include <memory>

struct ToolContext;

namespace tools
{

// remove [--drum-decks DIR] FILE...: removes the files' tracks.
std::unique_ptr<Job> makeRemoveTracks(ToolContext& context, const QStringList& arguments);
// reset-played: clears every track's played state.
std::unique_ptr<Job> makeResetPlayed(ToolContext& context, const QStringList& arguments);

} // namespace tools
