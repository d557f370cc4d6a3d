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
// Creates `count` B-tree indexes; the engine's code of the last creation (0 for success).
int createIndexes(const std::string& workspace, long long count);

} // namespace qbetool
