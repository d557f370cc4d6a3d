#pragma once
// A mirror track found again under another Unicode spelling of its file's
// name (foreign::storedUnderASpelling) takes the name the file has now.

#include "librarian/errorcode.h"

#include <string>

namespace librarian
{
class Track;
}

namespace foreign
{

// Writes `path` (the file's name as the file system spells it) and its last
// element as the track's path and file name when its path is another, and
// nothing else of its record, in the thread's transaction where it holds
// one; the library's observers hear of it when `notify` (a run in a
// transaction tells them once it is kept). Ok (also for a track of that path
// already), or the row's refusal with the record's names as they were.
librarian::EErrorCode takeFileName(librarian::Track& track, const std::string& path, bool notify);

} // namespace foreign
