#pragma once
// The program's folders that the interface's file services may use.

#include "scriptroot/ScriptFileAccess.h"

#include <QString>

namespace scriptroot
{

// The user content folder: the settings value "Content Location" (relative
// values lie in the program's folder), by default "<documents>/<user file
// folder>/User Content".
QString contentFolder();

// Writable: the user data folder, the content folder and the state folder
// ("State" in the user data folder; not taken from the state tree, which
// peers can write). Readable besides: `skinFolder` (when not empty).
FileFolders applicationFileFolders(const QString& skinFolder);

} // namespace scriptroot
