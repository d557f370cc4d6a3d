#pragma once
// enginetool posfile: writes the position-encoding track.

#include <QStringList>

namespace enginetool
{

int runPosfile(const QStringList& args);

} // namespace enginetool
