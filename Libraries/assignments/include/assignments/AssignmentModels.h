#pragma once
// The mapping system's start-up registrations and the factories of the
// mapping editor's models, which the interface reaches through the script
// root. Each factory makes a new model without a parent object; the caller
// owns it.

#include <QString>

class StateMap;

namespace ulvoAssignments
{

class AssignmentModel;
class ControlModel;
class StateMapModel;

// Registers ulvoMidiMessage as the Qt meta type "ulvoMidiMessage" (queued
// calls carry MIDI messages by value across threads) and the QML module
// "ulvoAssignments" 1.0, with ControlModel and AssignmentModel as types QML
// cannot create. Calling it again does no harm.
void initialize();

// The controls of the device whose mapping node is at `prefix` (its path and "/").
ControlModel* createDeviceControlModel(StateMap* map, const QString& prefix);
// The assignments of that device, by direction, category and folder.
AssignmentModel* createAssignmentModel(StateMap* map, const QString& prefix);
// The properties below `rootPath`; `assignableFilter` 1 only those assignable
// as inputs, 2 only those assignable as outputs.
StateMapModel* createStateMapModel(StateMap* map, const QString& rootPath, int assignableFilter);

} // namespace ulvoAssignments
