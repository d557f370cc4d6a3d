#pragma once
// Moving a track file on a drive without ever replacing another file: the
// rename refuses an existing target (renameat2 with RENAME_NOREPLACE; where
// the file system cannot do that, a check just before a plain rename), and a
// failed rename is tried once more before the file is left where it is.

#include <QString>

namespace zvxconvert
{

[[nodiscard]] bool renameWithoutReplacing(const QString& from, const QString& to);

} // namespace zvxconvert

using zvxconvert::renameWithoutReplacing;
