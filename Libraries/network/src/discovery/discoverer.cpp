#include "network/discovery/discoverer.h"

#include "network/discovery/hostcontroller.h"
#include "network/discovery/receiver.h"
#include "network/discovery/sender.h"
#include "network/networklogging.h"

#include "ulvo/thread.h"

#include <QMetaType>
#include <QSettings>
#include <QVariant>

namespace ulvoDiscoverer
{

DiscovererThread::DiscovererThread(Discoverer* discoverer)
    : m_discoverer(discoverer)
{
    setObjectName(QStringLiteral("Network Discovery Thread"));
}

DiscovererThread::~DiscovererThread()
{
    // Whatever is left from a run that did not end through deinit.
    m_sender.reset();
    m_receiver.reset();
}

void DiscovererThread::waitForLife()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lifeCondition.wait(lock, [this] { return m_setUpDone; });
}

std::shared_ptr<HostController> DiscovererThread::hostController() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hostController;
}

void DiscovererThread::init()
{
    ulvo::Thread::setCurrentThreadName("Network Discovery Thread");
    const std::lock_guard<std::mutex> lock(m_mutex);
    const QUuid uuid = m_discoverer->getUuid();
    m_hostController = std::make_shared<HostController>(uuid);
    m_receiver.reset();
    m_receiver = std::make_unique<Receiver>(m_discoverer->discoveryPort());
    m_sender.reset();
    m_sender = std::make_unique<Sender>(
        uuid, m_receiver->port(), m_discoverer->productCode(), m_discoverer->applicationVersion());
    m_sender->setMaintenancePort(m_discoverer->maintenancePort());

    HostController* controller = m_hostController.get();
    connect(controller, &HostController::hostAdded, m_sender.get(), &Sender::answerNewHost);
    connect(m_receiver.get(), &Receiver::newHost, controller, &HostController::addHost);
    connect(m_receiver.get(), &Receiver::removeHost, controller, &HostController::onFarewell);
    connect(controller, &HostController::hostAdded, m_discoverer, &AbstractDiscoverer::hostAdded, Qt::QueuedConnection);
    connect(
        controller, &HostController::hostRemoved, m_discoverer, &AbstractDiscoverer::hostRemoved, Qt::QueuedConnection);

    m_sender->start();
    m_setUpDone = true;
    m_lifeCondition.notify_all();
}

void DiscovererThread::deinit()
{
    std::shared_ptr<HostController> controller;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        controller = std::move(m_hostController);
    }
    // Every host left is reported removed here, on the discovery thread, even
    // when another thread still holds the controller for a moment.
    if (controller)
        controller->removeAllHosts();
    controller.reset();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver.reset();
    m_sender.reset();
    m_setUpDone = false;
    m_lifeCondition.notify_all();
}

Discoverer::Discoverer(bool temporaryUuid, QString organizationName, QString applicationName,
    QString applicationVersion, QString productCode, quint16 discoveryPort)
    : m_temporaryUuid(temporaryUuid)
    , m_organizationName(std::move(organizationName))
    , m_applicationName(std::move(applicationName))
    , m_applicationVersion(std::move(applicationVersion))
    , m_productCode(std::move(productCode))
    , m_discoveryPort(discoveryPort)
    , m_uuid(loadUuid())
    , m_thread(std::make_unique<DiscovererThread>(this))
{
    registerMetaTypes();
    m_thread->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, m_thread.get(), &DiscovererThread::init);
    connect(m_thread.get(), &QThread::finished, m_thread.get(), &DiscovererThread::deinit);
    if (log_ulvo_discoverer().isDebugEnabled()) {
        connect(
            m_thread.get(), &QThread::started, m_thread.get(),
            [] { qCDebug(log_ulvo_discoverer) << "SendReceiveThread::started"; }, Qt::DirectConnection);
        connect(
            m_thread.get(), &QThread::finished, m_thread.get(),
            [] { qCDebug(log_ulvo_discoverer) << "SendReceiveThread::finished"; }, Qt::DirectConnection);
    }
}

Discoverer::~Discoverer()
{
    stop();
    storeUuid();
    m_thread.reset();
}

QUuid Discoverer::loadUuid() const
{
    if (m_temporaryUuid)
        return QUuid::createUuid();
    const QSettings settings(m_organizationName, m_applicationName);
    const QUuid stored = settings.value(QLatin1String(kUuidSettingsValue), QUuid::createUuid()).toUuid();
    return stored.isNull() ? QUuid::createUuid() : stored;
}

void Discoverer::storeUuid() const
{
    if (m_temporaryUuid)
        return;
    QSettings settings(m_organizationName, m_applicationName);
    settings.setValue(QLatin1String(kUuidSettingsValue), QVariant::fromValue(m_uuid));
}

QList<ulvo::weakptr<Host>> Discoverer::getHosts() const
{
    const std::shared_ptr<HostController> controller = m_thread->hostController();
    return controller ? controller->getHosts() : QList<ulvo::weakptr<Host>>();
}

void Discoverer::start(quint16 maintenancePort)
{
    if (m_thread->isRunning())
        qFatal("Discoverer started twice!");
    m_maintenancePort = maintenancePort;
    m_thread->start(QThread::InheritPriority);
    m_thread->waitForLife();
}

void Discoverer::stop()
{
    if (!m_thread || !m_thread->isRunning())
        return;
    m_thread->quit();
    m_thread->wait();
}

ulvo::refptr<AbstractDiscoverer> create(bool temporaryUuid, QString organizationName, QString applicationName,
    QString applicationVersion, QString productCode, quint16 discoveryPort)
{
    return ulvo::refptr<AbstractDiscoverer>(new Discoverer(temporaryUuid, std::move(organizationName),
        std::move(applicationName), std::move(applicationVersion), std::move(productCode), discoveryPort));
}

void registerMetaTypes()
{
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<ulvo::refptr<ulvoDiscoverer::Host>>("ulvo::refptr<ulvoDiscoverer::Host>");
    qRegisterMetaType<ulvo::refptr<ulvoDiscoverer::HostAddressHelper>>(
        "ulvo::refptr<ulvoDiscoverer::HostAddressHelper>");
}

} // namespace ulvoDiscoverer
