#include "network/statemirror/statemapnetworkadapter.h"

#include "state/redirectproperty.h"
#include "state/statelogging.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/ownthreaddeleter.h"
#include "ulvo/threadhandoff.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

namespace
{
const QString kRemoteProperties = QStringLiteral("/RemoteProperties");

StringTranslator* stringTranslatorOf(Property* property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return dynamic_cast<StringTranslator*>(holder.get());
}
} // namespace

// --- AdapterObserver ---------------------------------------------------------------

AdapterObserver::AdapterObserver(const ulvo::refptr<AdapterHost>& link, Property* property, int interval)
    : m_link(link)
    , m_interval(interval)
    , m_property(property)
{
    if (m_interval > 0) {
        m_timer = new QTimer();
        m_timer->setInterval(m_interval);
        m_timer->setSingleShot(true);
        const ulvo::weakptr<AdapterObserver> self(this);
        QObject::connect(
            m_timer, &QTimer::timeout, m_timer,
            [self] {
                if (const ulvo::refptr<AdapterObserver> observer = self.lock())
                    observer->stateChanged(observer->m_property.get());
            },
            Qt::DirectConnection);
        m_sinceSent.start();
    }
    if (m_property)
        m_property->addObserver(this);
}

AdapterObserver::~AdapterObserver()
{
    if (m_timer) {
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        // On the thread that made it (its deletion stops it there), also when
        // the last reference goes after that thread ended: a deleteLater
        // posted then would never run.
        ulvo::deleteLaterWhileItsThreadRuns(m_timer);
    }
}

void AdapterObserver::deinit()
{
    if (m_property)
        m_property->removeObserver(this);
}

void AdapterObserver::disconnect()
{
    deinit();
    if (m_timer) {
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        QMetaObject::invokeMethod(m_timer, "stop");
    }
}

void AdapterObserver::stateChanged(Property* property)
{
    const ulvo::refptr<AdapterHost> link = m_link.lock();
    if (!link || !property)
        return;
    if (m_interval < 1) {
        if (property->translator())
            link->sendStateChanged(ulvo::refptr<Property>(property));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_timing);
        const qint64 elapsed = m_sinceSent.elapsed();
        if (elapsed < m_interval) {
            if (!m_timer->isActive())
                QMetaObject::invokeMethod(m_timer, "start", Q_ARG(int, int(m_interval - elapsed)));
            return;
        }
        m_sinceSent.restart();
        if (m_timer->isActive())
            QMetaObject::invokeMethod(m_timer, "stop");
    }
    if (property->translator())
        link->sendStateChanged(ulvo::refptr<Property>(property));
}

// --- AdapterHost -------------------------------------------------------------------

ulvo::refptr<AdapterHost> AdapterHost::create(StateNode* parent, const ulvo::refptr<StateMap>& stateMap,
    ulvo::refptr<ulvoNetworkExchange::Host> host, std::shared_ptr<const StateMirrorAccess> access)
{
    const ulvo::refptr<AdapterHost> link(new AdapterHost(parent, stateMap, std::move(host), std::move(access)));
    link->init();
    return link;
}

AdapterHost::AdapterHost(StateNode* parent, const ulvo::refptr<StateMap>& stateMap,
    ulvo::refptr<ulvoNetworkExchange::Host> host, std::shared_ptr<const StateMirrorAccess> access)
    : StateNode(parent, host ? host->getUuid().toString().toStdString() : std::string(), stateMap.get(), true)
    , m_host(std::move(host))
    , m_access(access ? std::move(access) : std::make_shared<StateMirrorAccess>())
{
}

AdapterHost::~AdapterHost()
{
    deinit();
}

bool AdapterHost::onOwnThread() const
{
    return thread() == QThread::currentThread();
}

ulvo::refptr<ulvoNetworkExchange::Host> AdapterHost::host() const
{
    const std::lock_guard<std::mutex> lock(m_serviceLock);
    return m_host;
}

ulvo::refptr<ulvoNetworkExchange::Service> AdapterHost::currentService() const
{
    const std::lock_guard<std::mutex> lock(m_serviceLock);
    return m_service;
}

QString AdapterHost::mirrorPath(const QString& peerPath) const
{
    return QString::fromStdString(StateNode::path()) + kRemoteProperties + peerPath;
}

