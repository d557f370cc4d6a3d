#include "assignments/midithread.h"

#include "assignments/deviceadapter.h"
#include "assignments/documentchoice.h"
#include "assignments/logging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSemaphore>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

// One count per loaded device document, for the whole process.
std::atomic<int> s_deviceSoftId { 0 };

// Scripts run here: a raised nice value where the system allows it, never a
// real-time policy (a busy script at SCHED_FIFO could freeze the machine).
void raiseMappingThreadPriority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, -5) != 0)
        qCDebug(log_ulvo_assignments_midithread) << "Running the MIDI thread at normal priority";
}

std::string writtenText(const Qml::Object& document)
{
    return document.root().name.empty() ? std::string() : Serializer::QmlWriter::write(document.root(), true);
}

// Whether the file at `url` exists and does not read as a mapping document
// (a user's copy we could not read must survive).
bool holdsUnreadableDocument(const QUrl& url)
{
    QFile file(url.toLocalFile());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.read(static_cast<qint64>(Serializer::kMaxDocumentBytes) + 1);
    Serializer::Component root;
    std::string error;
    return !Serializer::QmlParser().parse(bytes.toStdString(), root, error);
}

} // namespace

Thread::Thread(QString devicePath, QStringList presetFolders, QString userFolder,
    std::shared_ptr<MidiCounters> counters, DeviceContext context)
    : m_devicePath(std::move(devicePath))
    , m_presetFolders(std::move(presetFolders))
    , m_userFolder(std::move(userFolder))
    , m_counters(counters ? std::move(counters) : std::make_shared<MidiCounters>())
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("Midi Thread (%1)").arg(QString::fromLatin1(m_context.deviceName.toUtf8())));
}

Thread::~Thread()
{
    (void)stop();
}

void Thread::startAndWait()
{
    start();
    std::unique_lock<std::mutex> ready(m_readyMutex);
    m_readyCondition.wait(ready, [this] { return m_ready; });
}

bool Thread::stop(int timeoutMs)
{
    // Not running is not ended: a thread that has begun to end (its
    // "finished" and the deletions it leaves to its end still to come) is
    // no longer running, yet still uses this object. It is waited for (at
    // once when it never ran or has ended).
    if (!isRunning())
        return wait(static_cast<unsigned long>(timeoutMs));
    m_messageReceiver.store(nullptr, std::memory_order_release);
    // Behind whatever was queued before (a save above all).
    bool queued = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_receiver)
            queued = QMetaObject::invokeMethod(
                m_receiver, [this] { quit(); }, Qt::QueuedConnection);
    }
    if (!queued)
        quit();
    return wait(static_cast<unsigned long>(timeoutMs));
}

