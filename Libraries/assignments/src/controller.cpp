#include "state/statemap.h"
#include "assignments/controller.h"

#include "devices/ulvomididevice.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>

namespace ulvoAssignments
{
namespace
{

TwoStateTranslator* twoState(const ulvo::refptr<Property>& property)
{
    return property ? dynamic_cast<TwoStateTranslator*>(property->translator().get()) : nullptr;
}

bool qualifies(const ulvoIdentifiedDevice& device)
{
    return (!device.inputs.empty() || !device.outputs.empty()) && !device.name().empty();
}

} // namespace

Controller::Controller(ulvoDeviceIdentifier* identifier, QStringList presetFolders, QString userFolder,
    ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent,
    const AssignmentsPreferences& preferences, ulvo::refptr<Property> quit, QStringList importPaths)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_identifier(identifier)
    , m_quit(std::move(quit))
    , m_importPaths(std::move(importPaths))
{
    // A reference a child takes and drops while we are built cannot delete us.
    (void)addRefCount();
    m_midiSync = ulvo::refptr<Midi::MidiSyncOutput>(new Midi::MidiSyncOutput(this, map, preferences));
    m_presetFolders = std::move(presetFolders);
    m_userFolder = std::move(userFolder);
    m_midiDevices = registerProperty(
        "MidiDevices", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Observe | Force);
    m_enabledMidiDevices = registerProperty("EnabledMidiDevices",
        StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Observe | Listed);
    m_midiListIsUpdating = registerProperty(
        "MidiListIsUpdating", TwoStateTranslator::createInitialState(false, false, "NO", "YES", false), 0);
    m_midiQueueStatus = registerProperty("MidiQueueStatus",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%f%%", 0), Force);
    m_midiSendState = registerProperty(
        "MidiSendState", TwoStateTranslator::createInitialState(false, false, "InActive", "Active", false), Force);
    m_midiReceiveState = registerProperty(
        "MidiReceiveState", TwoStateTranslator::createInitialState(false, false, "InActive", "Active", false), Force);
    if (m_identifier) {
        m_deviceManager = ulvo::refptr<ulvoDeviceManager>(m_identifier->deviceManager());
        if (m_deviceManager)
            m_deviceManager->addObserver(this);
    }
    midiDevicesChanged();
    (void)releaseCount();
}

Controller::~Controller()
{
    if (m_deviceManager)
        m_deviceManager->removeObserver(this);
}

Midi::DeviceAdapter* Controller::adapter(const std::string& deviceName) const
{
    for (const auto& [device, adapter] : m_adapters)
        if (device->name() == deviceName)
            return adapter.get();
    return nullptr;
}

void Controller::midiDevicesChanged()
{
    m_midiDeviceList.clear();
    QStringList names;
    if (m_identifier)
        for (const ulvo::refptr<ulvoIdentifiedDevice>& device : m_identifier->devices())
            if (device && qualifies(*device)) {
                m_midiDeviceList.push_back(device);
                names.append(QString::fromStdString(device->name()));
            }
    if (auto* list = m_midiDevices ? dynamic_cast<StringListTranslator*>(m_midiDevices->translator().get()) : nullptr)
        list->setQStringList(names);
    updateMidiDeviceSelection();
}

void Controller::removeAdapter(Midi::DeviceAdapterMap::iterator entry)
{
    const ulvo::refptr<Midi::DeviceAdapter> adapter = entry->second;
    m_adapters.erase(entry);
    adapter->cleanForDestruction(true);
    removeChild(adapter.get());
}

void Controller::updateMidiDeviceSelection()
{
    ulvoIdentifiedDevices remaining = m_midiDeviceList;
    for (auto entry = m_adapters.begin(); entry != m_adapters.end();) {
        const std::string name = entry->first->name();
        const auto match = std::find_if(remaining.begin(), remaining.end(),
            [&name](const ulvo::refptr<ulvoIdentifiedDevice>& device) { return device->name() == name; });
        if (match != remaining.end() && *match == entry->first) {
            remaining.erase(match);
            ++entry;
            continue;
        }
        // Gone, or another object of the same name (re-plugged): the adapter
        // is bound to ports that no longer exist, so it is made anew below.
        const auto next = std::next(entry);
        removeAdapter(entry);
        entry = next;
    }
    for (const ulvo::refptr<ulvoIdentifiedDevice>& device : remaining) {
        if (m_adapters.count(device) || device->name().empty())
            continue;
        const ulvo::refptr<Midi::DeviceAdapter> adapter(new Midi::DeviceAdapter(device, m_presetFolders, m_userFolder,
            this, device->name(), stateMap().get(), true, m_quit, m_importPaths));
        if (QCoreApplication* application = QCoreApplication::instance())
            adapter->moveToThread(application->thread());
        m_adapters.emplace(device, adapter);
        adapter->start();
    }
    m_midiSync->setMidiDeviceAdapters(m_adapters);
}

void Controller::setUpdating(bool updating)
{
    if (TwoStateTranslator* flag = twoState(m_midiListIsUpdating))
        flag->toggle(updating);
}

void Controller::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*)
{
    // Under the device manager's lock: handled once it is released, and only
    // while the controller still lives.
    const ulvo::weakptr<Controller> weak(this);
    if (event == kMidiDeviceListWillChange)
        QMetaObject::invokeMethod(
            m_events.get(),
            [weak] {
                if (const ulvo::refptr<Controller> self = weak.lock())
                    self->setUpdating(true);
            },
            Qt::QueuedConnection);
    else if (event == kMidiDeviceListChanged)
        QMetaObject::invokeMethod(
            m_events.get(),
            [weak] {
                if (const ulvo::refptr<Controller> self = weak.lock()) {
                    self->midiDevicesChanged();
                    self->setUpdating(false);
                }
            },
            Qt::QueuedConnection);
}

void Controller::idle()
{
    m_midiSync->idle();
    float queue = 0.0f;
    int sent = 0;
    int received = 0;
    for (const auto& [device, adapter] : m_adapters) {
        queue = std::max(queue, adapter->queueStatus());
        sent += adapter->numberOfSendMessages();
        received += adapter->numberOfReceivedMessages();
    }
    if (TwoStateTranslator* state = twoState(m_midiReceiveState);
        state && state->state() != (received != m_lastReceived))
        state->toggle(received != m_lastReceived);
    if (TwoStateTranslator* state = twoState(m_midiSendState); state && state->state() != (sent != m_lastSent))
        state->toggle(sent != m_lastSent);
    m_lastReceived = received;
    m_lastSent = sent;
    if (auto* status
        = m_midiQueueStatus ? dynamic_cast<NormalizedFloatTranslator*>(m_midiQueueStatus->translator().get()) : nullptr;
        status && status->value() != queue)
        status->setValue(queue, 0, 0);
}

void Controller::prepareExit()
{
    for (const auto& [device, adapter] : m_adapters) {
        for (const ulvo::refptr<ulvoIdentifiedMidiInPort>& port : device->inputs)
            if (const ulvo::refptr<ulvoMidiInDevice> input = port->device.lock())
                input->stop();
        for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : device->outputs)
            if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
                output->stop();
        adapter->stop();
    }
}

} // namespace ulvoAssignments