void AdapterHost::init()
{
    const ulvo::refptr<ulvoNetworkExchange::Host> peer = host();
    if (peer) {
        // Called on the exchange thread: a weak reference keeps a link that is
        // going away from being called.
        const ulvo::weakptr<AdapterHost> self(this);
        m_hostConnections.append(connect(
            peer.get(), &ulvoNetworkExchange::Host::servicesChanged, peer.get(),
            [self](ulvo::refptr<ulvoNetworkExchange::Host> host) {
                ulvo::takeOver(host.get());
                if (const ulvo::refptr<AdapterHost> link = self.lock())
                    link->onServiceChanged(host);
            },
            Qt::DirectConnection));
        m_hostConnections.append(connect(
            peer.get(), &ulvoNetworkExchange::Host::serviceBroadcast, peer.get(),
            [self](ulvo::refptr<ulvoNetworkExchange::Host> host) {
                ulvo::takeOver(host.get());
                if (const ulvo::refptr<AdapterHost> link = self.lock())
                    link->onServiceBroadcast(host);
            },
            Qt::DirectConnection));
        // Qt publishes the connections to the exchange thread under its own locks.
        ulvo::handOff(peer.get());
    }
    m_registerProp = registerProperty("Register", StringTranslator::createInitialState(), Observe);
    m_unregisterProp = registerProperty("Unregister", StringTranslator::createInitialState(), Observe);
    m_initialised = true;
}

void AdapterHost::deinit()
{
    m_initialised = false;
    if (m_registerProp)
        m_registerProp->removeObserver(this);
    if (m_unregisterProp)
        m_unregisterProp->removeObserver(this);
    for (const QMetaObject::Connection& connection : qAsConst(m_hostConnections))
        disconnect(connection);
    m_hostConnections.clear();
    {
        const std::lock_guard<std::mutex> lock(m_serviceLock);
        disconnect(m_readyReadConnection);
        m_service.reset();
        m_host.reset();
    }
    std::map<QString, ulvo::refptr<AdapterObserver>> served;
    {
        const std::lock_guard<std::mutex> lock(m_servedLock);
        served.swap(m_served);
        for (auto& entry : served)
            entry.second->deinit();
    }
    std::map<QString, ulvo::refptr<Property>> mirrors;
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        mirrors.swap(m_mirrors);
        m_peerStates.clear();
        for (auto& entry : mirrors)
            entry.second->removeObserver(this);
    }
    m_registerProp.reset();
    m_unregisterProp.reset();
}

void AdapterHost::onServiceChanged(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    connectToHost(host);
}

void AdapterHost::onServiceBroadcast(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    connectToHost(host);
}

void AdapterHost::connectToHost(const ulvo::refptr<ulvoNetworkExchange::Host>& host)
{
    {
        const std::lock_guard<std::mutex> lock(m_serviceLock);
        if (!host || host != m_host)
            return;
        disconnect(m_readyReadConnection);
        m_service = host->getService(StateMapNetworkAdapter::serviceName()).lock();
        if (!m_service)
            return;
        // Messages are handled on the link's thread.
        m_readyReadConnection = connect(m_service.get(), &ulvoNetworkExchange::Service::readyRead, this,
            &AdapterHost::onReadyRead, Qt::QueuedConnection);
    }
    // Packets that arrived before.
    QMetaObject::invokeMethod(this, &AdapterHost::onReadyRead, Qt::QueuedConnection);
}

void AdapterHost::onReadyRead()
{
    const ulvo::refptr<ulvoNetworkExchange::Service> service = currentService();
    if (!service)
        return;
    // A peer that sends without pause does not hold this thread: the rest
    // waits for the next turn of the event loop.
    for (int handled = 0; handled < kPacketsPerTurn; ++handled) {
        if (!service->packetsAvailable())
            return;
        const QByteArray packet = service->readPacket();
        if (packet.isEmpty())
            return;
        processPacket(packet);
    }
    QMetaObject::invokeMethod(this, &AdapterHost::onReadyRead, Qt::QueuedConnection);
}

