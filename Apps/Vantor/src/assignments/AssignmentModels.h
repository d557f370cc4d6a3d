#pragma once
// The models of the controller mapping system that the interface asks for
// through the script root. So far they are snapshots of the state tree taken
// when the model is made: the properties below a path, and a device's simple
// assignments. Each call makes a new model that the caller owns.

#include <QAbstractItemModel>
#include <QString>

class StateMap;

namespace ulvoAssignments
{

// The mapping system's start-up registrations: ulvoMidiMessage as the Qt
// meta type "ulvoMidiMessage", so that queued calls carry MIDI messages by
// value across threads. Called once from the client's assignment set-up;
// calling it again does no harm.
void initialize();

// The controls of the device at `devicePath`: the properties below that path.
QAbstractItemModel* createDeviceControlModel(StateMap* map, const QString& devicePath);
// The simple assignments of the MIDI device `devicePath`: one row per entry
// of "/Client/Assignments/<device>/Assignment/SimpleAssignments" (roles
// "target", the state path, and "control", the control's path).
QAbstractItemModel* createAssignmentModel(StateMap* map, const QString& devicePath);
// The properties below `rootPath` in path order (roles "path" and
// "stateType"); `filter` is kept for the control tree's views.
QAbstractItemModel* createStateMapModel(StateMap* map, const QString& rootPath, int filter);

} // namespace ulvoAssignments
