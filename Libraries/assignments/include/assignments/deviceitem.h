#pragma once
// The device document's root object as the MIDI thread sees it: its
// optional script functions note, cc, pitchBend and sysEx (looked up once),
// each returning true when it consumed the message, and its optional
// "deviceInfo" text, reported as it changes.

#include "devices/ulvomidimessage.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>

namespace ulvoAssignments
{
namespace Midi
{

class DeviceItem : public QObject
{
    Q_OBJECT
public:
    explicit DeviceItem(QObject* target);

    // Runs on the MIDI thread; true when the root consumed the message.
    bool midi(const ulvoMidiMessage& message);
    // Reports the current "deviceInfo", when the root has one.
    void sendInitial();

signals:
    void deviceInfoChanged(QString deviceInfo);

public slots:
    void onDeviceInfoChanged();

private:
    bool call(const QMetaMethod& method, QVariant a, QVariant b = {}, QVariant c = {}, QVariant d = {}, int count = 4);

    QPointer<QObject> m_target;
    QMetaMethod m_note;
    QMetaMethod m_cc;
    QMetaMethod m_pitchBend;
    QMetaMethod m_sysEx;
    QMetaProperty m_deviceInfo;
};

} // namespace Midi
} // namespace ulvoAssignments
