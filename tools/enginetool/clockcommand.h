#pragma once
// enginetool clock: the engine's time service and sync groups over offline blocks.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 2 bad command line.
int runClock(const QStringList& args);

} // namespace enginetool
