#include "assignments/scriptobjects.h"

#include "devices/ulvomididevice.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qthreadawareproperty.h"
#include "state/property.h"
#include "state/translator.h"

#include <QQmlEngine>

#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void initAssignmentResources()
{
    Q_INIT_RESOURCE(assignments);
}

namespace ulvoAssignments
{
namespace Midi
{

QmlMidiDevice::QmlMidiDevice(ulvo::refptr<ulvoIdentifiedDevice> device, std::atomic<int>* sentCounter, QObject* parent)
    : QObject(parent)
    , m_device(std::move(device))
    , m_sent(sentCounter)
{
}

void QmlMidiDevice::sendMessage(const ulvoMidiMessage& message)
{
    if (!m_device || message.isEmpty())
        return;
    for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
        if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock()) {
            output->sendMessage(message);
            if (m_sent)
                m_sent->fetch_add(1, std::memory_order_relaxed);
        }
}

void QmlMidiDevice::sendMessage(const QString& text)
{
    sendMessage(ulvoMidiMessage::messageFromString(text.toStdString()));
}

void registerMappingTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initAssignmentResources();
        qRegisterMetaType<ulvoMidiMessage>("ulvoMidiMessage");
        ulvo::registerStateMetaTypes();
        qmlRegisterType<MidiAssignmentItem>("ulvoAssignments", 1, 0, "MidiAssignment");
        qmlRegisterType<HighSpeedMotorAssignment>("ulvoAssignments", 1, 0, "HighSpeedMotorAssignment");
        qmlRegisterType<QThreadAwareProperty>("ulvoAssignments", 1, 0, "QObjProperty");
        qmlRegisterAnonymousType<QObjProperty>("ulvoAssignments", 1);
        qmlRegisterAnonymousType<PositionItem>("ulvoAssignments", 1);
        qmlRegisterUncreatableMetaObject(
            QuitReasons::staticMetaObject, "Vantor", 1, 0, "QuitReasons", QStringLiteral("Can't create an enum."));
    });
}

} // namespace Midi
} // namespace ulvoAssignments