void Thread::run()
{
    raiseMappingThreadPriority();
    registerMappingTypes();
    QObject receiver;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_engine = QSharedPointer<QQmlEngine>::create();
        m_engine->addImportPath(QStringLiteral(":/ulvoAssignments/"));
        for (const QString& path : m_context.importPaths)
            m_engine->addImportPath(path);
        m_assignments = std::make_unique<Qml::Object>(m_engine);
        m_device = std::make_unique<Qml::Object>(m_engine);
        m_scriptRoot = std::make_unique<ScriptRoot>(
            m_context.map, qobject_cast<DeviceAdapter*>(m_context.adapter), m_devicePath, m_context.quit);
        m_midiDevice = std::make_unique<QmlMidiDevice>(m_context.device, &m_counters->sent);
        QQmlEngine::setObjectOwnership(m_scriptRoot.get(), QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(m_midiDevice.get(), QQmlEngine::CppOwnership);
        QQmlContext* context = m_engine->rootContext();
        context->setContextProperty(QStringLiteral("deviceName"), m_context.deviceName);
        context->setContextProperty(QStringLiteral("devicePath"), m_devicePath);
        QString inquiry;
        if (m_context.device) {
            const auto found = m_context.device->info.find("InquiryResponse");
            if (found != m_context.device->info.end())
                inquiry = QString::fromStdString(found->second);
        }
        context->setContextProperty(QStringLiteral("deviceInquiryResponse"), inquiry);
        context->setContextProperty(QStringLiteral("Vantor"), m_scriptRoot.get());
        context->setContextProperty(QStringLiteral("Midi"), m_midiDevice.get());
        if (auto* adapter = qobject_cast<DeviceAdapter*>(m_context.adapter))
            m_learnControl = adapter->learnControl();
        if (m_learnControl)
            m_learnControl->setLearner(new MidiLearn(m_devicePath, m_scriptRoot.get()));
        m_receiver = &receiver;
        m_messageReceiver.store(&receiver, std::memory_order_release);
    }
    {
        const std::lock_guard<std::mutex> ready(m_readyMutex);
        m_ready = true;
    }
    m_readyCondition.notify_all();
    exec();
    m_messageReceiver.store(nullptr, std::memory_order_release);
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_receiver = nullptr;
    // What was posted here before the loop ended is delivered while the
    // objects it is meant for still live: the messages and calls queued
    // before the end, and the notifications the QML engine posts for a
    // signal of one of its objects sent on another thread (a translator
    // told of a state change there). Its loop no longer runs them, and one
    // left in the queue of an ended thread is never freed, nor the object
    // the engine made to carry it.
    QCoreApplication::sendPostedEvents();
    if (m_learnControl)
        m_learnControl->setLearner(nullptr);
    m_learnControl = {};
    // Live objects before the engine they were made on, the assignments
    // before the device objects they refer to.
    m_deviceItem.reset();
    m_assignments.reset();
    m_device.reset();
    m_engine->rootContext()->setContextProperty(QStringLiteral("Vantor"), nullptr);
    m_engine->rootContext()->setContextProperty(QStringLiteral("Midi"), nullptr);
    m_engine.reset();
    m_midiDevice.reset();
    m_scriptRoot.reset();
}

void Thread::midi(const ulvoMidiMessage& message)
{
    QObject* receiver = m_messageReceiver.load(std::memory_order_acquire);
    if (!receiver)
        return;
    // Never more than kMaxPendingMessages waiting, not even for a moment.
    int waiting = m_counters->pending.load(std::memory_order_relaxed);
    do {
        if (waiting >= kMaxPendingMessages) {
            m_counters->dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    } while (!m_counters->pending.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
    QMetaObject::invokeMethod(
        receiver, [this, message] { handleMessage(message); }, Qt::QueuedConnection);
}

void Thread::handleMessage(const ulvoMidiMessage& message)
{
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_counters->received.fetch_add(1, std::memory_order_relaxed);
        const bool consumed = m_deviceItem && m_deviceItem->midi(message);
        MidiLearn* learner = m_learnControl && m_learnControl->isActive() ? m_learnControl->learner() : nullptr;
        if (!consumed && learner)
            learner->midi(message);
        else if (!consumed)
            if (auto* item = qobject_cast<MidiAssignmentItem*>(m_assignmentItem.data()))
                item->midiIn(message);
    }
    m_counters->pending.fetch_sub(1, std::memory_order_relaxed);
}

void Thread::sendMidiMessage(const ulvoMidiMessage& message)
{
    post([this, message] {
        if (m_midiDevice)
            m_midiDevice->sendMessage(message);
    });
}

void Thread::post(std::function<void()> work)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_receiver)
        return;
    m_counters->queued.fetch_add(1);
    QMetaObject::invokeMethod(
        m_receiver,
        [this, work = std::move(work)] {
            work();
            m_counters->queued.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

bool Thread::waitForQueued(int timeoutMs)
{
    auto done = std::make_shared<QSemaphore>();
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_receiver)
            return false;
    }
    post([done] { done->release(); });
    return done->tryAcquire(1, timeoutMs);
}

void Thread::updateAssignmentComponent(const Serializer::Component& component)
{
    const std::uint64_t uid = component.uid;
    post([this, uid] {
        {
            const std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (Serializer::Component* node = m_assignments->topLevelComponent(uid))
                (void)m_assignments->updateComponent(*node);
            takeAssignmentRoot();
        }
        emit assignmentObjectChanged();
    });
}

