#pragma once
// Building blocks of the exchange tests: a whole peer (discoverer and network
// exchange, optionally a state tree with its mirror) in this process, and the
// state maps the mirror tests use.

#include "network/discovery/discoverer.h"
#include "network/exchange/network.h"
#include "network/statemirror/statemapnetworkadapter.h"

#include "networktestsupport.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <QTcpSocket>
#include <QThread>

namespace exchangetest
{

using ulvoNetworkExchange::AbstractNetwork;
using ulvoNetworkExchange::Host;
using ulvoNetworkExchange::ServiceInfo;

inline QList<ServiceInfo> defaultServices()
{
    return { { "StateMap", false }, { "Broadcast", true } };
}

inline ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

inline QString textOf(const ulvo::refptr<Property>& property)
{
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

// Writes a text into a string property through its translator, as local code does.
inline void writeText(const ulvo::refptr<Property>& property, const QString& text)
{
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* string = dynamic_cast<StringTranslator*>(translator.get()))
        string->setString(text);
}

// Runs `call` on the thread of `object` and waits for it.
template <class F> void onThreadOf(QObject* object, F&& call)
{
    QMetaObject::invokeMethod(object, std::forward<F>(call), Qt::BlockingQueuedConnection);
}

// Discovery and the network exchange of one peer, in this process.
class ExchangePeer
{
public:
    explicit ExchangePeer(const QList<ServiceInfo>& services = defaultServices())
        : discoverer(ulvoDiscoverer::create(true, "UlvoTests", "Exchange", "1.0", "KS05"))
        , network(ulvoNetworkExchange::create(discoverer, services))
    {
        ulvoNetworkExchange::registerMetaTypes();
        network->init();
    }
    ~ExchangePeer() { close(); }

    // The mirror over a state tree of this peer's own.
    void startMirror(std::shared_ptr<const StateMirrorAccess> access = std::make_shared<StateMirrorAccess>())
    {
        map = makeMap();
        adapter = new StateMapNetworkAdapter(map, network, std::move(access));
    }

    // Takes the mirror, the exchange and discovery down, in the program's order.
    void close()
    {
        adapter.reset();
        if (network)
            ulvoNetworkExchange::waitForClose(network, 10);
        if (discoverer) {
            discoverer->stop();
            discoverer.reset();
        }
    }

    QUuid uuid() const { return discoverer->getUuid(); }

    // This peer's host of the peer `uuid`, or null.
    ulvo::refptr<Host> host(const QUuid& uuid) const
    {
        for (const ulvo::refptr<Host>& host : network->getHosts()) {
            if (host->getUuid() == uuid)
                return host;
        }
        return {};
    }

    ulvo::refptr<ulvoNetworkExchange::NetworkExchange> exchange() const
    {
        return static_cast<ulvoNetworkExchange::Network*>(network.get())->threadHelper()->networkExchange();
    }

    quint16 servicePort(const QString& name) const
    {
        for (const ulvo::refptr<ulvoNetworkExchange::ServiceServer>& server : exchange()->getServiceServers()) {
            if (server->getServiceId() == name)
                return server->serverPort();
        }
        return 0;
    }

    void setAssignmentTimeout(int milliseconds)
    {
        const ulvo::refptr<ulvoNetworkExchange::DirectoryServer> directory = exchange()->directoryServer();
        onThreadOf(directory.get(), [&] { directory->setAssignmentTimeout(milliseconds); });
    }

    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer;
    ulvo::refptr<AbstractNetwork> network;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<StateMapNetworkAdapter> adapter;
};

// Whether the host is connected and every one of `services` is ready.
inline bool servesAll(const ulvo::refptr<Host>& host, const QStringList& services)
{
    if (!host || !host->isConnected())
        return false;
    for (const QString& name : services) {
        const ulvo::refptr<ulvoNetworkExchange::Service> service = host->getService(name).lock();
        if (!service || !service->isReady())
            return false;
    }
    return true;
}

// Two peers in the test's private network, each serving "StateMap" and
// "Broadcast", connected to each other.
class TwoPeersTest : public networktest::PrivateNetworkTest
{
protected:
    bool withExtraAddresses() const override { return false; }

    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        a = std::make_unique<ExchangePeer>();
        b = std::make_unique<ExchangePeer>();
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
    }

    bool waitUntilConnected(const QStringList& services = { "StateMap", "Broadcast" })
    {
        return networktest::waitWithEvents(
            [&] { return servesAll(a->host(b->uuid()), services) && servesAll(b->host(a->uuid()), services); },
            std::chrono::seconds(20));
    }

    // The peer with the smaller uuid, which opens every connection.
    ExchangePeer& opener() { return a->uuid() < b->uuid() ? *a : *b; }
    ExchangePeer& accepter() { return a->uuid() < b->uuid() ? *b : *a; }

    std::unique_ptr<ExchangePeer> a;
    std::unique_ptr<ExchangePeer> b;
};

} // namespace exchangetest
