#include "assignments/scriptobjects.h"

#include "devices/ulvomididevice.h"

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

MidiAssignmentItem::MidiAssignmentItem(QObject* parent)
    : QObject(parent)
{
}

void MidiAssignmentItem::midiIn(const ulvoMidiMessage& message)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&MidiAssignmentItem::received)))
        emit received(QString::fromStdString(message.toString()));
}

ScriptRoot::ScriptRoot(StateMap* map, QObject* adapter, QString nodePath, QObject* parent)
    : QObject(parent)
    , m_map(map)
    , m_adapter(adapter)
    , m_nodePath(std::move(nodePath))
{
}

QVariant ScriptRoot::getProperty(const QString& path) const
{
    if (!m_map)
        return {};
    const std::string key = path.toStdString();
    if (!m_map->propertyExists(key))
        return {};
    const ulvo::refptr<Property> property = m_map->getProperty(key);
    if (!property || !property->translator())
        return {};
    return property->translator()->string();
}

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
        qmlRegisterType<MidiAssignmentItem>("ulvoAssignments", 1, 0, "MidiAssignment");
    });
}

} // namespace Midi
} // namespace ulvoAssignments