void Thread::updateDeviceComponent(const Serializer::Component& component)
{
    const std::uint64_t uid = component.uid;
    post([this, uid] {
        {
            const std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (!m_device)
                return;
            m_assignments->clearComponents();
            m_assignmentItem = nullptr;
            m_deviceItem.reset();
            m_engine->rootContext()->setContextProperty(QStringLiteral("device"), nullptr);
            if (Serializer::Component* node = m_device->topLevelComponent(uid))
                (void)m_device->updateComponent(*node);
            m_deviceRoot = m_device->getObject(m_device->root());
            if (m_deviceRoot && !m_assignments->root().name.empty()) {
                m_deviceItem = std::make_unique<DeviceItem>(m_deviceRoot.data());
                connect(m_deviceItem.get(), &DeviceItem::deviceInfoChanged, this, &Thread::deviceInfoChanged);
                m_deviceItem->sendInitial();
                m_deviceRoot->setProperty("adapter", QVariant::fromValue(m_context.adapter));
            } else {
                qCWarning(log_ulvo_assignments_midithread).noquote()
                    << "Could not create Device Object for Assignment (" + m_context.deviceName + ")";
            }
            publishDevice();
            if (!m_assignments->root().name.empty())
                (void)m_assignments->createQmlComponentsFromParser();
            takeAssignmentRoot();
        }
        emit deviceObjectChanged();
    });
}

void Thread::publishDevice()
{
    m_engine->rootContext()->setContextProperty(QStringLiteral("device"), m_deviceRoot.data());
    m_engine->rootContext()->setContextProperty(QStringLiteral("devicePath"), m_devicePath);
}

void Thread::makeDeviceItem()
{
    m_deviceRoot = m_device->getObject(m_device->root());
    if (!m_deviceRoot)
        return;
    QQmlEngine::setObjectOwnership(m_deviceRoot.data(), QQmlEngine::CppOwnership);
    m_deviceItem = std::make_unique<DeviceItem>(m_deviceRoot.data());
    connect(m_deviceItem.get(), &DeviceItem::deviceInfoChanged, this, &Thread::deviceInfoChanged);
    m_deviceItem->sendInitial();
    m_engine->rootContext()->setContextProperty(
        QStringLiteral("_deviceSoftId_"), s_deviceSoftId.fetch_add(1, std::memory_order_relaxed));
    m_deviceRoot->setProperty("adapter", QVariant::fromValue(m_context.adapter));
}

void Thread::loadQml(const QString& prefix, bool useUserFolder)
{
    const QUrl device = findPathTo(
        deviceDocumentName(prefix), QStringLiteral("DefaultDevice.qml"), m_userFolder, m_presetFolders, useUserFolder);
    const QUrl assignments = findPathTo(assignmentsDocumentName(prefix), QStringLiteral("DefaultAssignment.qml"),
        m_userFolder, m_presetFolders, useUserFolder);
    loadQmlFrom(device, assignments, true);
}

bool Thread::loadQmlNow(const QString& prefix, bool useUserFolder)
{
    const QUrl device = findPathTo(
        deviceDocumentName(prefix), QStringLiteral("DefaultDevice.qml"), m_userFolder, m_presetFolders, useUserFolder);
    const QUrl assignments = findPathTo(assignmentsDocumentName(prefix), QStringLiteral("DefaultAssignment.qml"),
        m_userFolder, m_presetFolders, useUserFolder);
    return loadQmlFromNow(device, assignments);
}

bool Thread::loadQmlFromNow(QUrl device, QUrl assignments)
{
    if (QThread::currentThread() == this)
        return loadNow(device, assignments, true);
    auto result = std::make_shared<std::atomic<bool>>(false);
    post([this, device, assignments, result] { result->store(loadNow(device, assignments, true)); });
    return waitForQueued() && result->load();
}

QObject* Thread::takeAssignmentRoot()
{
    // Only a root that routes MIDI is the assignment item, however the
    // document was made: loaded, or re-created after an edit of either document.
    QObject* const root = m_assignments->getObject(m_assignments->root());
    m_assignmentItem = qobject_cast<MidiAssignmentItem*>(root);
    return root;
}

void Thread::loadQmlFrom(QUrl device, QUrl assignments, bool create)
{
    post([this, device, assignments, create] { (void)loadNow(device, assignments, create); });
}

bool Thread::loadNow(QUrl device, QUrl assignments, bool create)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The assignments refer to the device objects: they go first.
    m_assignmentItem = nullptr;
    m_deviceItem.reset();
    m_deviceRoot = nullptr;
    m_engine->rootContext()->setContextProperty(QStringLiteral("device"), nullptr);
    m_assignments = std::make_unique<Qml::Object>(m_engine);
    m_device = std::make_unique<Qml::Object>(m_engine);
    m_loadedDeviceText.clear();
    m_loadedAssignmentsText.clear();
    m_deviceUrl = device;
    m_assignmentsUrl = assignments;
    qCInfo(log_ulvo_assignments_midithread) << "Loading:";
    qCInfo(log_ulvo_assignments_midithread).noquote() << "\tDevice:" << device.toString();
    qCInfo(log_ulvo_assignments_midithread).noquote() << "\tAssignment:" << assignments.toString();
    if (!device.isEmpty()) {
        const bool loaded = m_device->loadQml(device, create);
        m_loadedDeviceText = writtenText(*m_device);
        if (!loaded && m_loadedDeviceText.empty()) {
            qCWarning(log_ulvo_assignments_midithread).noquote() << "Failed parsing" << device.toString();
            return false;
        }
        if (!loaded)
            qCWarning(log_ulvo_assignments_midithread).noquote() << "Failed parsing" << device.toString();
        makeDeviceItem();
    }
    publishDevice();
    emit deviceObjectChanged();
    if (assignments.isEmpty())
        return true;
    const bool loaded = m_assignments->loadQml(assignments, create);
    m_loadedAssignmentsText = writtenText(*m_assignments);
    if (!loaded)
        qCWarning(log_ulvo_assignments_midithread).noquote() << "Failed parsing" << assignments.toString();
    QObject* const root = takeAssignmentRoot();
    if (root)
        QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    // The editing tree shows whatever parsed, also a document whose root
    // does not route MIDI.
    if (!m_loadedAssignmentsText.empty())
        emit assignmentObjectChanged();
    if (!loaded)
        return false;
    if (!m_assignmentItem) {
        qCWarning(log_ulvo_assignments_midithread)
            << "Malformed Assignment file, root was not of type MidiAssignmentItem";
        return false;
    }
    return true;
}

void Thread::saveToUserFolder(const QString& basePath)
{
    post([this, basePath] {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const QUrl device = QUrl::fromLocalFile(basePath + QStringLiteral("_Device.qml"));
        const QUrl assignments = QUrl::fromLocalFile(basePath + QStringLiteral("_Assignments.qml"));
        qCDebug(log_ulvo_assignments_midithread) << "Saving to" << device << "and" << assignments;
        saveDocument(m_device.get(), m_loadedDeviceText, m_deviceUrl, device);
        saveDocument(m_assignments.get(), m_loadedAssignmentsText, m_assignmentsUrl, assignments);
    });
}

void Thread::saveDocument(Qml::Object* document, const std::string& loadedText, const QUrl& source, const QUrl& target)
{
    if (!document || loadedText.empty())
        return; // Nothing parsed: nothing of the user's is replaced.
    if (source == target && writtenText(*document) == loadedText)
        return; // The user's own copy, left as it was.
    if (holdsUnreadableDocument(target)) {
        qCWarning(log_ulvo_assignments_midithread).noquote()
            << "Keeping" << target.toLocalFile() << "which does not parse";
        return;
    }
    if (!document->saveQml(target))
        qCWarning(log_ulvo_assignments_midithread).noquote() << "Could not write" << target.toLocalFile();
}

bool Thread::saveQml(QUrl device, QUrl assignments)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_device || !m_assignments)
        return false;
    const QUrl deviceTarget = device.isEmpty() ? m_deviceUrl : device;
    const QUrl assignmentsTarget = assignments.isEmpty() ? m_assignmentsUrl : assignments;
    bool ok = true;
    // A document from the resources has no file to go back to.
    if (deviceTarget.isLocalFile() && !m_device->saveQml(deviceTarget))
        ok = false;
    if (assignmentsTarget.isLocalFile() && !m_assignments->saveQml(assignmentsTarget))
        ok = false;
    return ok;
}

QUrl Thread::assignmentsUrl() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_assignmentsUrl;
}

QUrl Thread::deviceUrl() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_deviceUrl;
}

} // namespace Midi
} // namespace ulvoAssignments
