#pragma once
// enginetool mix: the mixer alone, rendered offline through the null device.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 not done (a file, the device), 2 bad command line.
int runMix(const QStringList& args);

} // namespace enginetool
