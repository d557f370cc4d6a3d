#include "assignments/deviceadapter.h"

#include "assignments/documentchoice.h"
#include "assignments/logging.h"

#include "devices/ulvomididevice.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

QString textOf(Property* property)
{
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

bool triggerOn(Property* property)
{
    return property && TwoStateTranslator::getStateFromState(property->state());
}

void triggerOff(Property* property)
{
    if (auto* trigger = property ? dynamic_cast<TwoStateTranslator*>(property->translator().get()) : nullptr)
        trigger->toggle(false);
}

bool endsWithDocumentSuffix(const QString& fileName)
{
    return fileName.endsWith(QLatin1String("_Assignments.qml"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String("_Device.qml"), Qt::CaseInsensitive);
}

} // namespace

DeviceAdapter::DeviceAdapter(const ulvo::refptr<ulvoIdentifiedDevice>& device, QStringList presetFolders,
    QString userFolder, ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent,
    ulvo::refptr<Property> quit, QStringList importPaths)
    : RefcountedStateNode(parent, name, map, addToParent)
    , m_device(device)
    , m_presetFolders(std::move(presetFolders))
    , m_userFolder(std::move(userFolder))
    , m_quit(std::move(quit))
    , m_importPaths(std::move(importPaths))
{
    m_log = std::make_unique<MidiLog>(this);
    m_logMidi = m_log->metaObject()->method(m_log->metaObject()->indexOfMethod("midi(ulvoMidiMessage)"));
    m_recorder = std::make_unique<RecordAndPlayback>(RecordAndPlayback::defaultPath(), this);
    registerProperties();
    m_assignments = ulvo::refptr<Control::Assignments>(new Control::Assignments(this, this, "Assignment", map, true));
    m_deviceNode = ulvo::refptr<Control::Device>(new Control::Device(this, this, "Device", map, true));
    m_learner = ulvo::refptr<MidiLearnControl>(new MidiLearnControl(this, "Learner", map, true));
}

DeviceAdapter::~DeviceAdapter()
{
    m_destroying = true;
    stop();
    m_recorder.reset();
}

void DeviceAdapter::registerProperties()
{
    m_reset = registerProperty("Reset", ActionTriggerTranslator::createInitialState(false, false, "", ""), 1);
    m_load = registerProperty("Load", StringTranslator::createInitialState("", true), 1);
    m_save = registerProperty("Save", StringTranslator::createInitialState("", true), 1);
    m_midiLog = registerProperty("MidiLog", StringTranslator::createInitialState("", false), 0);
    m_enableMidiLog
        = registerProperty("EnableMidiLog", TwoStateTranslator::createInitialState(false, false, "OFF", "ON", true), 0);
    m_clearMidiLog
        = registerProperty("ClearMidiLog", ActionTriggerTranslator::createInitialState(false, false, "OFF", "ON"), 1);
    m_sendMessage = registerProperty("SendMessage", StringTranslator::createInitialState("", true), 1);
    m_deviceInfo = registerProperty("DeviceInfo", StringTranslator::createInitialState("", true), 2);
    m_deviceName = registerProperty(
        "DeviceName", StringTranslator::createInitialState(m_device ? m_device->name() : std::string(), false), 2);
    m_recordAndPlayback = registerProperty("RecordAndPlayback",
        StringListTranslator::createInitialStateCStr(0, 0, { "Stopped", "Record", "Play" }, 0, true), 1);
}

QString DeviceAdapter::getAssignmentNamePrefix() const
{
    return m_device ? assignmentNamePrefix(*m_device) : QString::fromStdString(id());
}

QUrl DeviceAdapter::assignmentPath(bool useUserAssignment) const
{
    return findPathTo(assignmentsDocumentName(getAssignmentNamePrefix()), QStringLiteral("DefaultAssignment.qml"),
        m_userFolder, m_presetFolders, useUserAssignment);
}

QUrl DeviceAdapter::devicePath(bool useUserAssignment) const
{
    return findPathTo(deviceDocumentName(getAssignmentNamePrefix()), QStringLiteral("DefaultDevice.qml"), m_userFolder,
        m_presetFolders, useUserAssignment);
}

QString DeviceAdapter::userBasePath() const
{
    QString name = QString::fromStdString(m_device ? m_device->name() : id());
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QFileInfo(QDir(m_userFolder).filePath(name)).absoluteFilePath();
}

QUrl DeviceAdapter::userAssignmentPath() const
{
    return QUrl::fromLocalFile(userBasePath() + QStringLiteral("_Assignments.qml"));
}

QUrl DeviceAdapter::userDevicePath() const
{
    return QUrl::fromLocalFile(userBasePath() + QStringLiteral("_Device.qml"));
}

void DeviceAdapter::start()
{
    if (m_thread)
        stop();
    DeviceContext context { m_device, QString::fromStdString(m_device ? m_device->name() : id()), stateMap().get(),
        this, m_quit, m_importPaths };
    m_thread.reset(new Thread(QString::fromStdString(absolutePropertyPath("")), m_presetFolders, m_userFolder,
        m_counters, std::move(context)));
    connect(m_thread.get(), &Thread::assignmentObjectChanged, this, &DeviceAdapter::onAssignmentObjectChanged,
        Qt::QueuedConnection);
    connect(m_thread.get(), &Thread::deviceObjectChanged, this, &DeviceAdapter::onDeviceObjectChanged,
        Qt::QueuedConnection);
    connect(
        m_thread.get(), &Thread::deviceInfoChanged, this, &DeviceAdapter::onDeviceInfoChanged, Qt::QueuedConnection);
    m_thread->startAndWait();
    m_liveThread.store(m_thread.get(), std::memory_order_release);
    stopPorts();
    if (m_device) {
        for (const ulvo::refptr<ulvoIdentifiedMidiInPort>& port : m_device->inputs)
            if (const ulvo::refptr<ulvoMidiInDevice> input = port->device.lock())
                (void)input->start(this);
        for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
            if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
                (void)output->start();
    }
    m_thread->loadQml(getAssignmentNamePrefix(), true);
}

void DeviceAdapter::stopPorts()
{
    if (!m_device)
        return;
    for (const ulvo::refptr<ulvoIdentifiedMidiInPort>& port : m_device->inputs)
        if (const ulvo::refptr<ulvoMidiInDevice> input = port->device.lock())
            input->stop();
    for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
        if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
            output->stop();
}

void DeviceAdapter::stop()
{
    // The ports and the playback first: no input or playback thread reaches
    // the MIDI thread after this.
    stopPorts();
    if (m_recorder && m_recorder->state() == RecordAndPlayback::Playing) {
        m_recorder->stop();
        if (!m_destroying && !isCleaned())
            if (auto* mode = dynamic_cast<StringListTranslator*>(m_recordAndPlayback->translator().get()))
                mode->setCurrentIdx(0);
    }
    m_liveThread.store(nullptr, std::memory_order_release);
    if (!m_thread)
        return;
    disconnect(m_thread.get(), nullptr, this, nullptr);
    if (!m_userFolder.isEmpty())
        m_thread->saveToUserFolder(userBasePath());
    if (m_thread->stop(kStopTimeoutMs)) {
        m_thread.reset();
        return;
    }
    // Never deleted while it runs: it goes once it has finished.
    qCWarning(log_ulvo_assignments_deviceadapter).noquote()
        << "The MIDI thread of" << QString::fromStdString(id()) << "did not end within" << kStopTimeoutMs << "ms";
    Thread* running = m_thread.release();
    connect(running, &QThread::finished, running, &QObject::deleteLater);
    // Finished from the moment it begins to end, before it says so: its
    // deletion waits for that end (Thread's destructor stops it).
    if (running->isFinished())
        running->deleteLater();
}

void DeviceAdapter::cleanForDestruction(bool recursive)
{
    stop();
    RefcountedStateNode::cleanForDestruction(recursive);
}

ulvo::refptr<Property> DeviceAdapter::createProperty(QString name, int type)
{
    if (name.contains(QLatin1Char('/')) || !stateMap())
        return {};
    const ulvo::refptr<Property> property
        = stateMap()->getProperty(absolutePropertyPath("") + "/Custom/" + name.toStdString());
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(
            this, [this, name, type] { (void)createProperty(name, type); }, Qt::QueuedConnection);
        return property;
    }
    if (!property || (property->stateType() != -1 && property->stateType() != type))
        return {};
    property->set(stateMap()->createInitialState(type), true);
    return property->stateType() == type ? property : ulvo::refptr<Property>();
}

