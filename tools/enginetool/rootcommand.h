#pragma once
// enginetool root: the engine root constructed over a user data folder.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 2 bad command line.
int runRoot(const QStringList& args);

} // namespace enginetool
