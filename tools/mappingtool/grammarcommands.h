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
// write FILE: the document's normalised text (1 when it does not parse).
int write(const QStringList& args);
// roundtrip FILE: parse, write, parse the written text, write again; 0 when
// the two written texts are identical, 1 when they differ or a parse fails.
int roundtrip(const QStringList& args);

} // namespace mappingtool
