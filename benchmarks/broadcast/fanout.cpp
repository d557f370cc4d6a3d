// One library broadcast fanned out to 8 peers: whole exchanges of this
// process that know each other over loopback (static discoverers, so
// nothing broadcasts and no namespace is needed). Each iteration is the time
// from sendBroadcast until the last of the 8 peers has the packet, beside the
// same bytes written straight to the 8 peers' services (the transport alone).
// Reported: the median, 99th percentile and worst iteration in microseconds
// (aim: every peer within one interface frame, 16 ms).
#include "network/exchange/loopbackpeers.h"
#include "network/exchange/service.h"
#include "network/player/broadcastcontroller.h"

#include "state/statemap.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using ulvoNetworkExchange::LoopbackPeers;
using ulvoNetworkExchange::Service;

constexpr int kPeers = 8;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_broadcast";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

// The sender (peer 0) with its channel, and each receiver's service from the sender.
struct FanOut {
    FanOut()
    {
        map->captureIdleThreadId();
        if (!peers.waitUntilServing(BroadcastController::serviceName(), std::chrono::seconds(60)))
            return;
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        channel = ulvo::refptr<BroadcastController>(new BroadcastController(peers[0].network, client.get(), map.get()));
        for (int i = 1; i <= kPeers; ++i) {
            receivers[std::size_t(i - 1)]
                = peers[i].host(peers[0].uuid())->getService(BroadcastController::serviceName()).lock();
            toPeers.push_back(peers[0].host(peers[i].uuid())->getService(BroadcastController::serviceName()).lock());
        }
        // Ready once the channel lists every peer: a broadcast reaches all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            channel->sendBroadcast(QStringLiteral("engine.ready"), {});
            if (arriveAtAll(std::chrono::milliseconds(200))) {
                ready = true;
                break;
            }
        }
    }
    ~FanOut() { channel = {}; }

    // Runs events until every receiver has a packet (each drained); false after `limit`.
    bool arriveAtAll(std::chrono::milliseconds limit)
    {
        std::array<bool, kPeers> arrived {};
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count < kPeers) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            for (int i = 0; i < kPeers; ++i)
                if (!arrived[std::size_t(i)] && receivers[std::size_t(i)]->packetsAvailable()) {
                    arrived[std::size_t(i)] = true;
                    ++count;
                }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        for (const ulvo::refptr<Service>& receiver : receivers)
            while (receiver->packetsAvailable())
                (void)receiver->readPacket();
        return true;
    }

    LoopbackPeers peers { kPeers + 1, { { "StateMap", false }, { "Broadcast", true } } };
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<BroadcastController> channel;
    std::array<ulvo::refptr<Service>, kPeers> receivers;
    std::vector<ulvo::refptr<Service>> toPeers;
    bool ready = false;
};

FanOut* fanOut()
{
    static std::unique_ptr<FanOut> s_fanOut;
    if (!s_fanOut) {
        ensureApplication();
        s_fanOut = std::make_unique<FanOut>();
    }
    return s_fanOut->ready ? s_fanOut.get() : nullptr;
}

void report(benchmark::State& state, std::vector<double>& microseconds)
{
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double share) {
        return microseconds[std::min(microseconds.size() - 1, std::size_t(share * double(microseconds.size())))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["worst_us"] = microseconds.back();
}

void measure(benchmark::State& state, const std::function<void(FanOut&)>& send)
{
    FanOut* peers = fanOut();
    if (!peers) {
        state.SkipWithError("the peers did not get ready");
        return;
    }
    std::vector<double> microseconds;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        send(*peers);
        if (!peers->arriveAtAll(std::chrono::seconds(10))) {
            state.SkipWithError("a peer missed the broadcast");
            return;
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e3;
        microseconds.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
    }
    report(state, microseconds);
}

const QJsonObject kBody { { QStringLiteral("databaseUuid"), QStringLiteral("3f2a11aa-0000-4000-8000-00000000abcd") },
    { QStringLiteral("listId"), QStringLiteral("7") }, { QStringLiteral("listType"), 1 } };

void BM_BroadcastFanOut8(benchmark::State& state)
{
    measure(state, [](FanOut& peers) { peers.channel->sendBroadcast(QStringLiteral("engine.list.added"), kBody); });
}
BENCHMARK(BM_BroadcastFanOut8)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The reference: the same envelope's bytes written straight to each service.
void BM_RawPacketFanOut8(benchmark::State& state)
{
    const QByteArray bytes = BroadcastController::envelope(QStringLiteral("engine.list.added"), kBody);
    measure(state, [&bytes](FanOut& peers) {
        for (const ulvo::refptr<Service>& service : peers.toPeers)
            service->writePacketNonBlocking(bytes);
    });
}
BENCHMARK(BM_RawPacketFanOut8)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace
