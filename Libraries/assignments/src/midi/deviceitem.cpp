#include "assignments/deviceitem.h"

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

QMetaMethod methodOf(const QObject* target, const char* signature)
{
    const int index = target->metaObject()->indexOfMethod(signature);
    return index >= 0 ? target->metaObject()->method(index) : QMetaMethod();
}

} // namespace

DeviceItem::DeviceItem(QObject* target)
    : m_target(target)
{
    if (!target)
        return;
    m_note = methodOf(target, "note(QVariant,QVariant,QVariant,QVariant)");
    m_cc = methodOf(target, "cc(QVariant,QVariant,QVariant,QVariant)");
    m_pitchBend = methodOf(target, "pitchBend(QVariant,QVariant,QVariant)");
    m_sysEx = methodOf(target, "sysEx(QVariant)");
    const int property = target->metaObject()->indexOfProperty("deviceInfo");
    if (property >= 0) {
        m_deviceInfo = target->metaObject()->property(property);
        if (m_deviceInfo.hasNotifySignal())
            connect(target, m_deviceInfo.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("onDeviceInfoChanged()")));
    }
}

bool DeviceItem::call(const QMetaMethod& method, QVariant a, QVariant b, QVariant c, QVariant d, int count)
{
    if (!m_target)
        return false;
    QVariant result;
    bool invoked = false;
    if (count == 4)
        invoked = method.invoke(m_target.data(), Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, a), Q_ARG(QVariant, b), Q_ARG(QVariant, c), Q_ARG(QVariant, d));
    else if (count == 3)
        invoked = method.invoke(m_target.data(), Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, a), Q_ARG(QVariant, b), Q_ARG(QVariant, c));
    else
        invoked
            = method.invoke(m_target.data(), Qt::DirectConnection, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    return invoked && result.toBool();
}

bool DeviceItem::midi(const ulvoMidiMessage& message)
{
    const QVariant timestamp(message.timestamp());
    const QVariant channel(message.getMidiChannel());
    if (message.isNote() && m_note.isValid())
        return call(m_note, timestamp, channel, QVariant(static_cast<int>(message.noteNumber())),
            QVariant(static_cast<int>(message.noteVelocity())));
    if (message.isControlChange() && m_cc.isValid())
        return call(m_cc, timestamp, channel, QVariant(static_cast<int>(message.controlNumber())),
            QVariant(static_cast<int>(message.controlValue())));
    if (message.isPitchBend() && m_pitchBend.isValid())
        return call(m_pitchBend, timestamp, channel, QVariant(message.pitchBendValue()), QVariant(), 3);
    if (message.isSysEx() && m_sysEx.isValid())
        return call(
            m_sysEx, QVariant(QString::fromStdString(message.toString())), QVariant(), QVariant(), QVariant(), 1);
    return false;
}

void DeviceItem::sendInitial()
{
    if (m_target && m_deviceInfo.isValid() && m_deviceInfo.isReadable())
        emit deviceInfoChanged(m_deviceInfo.read(m_target.data()).toString());
}

void DeviceItem::onDeviceInfoChanged()
{
    if (m_target && m_deviceInfo.isValid())
        emit deviceInfoChanged(m_deviceInfo.read(m_target.data()).toString());
}

} // namespace Midi
} // namespace ulvoAssignments