void AdapterHost::processPacket(const QByteArray& packet)
{
    for (const AdapterMessage::Message& message : AdapterMessage::decodeMessages(packet)) {
        qCDebug(log_ulvo_statemap_networkadapter) << "Received:" << message;
        switch (message.type) {
        case AdapterMessage::eStateChanged:
            processStateChanged(message.path, message.value);
            break;
        case AdapterMessage::eSetState:
            processSetState(message.path, message.value);
            break;
        case AdapterMessage::eRegister:
            processRegister(message.path, message.interval);
            break;
        case AdapterMessage::eUnregister:
            processUnregister(message.path);
            break;
        case AdapterMessage::eSetRefused:
            processSetRefused(message.path);
            break;
        default:
            break;
        }
    }
}

void AdapterHost::refuse(const char* what, const QString& path)
{
    const int count = m_refusals.fetch_add(1, std::memory_order_relaxed);
    if (count < kLoggedRefusals)
        qCWarning(log_ulvo_statemap_networkadapter) << "Refused" << what << path;
    else if (count == kLoggedRefusals)
        qCWarning(log_ulvo_statemap_networkadapter)
            << "Refused" << kLoggedRefusals << "requests of this peer; further refusals are not logged";
}

void AdapterHost::processStateChanged(const QString& path, const QString& value)
{
    const QString full = mirrorPath(path);
    ulvo::refptr<Property> mirror;
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        const auto found = m_mirrors.find(full);
        if (found != m_mirrors.end())
            mirror = found->second;
    }
    if (!mirror) {
        refuse("a state for a property that was not registered:", path);
        return;
    }
    if (!StateMirrorAccess::parsePeerState(value)) {
        refuse("a state that is no JSON state for", path);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        if (m_mirrors.count(full) > 0)
            m_peerStates[full] = value;
    }
    ulvo::refptr<Translator> holder;
    if (StringTranslator* text = stringTranslatorOf(mirror.get(), holder)) {
        m_applyingRemote = true;
        text->setString(value);
        m_applyingRemote = false;
    }
}

void AdapterHost::processSetState(const QString& path, const QString& value)
{
    // A set not applied is answered, so that the peer's mirror does not keep
    // a value this side never took.
    if (!m_access->allowsPeerAccess(path)) {
        refuse("to set", path);
        sendSetRefused(path);
        return;
    }
    const ulvo::refptr<StateMap> map = stateMap();
    const ulvo::refptr<Property> property = map ? map->findProperty(path.toStdString()) : ulvo::refptr<Property>();
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator) {
        sendSetRefused(path);
        return;
    }
    const std::optional<StateMirrorAccess::PeerState> state = StateMirrorAccess::parsePeerState(value);
    if (!state) {
        refuse("a set without a JSON state for", path);
        sendSetRefused(path);
        return;
    }
    if (state->type != property->stateType()) {
        refuse("a set of another state type for", path);
        sendSetRefused(path);
        return;
    }
    translator->fromJson(state->json);
}

void AdapterHost::processSetRefused(const QString& path)
{
    const QString full = mirrorPath(path);
    ulvo::refptr<Property> mirror;
    QString peerState;
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        const auto found = m_mirrors.find(full);
        if (found == m_mirrors.end())
            return;
        mirror = found->second;
        const auto reported = m_peerStates.find(full);
        if (reported != m_peerStates.end())
            peerState = reported->second;
    }
    qCInfo(log_ulvo_statemap_networkadapter) << "The peer refused to set" << path;
    ulvo::refptr<Translator> holder;
    if (StringTranslator* text = stringTranslatorOf(mirror.get(), holder)) {
        m_applyingRemote = true;
        text->setString(peerState);
        m_applyingRemote = false;
    }
}

void AdapterHost::processRegister(const QString& path, int interval)
{
    if (!m_access->allowsPeerRead(path)) {
        refuse("to register", path);
        return;
    }
    const ulvo::refptr<StateMap> map = stateMap();
    const ulvo::refptr<Property> property = map ? map->findProperty(path.toStdString()) : ulvo::refptr<Property>();
    if (!property)
        return;
    ulvo::refptr<AdapterObserver> previous;
    {
        const std::lock_guard<std::mutex> lock(m_servedLock);
        const auto found = m_served.find(path);
        if (found == m_served.end() && int(m_served.size()) >= kMaxServed) {
            refuse("to register beyond the limit of served properties:", path);
            return;
        }
        ulvo::refptr<AdapterObserver> observer(
            new AdapterObserver(ulvo::refptr<AdapterHost>(this), property.get(), interval));
        if (found != m_served.end()) {
            previous = found->second;
            found->second = observer;
        } else {
            m_served.emplace(path, observer);
        }
    }
    if (previous)
        previous->disconnect();
}

