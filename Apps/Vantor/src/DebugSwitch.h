#pragma once
// The command-line switch "-aaa": with it the application exposes the output
// switches of every logging category under "/Debug/" in its state tree.

#include "state/files/debugcontroller.h"

#include "ulvo/refcounted.h"

#include <QString>
#include <QStringList>

class StateMap;

namespace DebugSwitch
{

// True when one argument is "-aaa", in any case ("-AAA" too).
bool requested(const QStringList& arguments);

// A top-level "Debug" controller in `map` when the arguments ask for it,
// else null. The caller keeps it until its object tree is torn down.
// `stateFile` empty: the controller's default file.
ulvo::refptr<DebugController> createIfRequested(
    StateMap* map, const QStringList& arguments, const QString& stateFile = QString());

} // namespace DebugSwitch
