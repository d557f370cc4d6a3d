#pragma once
// enginetool stretch: a track played through its streaming source and the
// stretch fader, written to a WAV file.

#include <QStringList>

namespace enginetool
{

// Exit status: 0 done, 1 the file cannot be read or written, 2 bad command line.
int runStretch(const QStringList& args);

} // namespace enginetool
