#pragma once
// The commands of mappingtool; each returns the process's exit code.

#include <QStringList>

namespace mappingtool
{

// load FILE [--json]: the component tree, or the failure listing and 1.
int load(const QStringList& args);
// edit FILE CMD...: each CMD "PATH=TEXT" written to the property at PATH
// (relative to the device's node) through a real MIDI thread, then the
// document's saved text (--write: also back into FILE).
int edit(const QStringList& args);
// devices --loopback X... --seconds S: MidiDevices and MidiListIsUpdating
// as they change while loopback ports come (at once) and go (half way).
int devices(const QStringList& args);
// model KIND FILE [--filter N] [--json]: the assignments, controls or
// statemap model over the document's control tree.
int model(const QStringList& args);

} // namespace mappingtool
