#include "network/player/broadcastcontroller.h"

#include "network/exchange/hostenumerator.h"
#include "network/exchange/service.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_broadcast)

namespace
{

using ulvoNetworkExchange::Host;
using ulvoNetworkExchange::Service;

// A text as a log line shows it: at most this many bytes of it.
constexpr int kLoggedBytes = 512;
constexpr int kWarningsPerSecond = 10;

QString logged(const QByteArray& text)
{
    return text.size() <= kLoggedBytes ? QString::fromUtf8(text)
                                       : QString::fromUtf8(text.left(kLoggedBytes)) + QStringLiteral("...");
}

} // namespace

QString BroadcastController::serviceName()
{
    return QStringLiteral("Broadcast");
}

BroadcastController::BroadcastController(const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network,
    StateNode* parent, StateMap* map, QObject* qtParent)
    : QObject(qtParent)
    , StateNode(parent, "Broadcast", map, parent != nullptr)
{
    // Always notifies: the same broadcast twice goes out twice; delivered at
    // once on the writer's thread.
    m_send = registerProperty(kSendPropertyName, StringTranslator::createInitialState(std::string(), true), Observe);
    if (!network)
        return;
    m_enumerator
        = std::make_unique<ulvoNetworkExchange::HostEnumerator>(network, QStringList { serviceName() }, true, false);
    QObject::connect(
        m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostAdded, this, &BroadcastController::onHostAdded);
    QObject::connect(m_enumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostRemoved, this,
        &BroadcastController::onHostRemoved);
    m_enumerator->start();
}

BroadcastController::~BroadcastController()
{
    // The enumerator first: no host arrives once the lists go.
    m_enumerator.reset();
    for (auto& reader : m_readers)
        cut(reader.second);
    m_readers.clear();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_subscriptions.clear();
        m_hosts.clear();
    }
    if (m_send)
        m_send->removeObserver(this);
}

int BroadcastController::connectToId(const QString& eventName, Callback callback)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextId++;
    m_subscriptions[eventName].push_back({ id, std::make_shared<const Callback>(std::move(callback)) });
    return id;
}

void BroadcastController::disconnect(int id)
{
    std::vector<std::shared_ptr<const Callback>> removed; // freed outside the lock
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [event, subscriptions] : m_subscriptions) {
        (void)event;
        const auto end = std::stable_partition(subscriptions.begin(), subscriptions.end(),
            [id](const Subscription& subscription) { return subscription.id != id; });
        for (auto it = end; it != subscriptions.end(); ++it)
            removed.push_back(std::move(it->callback));
        subscriptions.erase(end, subscriptions.end());
    }
}

QByteArray BroadcastController::envelope(const QString& broadcastId, const QJsonObject& data)
{
    // QJsonObject keeps its members sorted by name: the text is sorted too.
    return QJsonDocument(QJsonObject { { broadcastId, data } }).toJson(QJsonDocument::Compact);
}

void BroadcastController::sendBroadcast(const QString& broadcastId, const QJsonObject& data)
{
    const QByteArray bytes = envelope(broadcastId, data);
    std::vector<ulvo::refptr<Host>> hosts;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        hosts = m_hosts;
    }
    for (const ulvo::refptr<Host>& host : hosts) {
        if (const ulvo::refptr<Service> service = host->getService(serviceName()).lock())
            service->writePacketNonBlocking(bytes);
    }
}

bool BroadcastController::parseBroadcast(const QJsonObject& envelope, QString& event, QJsonObject& body)
{
    if (envelope.size() != 1)
        return false;
    const auto member = envelope.constBegin();
    if (member.key().isEmpty() || !member.value().isObject())
        return false;
    event = member.key();
    body = member.value().toObject();
    return true;
}

std::optional<LibraryBroadcast> BroadcastController::readBroadcast(const QByteArray& message, QString* error)
{
    if (message.size() > kMaximumMessageBytes) {
        if (error)
            *error = QStringLiteral("longer than %1 bytes").arg(kMaximumMessageBytes);
        return std::nullopt;
    }
    QJsonParseError parsed {};
    const QJsonDocument document = QJsonDocument::fromJson(message, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        if (error)
            *error = parsed.errorString();
        return std::nullopt;
    }
    if (error)
        error->clear();
    LibraryBroadcast broadcast;
    if (!document.isObject() || !parseBroadcast(document.object(), broadcast.eventName, broadcast.object))
        return std::nullopt;
    return broadcast;
}

