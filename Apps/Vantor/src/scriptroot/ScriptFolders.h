#pragma once
// The program's folders that the interface's file services may use.

#include "scriptroot/ScriptFileAccess.h"

#include <QString>

class StateMap;

namespace scriptroot
{

// The user content folder: the settings value "Content Location" (relative
// values lie in the program's folder), by default "<documents>/<user file
// folder>/User Content".
QString contentFolder();

// Writable: the user data folder, the content folder and the state folder
// ("/Client/Locations/StatePath", else "State" in the user data folder).
// Readable besides: `skinFolder` (when not empty).
FileFolders applicationFileFolders(StateMap* map, const QString& skinFolder);

} // namespace scriptroot
