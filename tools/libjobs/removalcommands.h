#pragma once
// The libjobs commands that remove tracks and reset played states; each
// returns the job to run, or null after printing why.

#include "jobs/framework/job.h"

#include <QStringList>

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

namespace tools
{

// remove [--drum-decks DIR] FILE...: removes the files' tracks.
std::unique_ptr<Job> makeRemoveTracks(
    const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);
// reset-played: clears every track's played state.
std::unique_ptr<Job> makeResetPlayed(
    const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments);

} // namespace tools