void AdapterHost::processUnregister(const QString& path)
{
    ulvo::refptr<AdapterObserver> observer;
    {
        const std::lock_guard<std::mutex> lock(m_servedLock);
        const auto found = m_served.find(path);
        if (found == m_served.end())
            return;
        observer = found->second;
        m_served.erase(found);
    }
    observer->disconnect();
}

int AdapterHost::servedCount() const
{
    const std::lock_guard<std::mutex> lock(m_servedLock);
    return int(m_served.size());
}

void AdapterHost::stateChanged(Property* property)
{
    if (!property)
        return;
    ulvo::refptr<Translator> holder;
    StringTranslator* text = stringTranslatorOf(property, holder);
    if (property == m_registerProp.get()) {
        if (!text)
            return;
        const QString path = text->string();
        if (path.isEmpty() || hasRemotePropertyRegistered(path))
            return;
        if (!StateMirrorAccess::isWellFormedPath(path)) {
            qCWarning(log_ulvo_statemap_networkadapter) << "Not registering a malformed path:" << path;
            return;
        }
        if (preparePropertyForRemotePath(path))
            sendRegister(path);
        return;
    }
    if (property == m_unregisterProp.get()) {
        if (!text)
            return;
        const QString path = text->string();
        if (path.isEmpty())
            return;
        sendUnregister(path);
        unPreparePropertyForRemotePath(path);
        return;
    }
    const QString full = QString::fromStdString(property->path());
    if (text && full.contains(QLatin1String("RemoteProperties"))) {
        if (m_applyingRemote)
            return;
        if (hasLocalPropertyRegistered(full)) {
            const int at = full.indexOf(kRemoteProperties);
            sendSetState(full.mid(at + kRemoteProperties.size()), text->string());
        }
        return;
    }
    if (m_initialised)
        sendStateChanged(ulvo::refptr<Property>(property));
}

ulvo::refptr<Property> AdapterHost::preparePropertyForRemotePath(const QString& path)
{
    const QString full = mirrorPath(path);
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return {};
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        const auto found = m_mirrors.find(full);
        if (found != m_mirrors.end())
            return found->second;
        if (int(m_mirrors.size()) >= kMaxMirrors) {
            qCWarning(log_ulvo_statemap_networkadapter)
                << "Not mirroring" << path << ": the peer has" << kMaxMirrors << "mirrors already";
            return {};
        }
    }
    const ulvo::refptr<Property> mirror = map->getProperty(full.toStdString());
    if (mirror->stateType() != StringTranslator::kStateType) {
        if (onOwnThread())
            mirror->replace(StringTranslator::createInitialState(), true);
        else
            QMetaObject::invokeMethod(this, "createInitialState", Qt::QueuedConnection, Q_ARG(QString, full));
    }
    // Observed before it is listed: the property tells a new observer its
    // state at once, and that is no local write to pass on to the peer.
    mirror->addObserver(this);
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        m_mirrors.emplace(full, mirror);
    }
    return mirror;
}

void AdapterHost::createInitialState(QString propertyPath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    const ulvo::refptr<Property> property = map->findProperty(propertyPath.toStdString());
    if (property && property->stateType() != StringTranslator::kStateType)
        property->replace(StringTranslator::createInitialState(), true);
}

void AdapterHost::unPreparePropertyForRemotePath(const QString& path)
{
    const QString full = mirrorPath(path);
    ulvo::refptr<Property> mirror;
    {
        const std::lock_guard<std::mutex> lock(m_mirrorLock);
        const auto found = m_mirrors.find(full);
        if (found == m_mirrors.end())
            return;
        mirror = found->second;
        m_mirrors.erase(found);
        m_peerStates.erase(full);
    }
    mirror->removeObserver(this);
    mirror->replace(State(), true);
}

bool AdapterHost::hasRemotePropertyRegistered(const QString& path) const
{
    return hasLocalPropertyRegistered(mirrorPath(path));
}

bool AdapterHost::hasLocalPropertyRegistered(const QString& fullPath) const
{
    const std::lock_guard<std::mutex> lock(m_mirrorLock);
    return m_mirrors.count(fullPath) > 0;
}

