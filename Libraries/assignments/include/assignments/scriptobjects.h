#pragma once
// The objects a device's mapping documents reach on its MIDI thread: the
// root type of an assignments document ("MidiAssignment" in ulvoAssignments
// 1.0), the script root published as "Vantor" and the script-side MIDI
// device published as "Midi".

#include "assignments/highspeedreceiver.h"
#include "assignments/midiassignmentitem.h"
#include "assignments/positionitem.h"
#include "assignments/qmlmididevice.h"
#include "assignments/scriptroot.h"

#include "devices/ulvoidentifieddevice.h"
#include "devices/ulvomidimessage.h"

#include "state/statemap.h"

#include <QObject>
#include <QVariant>

#include <atomic>

namespace ulvoAssignments
{
namespace Midi
{

// Registers the documents' types once per process (any thread): in
// ulvoAssignments 1.0 "MidiAssignment", "HighSpeedMotorAssignment" and
// "QObjProperty" (the thread-aware wrapper); in Vantor 1.0 "QuitReasons".
void registerMappingTypes();

} // namespace Midi
} // namespace ulvoAssignments
