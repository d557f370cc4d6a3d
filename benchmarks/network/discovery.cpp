// The discovery host table under a flood: the cost of a greeting from a new,
// forged uuid while the table is full (a host pushed out, a record made),
// and of a greeting from a known peer.
#include "network/discovery/discoverer.h"
#include "network/discovery/hostcontroller.h"

#include "benchapplication.h"

#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace
{

using ulvoDiscoverer::HostController;

const QHostAddress kSource("10.77.0.2");

// Records dropped by the table are deleted through the event loop.
void deleteDroppedRecords()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void fill(HostController& controller)
{
    for (int i = 0; i < HostController::kMaxHosts; ++i)
        controller.addHost(QUuid::createUuid(), kSource, QStringLiteral("forged"), 1, QStringLiteral("KS05"));
}

void BM_DiscoveryForgedGreetingOnAFullTable(benchmark::State& state)
{
    networkbench::ensureApplication();
    ulvoDiscoverer::registerMetaTypes();
    HostController controller(QUuid::createUuid());
    fill(controller);
    int sinceCleanUp = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            controller.addHost(QUuid::createUuid(), kSource, QStringLiteral("forged"), 1, QStringLiteral("KS05")));
        if (++sinceCleanUp == 1000) {
            deleteDroppedRecords();
            sinceCleanUp = 0;
        }
    }
    deleteDroppedRecords();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiscoveryForgedGreetingOnAFullTable);

void BM_DiscoveryGreetingOfAKnownPeer(benchmark::State& state)
{
    networkbench::ensureApplication();
    ulvoDiscoverer::registerMetaTypes();
    HostController controller(QUuid::createUuid());
    fill(controller);
    const QUuid peer = QUuid::createUuid();
    controller.addHost(peer, kSource, QStringLiteral("studio"), 1, QStringLiteral("KS05"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            controller.addHost(peer, kSource, QStringLiteral("studio"), 1, QStringLiteral("KS05")));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiscoveryGreetingOfAKnownPeer);

} // namespace
