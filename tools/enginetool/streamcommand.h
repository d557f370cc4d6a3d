#pragma once
// enginetool stream: random reads of a track through its streaming source
// while the loader threads run, checked against a direct decode.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 the file cannot be read, 2 bad command line.
int runStream(const QStringList& args);

} // namespace enginetool
