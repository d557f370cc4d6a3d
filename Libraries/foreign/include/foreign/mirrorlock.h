#pragma once
// One import into a mirror at a time, also across processes: the mirror's
// writer lock (librarian/librarywriterlock.h), waited for within its bounded
// wait and held while the import writes.

#include "librarian/database.h"
#include "librarian/librarywriterlock.h"

#include <filesystem>
#include <memory>
#include <string>

namespace foreign
{

// Null with `why` when there is no mirror or it stayed in use.
inline std::unique_ptr<librarian::LibraryWriterLock> lockMirror(
    const std::shared_ptr<librarian::Database>& mirror, std::string& why)
{
    if (!mirror) {
        why = "the library has no mirror for it";
        return nullptr;
    }
    const std::string file
        = std::filesystem::path(mirror->getPathOfFile(librarian::MetaDataSchema)).filename().string();
    return librarian::LibraryWriterLock::take(mirror->getPathToDatabase(), why, librarian::kWriterLockWait, file);
}

} // namespace foreign
