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

// Once per process, before any mapping engine runs (later calls do nothing):
// the meta types that queued calls carry ("ulvoMidiMessage",
// "Serializer::Component*", "ulvo::refptr<Translator>", "LearnResult"), the
// mapping resources, and the QML module "ulvoAssignments" 1.0 with
// MidiAssignment, OutputAssignment, QObjProperty, HighSpeedMotorAssignment
// and Painter, and the types QML cannot create: MidiDevice ("Provided by the
// context"), ControlModel and AssignmentModel ("Provided via application
// script root").
void initialize();

// The controls of the device whose mapping node is at `prefix` (its path and "/").
ControlModel* createDeviceControlModel(StateMap* map, const QString& prefix);
// The assignments of that device, by direction, category and folder.
AssignmentModel* createAssignmentModel(StateMap* map, const QString& prefix);
// The properties below `rootPath`; `assignableFilter` 1 only those assignable
// as inputs, 2 only those assignable as outputs.
StateMapModel* createStateMapModel(StateMap* map, const QString& rootPath, int assignableFilter);

} // namespace ulvoAssignments
