#pragma once
// devicetool's drive commands (see main.cpp for the usage): the drives the
// hot plugger lists, its notifications as they come, an unmount and its
// outcome.

#include <QStringList>

namespace devicetool
{

int drives(const QStringList& args);
int watch(const QStringList& args);
int unmount(const QStringList& args);

} // namespace devicetool