QByteArray BroadcastController::normalise(const QByteArray& message)
{
    const std::optional<LibraryBroadcast> broadcast = readBroadcast(message);
    return broadcast ? envelope(broadcast->eventName, broadcast->object) : QByteArray();
}

void BroadcastController::stateChanged(Property* property)
{
    if (property != m_send.get() || property->stateType() != StringTranslator::kStateType)
        return;
    const QString text = StringTranslator::stringFromState(property->state());
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    QString error;
    const std::optional<LibraryBroadcast> broadcast = readBroadcast(bytes, &error);
    if (!broadcast) {
        if (!error.isEmpty())
            qCWarning(log_vantor_broadcast).noquote()
                << "App tried to send malformed json:" << logged(bytes) << ", error:" << error;
        else
            qCWarning(log_vantor_broadcast).noquote() << "App tried to send malformed Broadcast:" << logged(bytes);
        return;
    }
    sendBroadcast(broadcast->eventName, broadcast->object);
}

void BroadcastController::onHostAdded(const ulvo::refptr<Host>& host)
{
    if (!host)
        return;
    {
        // A host reported again stays listed once: it is sent to once.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end())
            m_hosts.push_back(host);
    }
    // One reader a host; its service is held until the reader is cut. A
    // packet signalled before the cut and delivered after it finds the
    // service through a weak reference: one gone meanwhile is not read.
    Reader& reader = m_readers[host.get()];
    cut(reader);
    if (const ulvo::refptr<Service> service = host->getService(serviceName()).lock()) {
        reader.connection = QObject::connect(
            service.get(), &Service::readyRead, this, [this, weak = ulvo::weakptr<Service>(service)] {
                if (const ulvo::refptr<Service> alive = weak.lock())
                    onReadyRead(alive);
            });
        reader.service = service;
    }
}

void BroadcastController::cut(Reader& reader)
{
    QObject::disconnect(reader.connection);
    reader.service = {};
}

void BroadcastController::onHostRemoved(const ulvo::refptr<Host>& host)
{
    if (const auto reader = m_readers.find(host.get()); reader != m_readers.end()) {
        cut(reader->second);
        m_readers.erase(reader);
    }
    ulvo::refptr<Host> removed; // let go outside the lock
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_hosts.begin(), m_hosts.end(), host);
    if (found == m_hosts.end())
        return;
    removed = std::move(*found);
    m_hosts.erase(found);
}

void BroadcastController::onReadyRead(const ulvo::refptr<Service>& service)
{
    if (!service)
        return;
    const ulvo::refptr<Host> host = service->host();
    if (!host)
        return;
    while (service->packetsAvailable()) {
        const QByteArray packet = service->readPacket();
        if (!packet.isEmpty())
            receiveBroadcast(host, packet);
    }
}

bool BroadcastController::admitWarning()
{
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_warningSecond) {
        if (m_warningsSuppressed > 0)
            qCWarning(log_vantor_broadcast) << "Ignored" << m_warningsSuppressed << "more malformed broadcasts";
        m_warningSecond = second;
        m_warningsThisSecond = 0;
        m_warningsSuppressed = 0;
    }
    if (m_warningsThisSecond < kWarningsPerSecond) {
        ++m_warningsThisSecond;
        return true;
    }
    ++m_warningsSuppressed;
    return false;
}

void BroadcastController::receiveBroadcast(const ulvo::refptr<Host>& host, const QByteArray& message)
{
    qCInfo(log_vantor_broadcast).noquote() << "Received:" << logged(message);
    QString error;
    const std::optional<LibraryBroadcast> broadcast = readBroadcast(message, &error);
    if (!broadcast) {
        if (!admitWarning())
            return;
        if (!error.isEmpty())
            qCWarning(log_vantor_broadcast).noquote()
                << "Malformed broadcast received:" << logged(message) << ", error:" << error;
        else
            qCWarning(log_vantor_broadcast).noquote() << "Couldn't parse" << logged(message);
        return;
    }
    // Called on a copy, outside the lock: a subscriber may send or
    // unsubscribe.
    std::vector<std::shared_ptr<const Callback>> callbacks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_subscriptions.find(broadcast->eventName);
        if (found != m_subscriptions.end())
            for (const Subscription& subscription : found->second)
                callbacks.push_back(subscription.callback);
    }
    for (const std::shared_ptr<const Callback>& callback : callbacks)
        (*callback)(host, broadcast->object);
    emit broadcastReceived(host ? host->getUuid().toString() : QString(), broadcast->eventName, broadcast->object);
}
