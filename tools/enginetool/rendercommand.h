#pragma once
// enginetool render: the whole engine built headless over a user data
// folder and rendered offline through the null device.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 not done (a file, the device, a script action), 2 bad command line.
int runRender(const QStringList& args);

} // namespace enginetool
