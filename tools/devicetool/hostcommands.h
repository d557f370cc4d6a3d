#pragma once
// devicetool's identification and host commands (see main.cpp for the usage).

#include <QStringList>

namespace devicetool
{

int identify(const QStringList& args);
int host(const QStringList& args);

} // namespace devicetool
