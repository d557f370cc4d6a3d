#pragma once
// enginetool partinfo: the sound engine's part registry, and one part made
// from it with its parameters.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 the part cannot be made, 2 bad command line.
int runPartinfo(const QStringList& args);

} // namespace enginetool
