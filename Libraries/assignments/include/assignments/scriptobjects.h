#pragma once
// The objects a device's mapping documents reach on its MIDI thread: the
// root type of an assignments document ("MidiAssignment" in ulvoAssignments
// 1.0), the script root published as "Vantor" and the script-side MIDI
// device published as "Midi".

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

// The root of an assignments document; the MIDI thread hands it every
// message that the device document did not consume.
class MidiAssignmentItem : public QObject
{
    Q_OBJECT
public:
    explicit MidiAssignmentItem(QObject* parent = nullptr);

    // Tells the document (onReceived) of every message that reaches it; the
    // routing to the input assignments comes with the assignment types.
    void midiIn(const ulvoMidiMessage& message);

signals:
    // The message as hexadecimal text ("0x90 0x3c 0x7f ").
    void received(QString message);
};

// "Vantor": the state tree as the documents' scripts reach it.
class ScriptRoot : public QObject
{
    Q_OBJECT
public:
    ScriptRoot(StateMap* map, QObject* adapter, QString nodePath, QObject* parent = nullptr);

    // The property's text at an existing path; undefined for a path that
    // does not exist (nothing is created).
    Q_INVOKABLE QVariant getProperty(const QString& path) const;

private:
    StateMap* m_map;
    QObject* m_adapter;
    const QString m_nodePath;
};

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

// Registers the documents' types once per process (any thread).
void registerMappingTypes();

} // namespace Midi
} // namespace ulvoAssignments
