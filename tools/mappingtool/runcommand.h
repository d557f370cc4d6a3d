#pragma once
// mappingtool run: one device over a loopback port pair, its mapping
// documents live on a real MIDI thread, and what happens as JSON lines.

#include <QStringList>

namespace mappingtool
{

// run --device NAME --preset-dir DIR [--user-dir DIR] [--set PATH=VALUE]...
//     [--in HEX]... [--watch PREFIX]... [--settle MS]
int run(const QStringList& args);

} // namespace mappingtool