void AdapterHost::send(const AdapterMessage::Message& message)
{
    const ulvo::refptr<ulvoNetworkExchange::Service> service = currentService();
    if (!service)
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    AdapterMessage::encodeMessage(&buffer, message);
    service->writePacketNonBlocking(buffer.data());
}

void AdapterHost::sendRegister(const QString& path)
{
    qCInfo(log_ulvo_statemap_networkadapter) << "sendRegister:" << path;
    AdapterMessage::Message message;
    message.type = AdapterMessage::eRegister;
    message.path = path;
    message.interval = -1;
    send(message);
}

void AdapterHost::sendUnregister(const QString& path)
{
    qCInfo(log_ulvo_statemap_networkadapter) << "sendUnRegister:" << path;
    if (!hasRemotePropertyRegistered(path))
        return;
    AdapterMessage::Message message;
    message.type = AdapterMessage::eUnregister;
    message.path = path;
    send(message);
}

void AdapterHost::sendSetState(const QString& path, const QString& value)
{
    qCDebug(log_ulvo_statemap_networkadapter) << "sendSetState:" << path << value;
    AdapterMessage::Message message;
    message.type = AdapterMessage::eSetState;
    message.path = path;
    message.value = value;
    send(message);
}

void AdapterHost::sendSetRefused(const QString& path)
{
    AdapterMessage::Message message;
    message.type = AdapterMessage::eSetRefused;
    message.path = path;
    send(message);
}

void AdapterHost::sendStateChanged(ulvo::refptr<Property> property)
{
    if (!property)
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (!translator)
        return;
    QJsonObject json;
    translator->toJson(json, property->state());
    json.insert(QStringLiteral("type"), property->stateType());
    AdapterMessage::Message message;
    message.type = AdapterMessage::eStateChanged;
    // A redirect is reported under its own path, the one the peer registered.
    const auto* redirect = dynamic_cast<const RedirectProperty*>(property.get());
    message.path = QString::fromStdString(redirect ? redirect->realPath() : property->path());
    message.value = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    qCDebug(log_ulvo_statemap_networkadapter) << "sendStateChanged:" << message.path << message.value;
    send(message);
}

// --- StateMapNetworkAdapter --------------------------------------------------------

StateMapNetworkAdapter::StateMapNetworkAdapter(ulvo::refptr<StateMap> stateMap,
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network, std::shared_ptr<const StateMirrorAccess> access)
    : StateNode(nullptr, "RemoteState", stateMap.get(), false)
    , m_network(network)
    , m_stateMap(std::move(stateMap))
    , m_access(access ? std::move(access) : std::make_shared<StateMirrorAccess>())
    , m_enumerator(std::move(network), { serviceName() }, true, false)
{
    qCInfo(log_ulvo_statemap_networkadapter) << "StateMap Network Adapter starting up...";
    connect(&m_enumerator, &ulvoNetworkExchange::HostEnumerator::hostAdded, this, &StateMapNetworkAdapter::onHostAdded,
        Qt::QueuedConnection);
    connect(&m_enumerator, &ulvoNetworkExchange::HostEnumerator::hostRemoved, this,
        &StateMapNetworkAdapter::onHostRemoved, Qt::QueuedConnection);
    m_enumerator.start();
}

StateMapNetworkAdapter::~StateMapNetworkAdapter()
{
    // The links leave the tree while this node still exists.
    for (const ulvo::refptr<AdapterHost>& link : qAsConst(m_hosts)) {
        removeChild(link.get());
        link->deinit();
    }
    m_hosts.clear();
}

QString StateMapNetworkAdapter::serviceName()
{
    return QStringLiteral("StateMap");
}

void StateMapNetworkAdapter::onHostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (!host)
        return;
    const QUuid uuid = host->getUuid();
    if (const ulvo::refptr<AdapterHost> previous = m_hosts.value(uuid)) {
        removeChild(previous.get());
        previous->deinit();
    }
    m_hosts.insert(uuid, AdapterHost::create(this, m_stateMap, host, m_access));
    QMetaObject::invokeMethod(&m_enumerator, "broadcastServices", Qt::QueuedConnection);
}

void StateMapNetworkAdapter::onHostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    qCDebug(log_ulvo_statemap_networkadapter) << "Host removed";
    if (!host)
        return;
    const ulvo::refptr<AdapterHost> link = m_hosts.take(host->getUuid());
    if (!link)
        return;
    removeChild(link.get());
    link->deinit();
}
