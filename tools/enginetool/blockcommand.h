#pragma once

#include <QStringList>

namespace enginetool
{
int runBlock(const QStringList& args);
}
