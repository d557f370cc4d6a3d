#include "assignments/midithread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSemaphore>

namespace ulvoAssignments
{
namespace Midi
{

Thread::Thread(
    QString devicePath, QStringList presetFolders, QString userFolder, std::shared_ptr<MidiCounters> counters)
    : m_devicePath(std::move(devicePath))
    , m_presetFolders(std::move(presetFolders))
    , m_userFolder(std::move(userFolder))
    , m_counters(counters ? std::move(counters) : std::make_shared<MidiCounters>())
{
    setObjectName(QStringLiteral("MidiThread"));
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
    if (!isRunning())
        return true;
    quit();
    return wait(static_cast<unsigned long>(timeoutMs));
}

void Thread::run()
{
    QObject receiver;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_engine = QSharedPointer<QQmlEngine>::create();
        m_assignments = std::make_unique<Qml::Object>(m_engine);
        m_device = std::make_unique<Qml::Object>(m_engine);
        m_receiver = &receiver;
    }
    {
        const std::lock_guard<std::mutex> ready(m_readyMutex);
        m_ready = true;
    }
    m_readyCondition.notify_all();
    exec();
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_receiver = nullptr;
    // Live objects before the engine they were made on.
    m_assignments.reset();
    m_device.reset();
    m_engine.reset();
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
            m_assignmentItem = m_assignments->getObject(m_assignments->root());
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
            if (Serializer::Component* node = m_device->topLevelComponent(uid))
                (void)m_device->updateComponent(*node);
            publishDevice();
            if (!m_assignments->root().name.empty())
                (void)m_assignments->createQmlComponentsFromParser();
            m_assignmentItem = m_assignments->getObject(m_assignments->root());
        }
        emit deviceObjectChanged();
    });
}

void Thread::publishDevice()
{
    m_engine->rootContext()->setContextProperty(QStringLiteral("device"), m_device->getObject(m_device->root()));
    m_engine->rootContext()->setContextProperty(QStringLiteral("devicePath"), m_devicePath);
}

void Thread::loadQml(const QString& deviceName, bool create)
{
    QStringList folders;
    if (!m_userFolder.isEmpty())
        folders.append(m_userFolder);
    folders.append(m_presetFolders);
    auto locate = [&folders, &deviceName](const char* suffix) {
        for (const QString& folder : folders) {
            const QString path = QDir(folder).filePath(deviceName + QLatin1String(suffix));
            if (QFileInfo(path).isFile())
                return QUrl::fromLocalFile(path);
        }
        return QUrl();
    };
    const QUrl device = locate("_Device.qml");
    const QUrl assignments = locate("_Assignments.qml");
    if (device.isEmpty() && assignments.isEmpty())
        qInfo().noquote() << "No mapping documents for" << deviceName << "in" << folders.join(QStringLiteral(", "));
    loadQmlFrom(device, assignments, create);
}

void Thread::loadQmlFrom(QUrl device, QUrl assignments, bool create)
{
    post([this, device, assignments, create] { loadNow(device, assignments, create); });
}

void Thread::loadNow(QUrl device, QUrl assignments, bool create)
{
    {
        const std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_deviceUrl = device;
        m_assignmentsUrl = assignments;
        if (!device.isEmpty() && !m_device->loadQml(device, create))
            qWarning().noquote() << "Failed loading the device document" << device.toString();
        publishDevice();
        if (!assignments.isEmpty() && !m_assignments->loadQml(assignments, create))
            qWarning().noquote() << "Failed loading the assignments document" << assignments.toString();
        m_assignmentItem = m_assignments->getObject(m_assignments->root());
    }
    emit deviceObjectChanged();
    emit assignmentObjectChanged();
}

bool Thread::saveQml(QUrl device, QUrl assignments)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_device || !m_assignments)
        return false;
    const QUrl deviceTarget = device.isEmpty() ? m_deviceUrl : device;
    const QUrl assignmentsTarget = assignments.isEmpty() ? m_assignmentsUrl : assignments;
    bool ok = true;
    if (!deviceTarget.isEmpty() && !m_device->saveQml(deviceTarget))
        ok = false;
    if (!assignmentsTarget.isEmpty() && !m_assignments->saveQml(assignmentsTarget))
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
