#pragma once
// Random work on a segment or a variable-row area of an existing workspace,
// checked against a model held in memory, with the workspace closed and
// reopened under 3-block caches along the way.

#include <cstdint>
#include <string>

namespace qbetool
{

struct ModelRun {
    bool ok = false;
    std::string summary; // one line for standard output
    std::string error; // what went wrong, for standard error
};

ModelRun runSegmentModel(const std::string& dir, int driver, long long ops, std::uint64_t seed);
ModelRun runRowModel(const std::string& dir, int driver, long long ops, std::uint64_t seed);

} // namespace qbetool
