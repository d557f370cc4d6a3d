#pragma once
// mappingtool's commands over the document grammar alone; each returns the
// process's exit code.

#include <QStringList>

namespace mappingtool
{

// parse FILE [--property|--assignment]: the model as one JSON line
// ({"ok":true,"root":…} or {"ok":false,"error":…} and 1).
int parse(const QStringList& args);
// strip FILE: the text without its comments.
int strip(const QStringList& args);

} // namespace mappingtool
