#pragma once
// exporttool ... zvx-check --drive DRIVE [--json]
//   runs the older controller's compatibility check over the drive library's
//   unchecked tracks through a real job controller, then prints each track
//   of the drive ("path: status", status 0 not compatible, 1 compatible, 2
//   unchecked), or one JSON object {"status": ..., "tracks": [{"path",
//   "status"}, ...]}. Exit status 0 when the check succeeded.

#include "librarianoptions.h"

#include <memory>

namespace librarian
{
class Librarian;
}

namespace exporttool
{

// 2 on wrong usage.
int runZvxCheck(const std::shared_ptr<librarian::Librarian>& librarian, const tools::LibrarianOptions& options);

} // namespace exporttool
