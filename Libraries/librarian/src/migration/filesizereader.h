#pragma once
// The sizes of many files, read by a few threads ahead of the one that
// stores them.

#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace librarian::migration
{

// The size of a regular file, or -1 for an empty name, a missing or
// unreadable file, a folder or a symlink loop.
long long regularFileSize(const std::string& file);

// Names handed over per run, and the threads that read ahead at most.
constexpr std::size_t kFilesPerRun = 256;
constexpr unsigned kMostSizeReaders = 4;

// `take(first, last, sizes)` is called on the caller's thread for each run
// of names in order, as soon as the sizes of [first, last) are known (see
// regularFileSize), while the following runs are still read. A stop between
// files ends the reading with Interrupted; a code other than Ok from `take`
// ends it with that code.
using FileSizeRun = std::function<EErrorCode(std::size_t first, std::size_t last, const std::vector<long long>& sizes)>;
[[nodiscard]] EErrorCode readFileSizes(
    const std::vector<std::string>& files, const DatabaseInterruptor& stop, const FileSizeRun& take);

} // namespace librarian::migration
