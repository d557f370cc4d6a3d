#include "state/statemap.h"
#include "assignments/deviceadapter.h"

#include "devices/ulvomididevice.h"

namespace ulvoAssignments
{
namespace Midi
{

DeviceAdapter::DeviceAdapter(const ulvo::refptr<ulvoIdentifiedDevice>& device, QStringList presetFolders,
    QString userFolder, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_device(device)
    , m_presetFolders(std::move(presetFolders))
    , m_userFolder(std::move(userFolder))
{
    m_assignments = ulvo::refptr<Control::Assignments>(new Control::Assignments(this, this, "Assignment", map, true));
    m_deviceNode = ulvo::refptr<Control::Device>(new Control::Device(this, this, "Device", map, true));
}

DeviceAdapter::~DeviceAdapter()
{
    m_destroying = true;
    stop();
}

void DeviceAdapter::start()
{
    if (m_thread)
        return;
    m_thread.reset(
        new Thread(QString::fromStdString(absolutePropertyPath("")), m_presetFolders, m_userFolder, m_counters));
    connect(m_thread.get(), &Thread::assignmentObjectChanged, this, &DeviceAdapter::onAssignmentObjectChanged,
        Qt::QueuedConnection);
    connect(m_thread.get(), &Thread::deviceObjectChanged, this, &DeviceAdapter::onDeviceObjectChanged,
        Qt::QueuedConnection);
    m_thread->startAndWait();
    if (m_device) {
        for (const ulvo::refptr<ulvoIdentifiedMidiInPort>& port : m_device->inputs)
            if (const ulvo::refptr<ulvoMidiInDevice> input = port->device.lock())
                (void)input->start(this);
        for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
            if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
                (void)output->start();
    }
    m_thread->loadQml(QString::fromStdString(id()), true);
}

void DeviceAdapter::stop()
{
    if (m_device) {
        for (const ulvo::refptr<ulvoIdentifiedMidiInPort>& port : m_device->inputs)
            if (const ulvo::refptr<ulvoMidiInDevice> input = port->device.lock())
                input->stop();
        for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
            if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
                output->stop();
    }
    if (!m_thread)
        return;
    disconnect(m_thread.get(), nullptr, this, nullptr);
    (void)m_thread->stop(kStopTimeoutMs);
    m_thread.reset();
}

void DeviceAdapter::cleanForDestruction(bool recursive)
{
    stop();
    RefcountedStateNode::cleanForDestruction(recursive);
}

void DeviceAdapter::midi(ulvoMidiInDevice*, int count, ulvoMidiMessage*)
{
    if (count > 0)
        m_counters->received.fetch_add(count, std::memory_order_relaxed);
}

void DeviceAdapter::onAssignmentObjectChanged()
{
    if (!m_destroying && m_assignments)
        m_assignments->onChanged();
}

void DeviceAdapter::onDeviceObjectChanged()
{
    if (!m_destroying && m_deviceNode)
        m_deviceNode->onChanged();
}

} // namespace Midi
} // namespace ulvoAssignments
