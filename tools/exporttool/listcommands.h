#pragma once
// exporttool's list commands:
//   pack-list --drive DRIVE LIST [--as crate|playlist] [--before|--into|--after DEST] [--json]
//     packs the crate (or playlist) LIST ("A/B") of the computer's library
//     with the lists below it into DRIVE's library and recreates the tree
//     there, before, into or after the drive's list DEST (none: the top).
//     Adds "listResult" (the list copier's code) to the outcome.
//   drop --drive DRIVE --list A/B [--create] [--position N] [--crate]
//        (--files F... | --ids I...) [--json]
//     packs the files (folders searched below for a list; a folder dropped on
//     a playlist packs nothing) or tracks (record ids of the computer's
//     library) into the drive's playlist (or crate) A/B. --position N puts
//     them at N, N+1, ... of the playlist; without it they are appended; all
//     in one step once every track is packed (a drop cut short adds none).
//     --create makes the list on the drive unless it is there, with the
//     drop's entries in one transaction (with --position: first), under the
//     library's writer lock, so a second creator finds the first one's.
//     Adds "listError" (the list layer's code, 0 when none).

#include "jobrun.h"

#include <QStringList>

#include <memory>

class LibraryPreferences;

namespace librarian
{
class Librarian;
} // namespace librarian

namespace exporttool
{

// Exit status 0 on Success, 1 otherwise, 2 on wrong usage (after the usage).
int packList(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian,
    const JobRunner& runner, const LibraryPreferences& preferences);
int drop(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian, const JobRunner& runner,
    const LibraryPreferences& preferences);

} // namespace exporttool
