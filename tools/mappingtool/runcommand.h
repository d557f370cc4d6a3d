#pragma once
// mappingtool run: one device over a loopback port pair, its mapping
// documents live on a real MIDI thread, and what happens as JSON lines.

#include <QStringList>

namespace mappingtool
{

// run --device NAME --preset-dir DIR [--user-dir DIR] [--set PATH=VALUE]...
//     [--in HEX]... [--watch PREFIX]... [--settle MS]
// Sets and input are taken up one at a time, each with what it causes on the
// MIDI and the main thread, before the next; --settle runs the main thread
// on for MS after the last.
int run(const QStringList& args);

} // namespace mappingtool
