#pragma once
// Checks on paths that QML hands to the state tree.

#include <QString>

#include <string>

namespace ulvo::bindings
{

// An absolute slash path the tree can hold: "/" followed by non-empty names,
// no empty name, no zero byte, within the longest path a message can carry.
bool isStatePath(const std::string& path);

// The UTF-8 form of `path` when it is a state path; logs a warning naming
// `what` and returns false otherwise.
bool acceptStatePath(const QString& path, const char* what, std::string& out);

} // namespace ulvo::bindings