void DeviceAdapter::addHighSpeedReceiver(HighSpeedReceiver* receiver)
{
    const std::unique_lock<std::shared_mutex> lock(m_receiversLock);
    m_receivers.push_back(receiver);
}

void DeviceAdapter::removeHighSpeedReceiver(HighSpeedReceiver* receiver)
{
    const std::unique_lock<std::shared_mutex> lock(m_receiversLock);
    const auto found = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (found != m_receivers.end())
        m_receivers.erase(found);
}

void DeviceAdapter::changeReceivers(const std::function<void()>& change)
{
    const std::unique_lock<std::shared_mutex> lock(m_receiversLock);
    change();
}

void DeviceAdapter::midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages)
{
    Thread* thread = m_liveThread.load(std::memory_order_acquire);
    if (!thread)
        return;
    m_recorder->record(count, messages);
    // Read once per call: the monitor costs nothing while it is off.
    const bool logging = TwoStateTranslator::getStateFromState(m_enableMidiLog->state());
    {
        const std::shared_lock<std::shared_mutex> lock(m_receiversLock);
        for (HighSpeedReceiver* receiver : m_receivers)
            receiver->midi(device, count, messages);
    }
    for (int i = 0; i < count; ++i) {
        thread->midi(messages[i]);
        if (logging)
            m_logMidi.invoke(m_log.get(), Qt::QueuedConnection, Q_ARG(ulvoMidiMessage, messages[i]));
    }
}

