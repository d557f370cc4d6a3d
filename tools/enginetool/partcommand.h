#pragma once
// enginetool part: a sound-engine patch of the parts a list names, rendered
// offline on a render thread as an instance renders it, with timed events.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 not done (a part, a file, an event), 2 bad command line.
int runPart(const QStringList& args);

} // namespace enginetool
