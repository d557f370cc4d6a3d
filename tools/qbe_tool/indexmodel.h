#pragma once
// Random work on the named indexes of a workspace against a model: a master
// table of self-assigned keys against std::map, reopened under 3-block
// caches, and an n-gram index over generated titles, where every query of 1
// to 4 characters is checked against a substring scan.

#include "storemodel.h"

#include <cstdint>
#include <string>

namespace qbetool
{

ModelRun runMasterModel(const std::string& workspace, long long ops, std::uint64_t seed);
ModelRun runNgramModel(const std::string& workspace, long long titles, std::uint64_t seed);
// How a run of index creations ended: the engine's code of the first
// failure (0 for none) and the 1-based number of the index that failed (0
// when the workspace itself failed to open or close).
struct IndexRun {
    int code = 0;
    long long failedAt = 0;
};
// Creates `count` B-tree indexes, stopping at the first failure.
IndexRun createIndexes(const std::string& workspace, long long count);

} // namespace qbetool
