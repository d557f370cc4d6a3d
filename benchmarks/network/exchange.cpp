// The network exchange between two whole peers in this process: from start
// to ready, a state-mirror round trip, mirrored updates per second and packets
// written from a foreign thread. Discovery broadcasts, so these run in a
// private network namespace (a veth pair 10.77.0.1/24 and 10.77.0.2/24) that
// the benchmark makes for itself; that needs root, and without it they are
// skipped.
#include "network/discovery/discoverer.h"
#include "network/exchange/hostenumerator.h"
#include "network/exchange/network.h"
#include "network/statemirror/statemapnetworkadapter.h"

#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include "benchapplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace
{

using networkbench::ensureApplication;
using ulvoNetworkExchange::Host;
using ulvoNetworkExchange::Service;

// Moves the calling thread (and every thread it starts) into a network of
// its own; an empty text on success, else why not.
QString enterPrivateNetwork()
{
    static const QString problem = [] {
        if (geteuid() != 0)
            return QStringLiteral("needs root for a private network namespace");
        if (unshare(CLONE_NEWNET) != 0)
            return QStringLiteral("cannot create a network namespace");
        const QList<QStringList> commands {
            { "link", "set", "lo", "up" },
            { "link", "add", "ulvo0", "type", "veth", "peer", "name", "ulvo1" },
            { "addr", "add", "10.77.0.1/24", "dev", "ulvo0" },
            { "addr", "add", "10.77.0.2/24", "dev", "ulvo1" },
            { "link", "set", "ulvo0", "up" },
            { "link", "set", "ulvo1", "up" },
        };
        for (const QStringList& arguments : commands) {
            if (QProcess::execute("ip", arguments) != 0)
                return QStringLiteral("ip ") + arguments.join(' ') + QStringLiteral(" failed");
        }
        return QString();
    }();
    return problem;
}

// Runs this thread's events until `condition` holds; false after a minute.
bool runUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// One peer: discovery, the exchange, and optionally a state tree with its mirror.
struct Peer {
    explicit Peer(bool withMirror)
        : discoverer(ulvoDiscoverer::create(true, "UlvoBench", "Exchange", "1.0", "KS05"))
        , network(ulvoNetworkExchange::create(discoverer, { { "StateMap", false }, { "Broadcast", true } }))
    {
        network->init();
        if (!withMirror)
            return;
        map = new StateMap(new TranslatorFactory, nullptr, true);
        map->captureIdleThreadId();
        deckCount = map->registerProperty("/Engine/DeckCount", IntegerTranslator::createInitialState(4, 1, 8), true);
        adapter = new StateMapNetworkAdapter(map, network);
    }
    ~Peer()
    {
        adapter.reset();
        ulvoNetworkExchange::waitForClose(network, 10);
        discoverer->stop();
    }

    ulvo::refptr<Host> host(const QUuid& uuid) const
    {
        for (const ulvo::refptr<Host>& host : network->getHosts()) {
            if (host->getUuid() == uuid)
                return host;
        }
        return {};
    }

    ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<Property> deckCount;
    ulvo::refptr<StateMapNetworkAdapter> adapter;
};

bool serves(const ulvo::refptr<Host>& host, const QString& name)
{
    const ulvo::refptr<Service> service = host ? host->getService(name).lock() : ulvo::refptr<Service>();
    return host && host->isConnected() && service && service->isReady();
}

// Two peers with mirrors, connected, A mirroring B's /Engine/DeckCount.
struct Pair {
    Pair()
        : a(true)
        , b(true)
    {
        ready = runUntil([&] {
            const ulvo::refptr<AdapterHost> link = a.adapter->link(b.discoverer->getUuid());
            return serves(a.host(b.discoverer->getUuid()), "StateMap")
                && serves(b.host(a.discoverer->getUuid()), "StateMap")
                && serves(a.host(b.discoverer->getUuid()), "Broadcast") && link && link->hasService();
        });
        if (!ready)
            return;
        const QString node = QStringLiteral("/RemoteState/%1/").arg(b.discoverer->getUuid().toString());
        auto* registration = dynamic_cast<StringTranslator*>(
            a.map->findProperty((node + "Register").toStdString())->translator().get());
        registration->setString(QStringLiteral("/Engine/DeckCount"));
        mirror = a.map->findProperty((node + "RemoteProperties/Engine/DeckCount").toStdString());
        ready = runUntil([&] { return !StringTranslator::stringFromState(mirror->state()).isEmpty(); });
    }

    Peer a;
    Peer b;
    bool ready = false;
    ulvo::refptr<Property> mirror;
};

Pair* pair()
{
    static std::unique_ptr<Pair> s_pair;
    if (!s_pair)
        s_pair = std::make_unique<Pair>();
    return s_pair->ready ? s_pair.get() : nullptr;
}

// Counts the changes of a property.
class Counter : public Property::Observer, public ulvo::refcounted
{
public:
    void stateChanged(Property*) override { count.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> count { 0 };
};

bool setUp(benchmark::State& state)
{
    ensureApplication();
    const QString problem = enterPrivateNetwork();
    if (!problem.isEmpty()) {
        state.SkipWithError(problem.toUtf8().constData());
        return false;
    }
    return true;
}

// The two ready peers; none (and the benchmark skipped) when they cannot be had.
Pair* readyPair(benchmark::State& state)
{
    if (!setUp(state))
        return nullptr;
    Pair* peers = pair();
    if (!peers)
        state.SkipWithError("the peers did not get ready");
    return peers;
}

// From nothing to two peers whose "StateMap" services are ready and reported
// by a host enumerator on both sides.
void BM_ExchangeStartToReady(benchmark::State& state)
{
    if (!setUp(state))
        return;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Peer a(false);
        Peer b(false);
        ulvoNetworkExchange::HostEnumerator seenByA(a.network, { "StateMap" }, true, false);
        ulvoNetworkExchange::HostEnumerator seenByB(b.network, { "StateMap" }, true, false);
        std::atomic<int> reported { 0 };
        QObject::connect(&seenByA, &ulvoNetworkExchange::HostEnumerator::hostAdded, [&] { ++reported; });
        QObject::connect(&seenByB, &ulvoNetworkExchange::HostEnumerator::hostAdded, [&] { ++reported; });
        seenByA.start();
        seenByB.start();
        if (!runUntil([&] { return reported.load() == 2; })) {
            state.SkipWithError("the peers did not get ready");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ExchangeStartToReady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A writes B's deck count into its mirror; B sets it and reports it back.
void BM_MirrorRoundTrip(benchmark::State& state)
{
    Pair* peers = readyPair(state);
    if (!peers)
        return;
    auto* mirror = dynamic_cast<StringTranslator*>(peers->mirror->translator().get());
    int value = 1;
    for (auto _ : state) {
        value = value % 8 + 1;
        // B answers in its own key order, so its report differs from the request.
        const QString answer = QStringLiteral(R"({"type":10,"value":%1})").arg(value);
        QElapsedTimer clock;
        clock.start();
        mirror->setString(QStringLiteral(R"({"value":%1,"type":10})").arg(value));
        if (!runUntil([&] { return StringTranslator::stringFromState(peers->mirror->state()) == answer; })) {
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MirrorRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// B changes its deck count over and over; every change reaches A's mirror.
void BM_MirroredUpdates(benchmark::State& state)
{
    Pair* peers = readyPair(state);
    if (!peers)
        return;
    constexpr int kUpdates = 2000;
    const ulvo::refptr<Counter> counter(new Counter);
    peers->mirror->addObserver(counter.get());
    auto* deckCount = dynamic_cast<IntegerTranslator*>(peers->b.deckCount->translator().get());
    int value = IntegerTranslator::getValueFromState(peers->b.deckCount->state());
    qint64 updates = 0;
    for (auto _ : state) {
        const int before = counter->count.load();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kUpdates; ++i) {
            value = value % 8 + 1;
            deckCount->setUnnormalized(value);
        }
        if (!runUntil([&] { return counter->count.load() - before >= kUpdates; })) {
            state.SkipWithError("updates were lost");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        updates += kUpdates;
    }
    peers->mirror->removeObserver(counter.get());
    state.SetItemsProcessed(updates);
}
BENCHMARK(BM_MirroredUpdates)->UseManualTime()->Unit(benchmark::kMillisecond);

// Packets of 256 bytes written to a service from a thread other than the
// exchange's, blocking (until handed to a socket) or not, until all arrived.
void BM_ForeignThreadWrites(benchmark::State& state)
{
    Pair* peers = readyPair(state);
    if (!peers)
        return;
    const bool blocking = state.range(0) != 0;
    const ulvo::refptr<Service> sending = peers->a.host(peers->b.discoverer->getUuid())->getService("Broadcast").lock();
    const ulvo::refptr<Service> receiving
        = peers->b.host(peers->a.discoverer->getUuid())->getService("Broadcast").lock();
    std::atomic<qint64> received { 0 };
    // Taken on the receiving exchange thread itself.
    const QMetaObject::Connection counting = QObject::connect(
        receiving.get(), &Service::readyRead, receiving.get(),
        [&] {
            while (receiving->packetsAvailable()) {
                if (!receiving->readPacket().isEmpty())
                    received.fetch_add(1, std::memory_order_release);
            }
        },
        Qt::DirectConnection);
    constexpr int kPackets = 20000;
    const QByteArray packet(256, 'p');
    qint64 expected = 0;
    for (auto _ : state) {
        expected += kPackets;
        QElapsedTimer clock;
        clock.start();
        std::thread writer([&] {
            for (int i = 0; i < kPackets; ++i) {
                if (blocking)
                    sending->writePacket(packet);
                else
                    sending->writePacketNonBlocking(packet);
            }
        });
        writer.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (received.load(std::memory_order_acquire) < expected) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("packets were lost");
                return;
            }
            QThread::yieldCurrentThread();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    QObject::disconnect(counting);
    state.SetItemsProcessed(expected);
}
BENCHMARK(BM_ForeignThreadWrites)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
