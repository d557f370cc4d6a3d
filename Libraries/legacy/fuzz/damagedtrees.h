#pragma once
// A keyword tree and a z-order index built in a fresh SJIS workspace, their
// blocks then damaged as the input says: groups of four bytes (where: class
// and offset's high bits; which block; offset's low byte; the new byte).
// Everything then done with them (typing searches, prefix, point and box
// queries, inserts, deletes, the tree's statistics, a dump written and read
// into another workspace) must end with a result or a code: no crash, no
// wild access, no endless walk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing
{

// Works in `folder` (workspaces "trees" and "again" below it are made afresh).
void exerciseDamagedTrees(const std::uint8_t* data, std::size_t size, const std::string& folder);

} // namespace fuzzing
