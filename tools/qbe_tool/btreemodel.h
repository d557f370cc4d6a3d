#pragma once
// Random inserts and deletes on a B-tree index of an existing file set,
// checked against std::multimap with reopening under 3-block caches; and the
// import of a dump stream into a new index of a file set.

#include "storemodel.h"

#include <cstdint>
#include <string>

namespace qbetool
{

struct BtreeOptions {
    bool text = false; // string keys under the title order, else 32-bit keys
    long long ops = 0;
    std::uint64_t seed = 0;
    std::string dump; // where to write the tree's dump stream; empty for none
};

ModelRun runBtreeModel(const std::string& dir, int driver, const BtreeOptions& options);
ModelRun runBtreeImport(const std::string& dir, int driver, const std::string& file, const BtreeOptions& options);

} // namespace qbetool
