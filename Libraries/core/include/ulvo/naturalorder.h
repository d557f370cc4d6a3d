#pragma once
// Natural file-name order, as people number their tracks: runs of digits
// compare by value ("2" before "10", "02 x" before "10 x"), letters without
// regard to case; names equal by that are ordered by their bytes, so the
// order is total and does not depend on the locale.

#include <string>

namespace ulvoUtils
{
namespace path
{

// What the order compares: the name case-folded (ASCII letters only when the
// name is not valid UTF-8). Worth computing once per name when sorting many.
std::string naturalOrderKey(const std::string& name);
// Negative, zero or positive as key `a` sorts before, with or after key `b`.
int compareNaturalOrderKeys(const std::string& a, const std::string& b);
// Whether name `a` sorts before name `b`.
bool naturalNameLess(const std::string& a, const std::string& b);

} // namespace path
} // namespace ulvoUtils
