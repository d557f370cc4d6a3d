#pragma once
// The objects a device's mapping documents reach on its MIDI thread: the
// root type of an assignments document ("MidiAssignment" in ulvoAssignments
// 1.0), the script root published as "Vantor" and the script-side MIDI
// device published as "Midi".

#include "assignments/highspeedreceiver.h"
#include "assignments/midiassignmentitem.h"
#include "assignments/positionitem.h"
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

// "Midi": sends to the device's MIDI outputs and counts what it sent.
class QmlMidiDevice : public QObject
{
    Q_OBJECT
public:
    QmlMidiDevice(ulvo::refptr<ulvoIdentifiedDevice> device, std::atomic<int>* sentCounter, QObject* parent = nullptr);

    void sendMessage(const ulvoMidiMessage& message);
    // A message as hexadecimal text ("90 3C 7F" or "0x90 0x3c 0x7f").
    Q_INVOKABLE void sendMessage(const QString& text);

private:
    const ulvo::refptr<ulvoIdentifiedDevice> m_device;
    std::atomic<int>* m_sent;
};

// Registers the documents' types once per process (any thread): in
// ulvoAssignments 1.0 "MidiAssignment", "HighSpeedMotorAssignment" and
// "QObjProperty" (the thread-aware wrapper); in Vantor 1.0 "QuitReasons".
void registerMappingTypes();

} // namespace Midi
} // namespace ulvoAssignments
