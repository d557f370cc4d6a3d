#pragma once
// What the check-modified and sync commands share: the drive named on the
// command line and the packed copies on it that were edited there.

#include "libjobs/modified/checkformodifiedtracksjob.h"

#include <QStringList>

#include <memory>
#include <set>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian

namespace modifiedcommands
{

// The device of the only argument; null after printing why.
std::shared_ptr<librarian::Device> driveArgument(librarian::Librarian& librarian, const QStringList& arguments);

// "modified: ID PATH" per universal id.
void printTracks(librarian::Librarian& librarian, const std::set<long long>& universalIds);

} // namespace modifiedcommands