void DeviceAdapter::onMidiLogChanged()
{
    if (m_midiLog && !m_destroying)
        m_midiLog->set(StringTranslator::createInitialState(m_log->getLog().toStdString(), false), true);
}

void DeviceAdapter::onRecordAndPlayback()
{
    const auto* mode = dynamic_cast<StringListTranslator*>(m_recordAndPlayback->translator().get());
    switch (mode ? mode->currentIdx() : -1) {
    case 0:
        m_recorder->stop();
        break;
    case 1:
        m_recorder->startRecording();
        break;
    case 2:
        m_recorder->startPlayback();
        break;
    default:
        break;
    }
}

void DeviceAdapter::stateChanged(Property* property)
{
    if (isCleaned() || m_destroying)
        return;
    if (property == m_load.get()) {
        load();
    } else if (property == m_save.get()) {
        save();
    } else if (property == m_reset.get()) {
        if (!triggerOn(property))
            return;
        if (m_thread)
            (void)m_thread->loadQmlNow(getAssignmentNamePrefix(), false);
        triggerOff(property);
    } else if (property == m_clearMidiLog.get()) {
        if (!triggerOn(property))
            return;
        m_log->clear();
        triggerOff(property);
    } else if (property == m_sendMessage.get()) {
        sendMessage();
    } else if (property == m_recordAndPlayback.get()) {
        onRecordAndPlayback();
    }
}

void DeviceAdapter::sendMessage()
{
    const QString text = textOf(m_sendMessage.get());
    if (text.isEmpty() || !m_thread)
        return;
    const ulvoMidiMessage message = ulvoMidiMessage::messageFromString(text.toStdString());
    if (message.length() > 0)
        m_thread->sendMidiMessage(message);
}

void DeviceAdapter::load()
{
    const QString path = textOf(m_load.get());
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QUrl assignments = assignmentPath(true);
    QUrl device = devicePath(true);
    if (!endsWithDocumentSuffix(fileName) || !m_thread)
        return;
    const QString prefix = path.left(path.lastIndexOf(QLatin1Char('_')));
    qCInfo(log_ulvo_assignments_deviceadapter).noquote() << "Loading assignment from:" << prefix;
    const QString assignmentsSibling = prefix + QStringLiteral("_Assignments.qml");
    const QString deviceSibling = prefix + QStringLiteral("_Device.qml");
    if (QFileInfo(assignmentsSibling).isFile())
        assignments = QUrl::fromLocalFile(QFileInfo(assignmentsSibling).absoluteFilePath());
    if (QFileInfo(deviceSibling).isFile())
        device = QUrl::fromLocalFile(QFileInfo(deviceSibling).absoluteFilePath());
    qCInfo(log_ulvo_assignments_deviceadapter) << "Loading result:" << m_thread->loadQmlFromNow(device, assignments);
}

void DeviceAdapter::save()
{
    const QString path = textOf(m_save.get());
    if (path.isEmpty() || !m_thread)
        return;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString fileName = path.mid(slash + 1);
    QString name
        = fileName.contains(QLatin1Char('.')) ? fileName.left(fileName.lastIndexOf(QLatin1Char('.'))) : fileName;
    if (endsWithDocumentSuffix(fileName))
        name = fileName.left(fileName.lastIndexOf(QLatin1Char('_')));
    const QString base = (slash >= 0 ? path.left(slash) : path) + QLatin1Char('/') + name;
    qCInfo(log_ulvo_assignments_deviceadapter).noquote() << "Saving device:" << name << "at" << base;
    (void)m_thread->saveQml(QUrl::fromLocalFile(base + QStringLiteral("_Device.qml")),
        QUrl::fromLocalFile(base + QStringLiteral("_Assignments.qml")));
}

void DeviceAdapter::onAssignmentObjectChanged()
{
    if (!m_destroying && !isCleaned() && m_assignments)
        m_assignments->onChanged();
}

void DeviceAdapter::onDeviceObjectChanged()
{
    if (!m_destroying && !isCleaned() && m_deviceNode)
        m_deviceNode->onChanged();
}

void DeviceAdapter::onDeviceInfoChanged(const QString& deviceInfo)
{
    if (m_deviceInfo)
        m_deviceInfo->set(StringTranslator::createInitialState(deviceInfo.toStdString(), true), true);
}

} // namespace Midi
} // namespace ulvoAssignments
