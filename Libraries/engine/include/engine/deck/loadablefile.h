#pragma once
// The check every path written to a deck passes before it is loaded: peers
// reach the load properties too, so only a regular file this process may
// read goes on.

#include <QString>

// True for a path naming (through any links) a regular file readable by this
// process; false for an empty path, one holding a NUL, a folder, a device or
// a missing file.
[[nodiscard]] bool isRegularReadableFile(const QString& path);
