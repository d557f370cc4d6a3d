#pragma once
// A segment and a variable-row area built in a fresh workspace, their blocks
// (and the area's descriptor) then damaged as the input says: a first byte of
// choices, then groups of four bytes (where: store and offset's high bits;
// which block; offset's low byte; the new byte). Every operation on the
// damaged stores must end with a result or a code: no crash, no wild access,
// no endless walk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing
{

// Works in `folder` (a workspace "stores" below it is made afresh).
void exerciseDamagedStores(const std::uint8_t* data, std::size_t size, const std::string& folder, int driver);

} // namespace fuzzing
