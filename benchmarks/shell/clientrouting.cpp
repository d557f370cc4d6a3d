// The client's share of every audio callback: ping the audio probe, stamp
// the render start time, route the device outputs by the chosen pairs and
// call the engine once. Target: at most 200 ns a callback, no allocation.
#include "allocations.h"

#include "client/VantorClient.h"
#include "client/VantorOutputRouting.h"

#include "devices/ulvohost.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <vector>

namespace
{

constexpr int kOutputs = 8;
constexpr int kFrames = 512;

// Eight device outputs of one block.
struct DeviceBuffers {
    DeviceBuffers()
    {
        for (int i = 0; i < kOutputs; ++i)
            pointers[i] = samples[i].data();
    }
    std::array<std::array<float, kFrames>, kOutputs> samples {};
    std::array<float*, kOutputs> pointers {};
};

// A client of 4 decks with cue and zone outputs on a host with the offline
// null device, in a user data folder of its own.
struct ClientOnHost {
    ClientOnHost()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "bench_shell";
            static char* argv[] = { name, nullptr };
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        for (const auto& [key, text] : { std::pair<const char*, const char*> { "NumberOfDecks", "4" },
                 std::pair<const char*, const char*> { "CueChannel", "true" },
                 std::pair<const char*, const char*> { "ZoneOut", "true" } })
            map->registerProperty(
                std::string("/Configuration/") + key, StringTranslator::createInitialState(text, false), true);
        host = ulvo::refptr<ulvoHost>(new ulvoHost({}, map.get(), false, true));
        host->init(QStringLiteral("1.0.0"));
        client = ulvo::refptr<VantorClient>(
            new VantorClient(host.get(), map.get(), host->deviceManager(), nullptr, nullptr));
        client->init(nullptr);
        client->initEngine(nullptr);
        map->setStateDeSerializer(nullptr);
    }
    ~ClientOnHost()
    {
        client->prepareExit();
        client = {};
        host = {};
    }

    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir home;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoHost> host;
    ulvo::refptr<VantorClient> client;
};

} // namespace

static void BM_ClientAudioCallback(benchmark::State& state)
{
    ClientOnHost run;
    DeviceBuffers buffers;
    const std::uint64_t before = benchshell::allocationCount();
    for (auto _ : state)
        run.client->audio(nullptr, 0, nullptr, kOutputs, buffers.pointers.data(), kFrames);
    state.counters["allocations"] = static_cast<double>(benchshell::allocationCount() - before);
}
BENCHMARK(BM_ClientAudioCallback);

// The routing alone: the pairs and channel outputs of one render call.
static void BM_OutputRouting(benchmark::State& state)
{
    const VantorRoutingLayout layout { 4, true, true };
    VantorRoutingChoices choices;
    choices.masterPair = 1;
    choices.zoneOutActive = true;
    DeviceBuffers buffers;
    const std::uint64_t before = benchshell::allocationCount();
    for (auto _ : state) {
        VantorRoute route;
        routeOutputs(layout, choices, buffers.pointers.data(), kOutputs, route);
        benchmark::DoNotOptimize(route);
    }
    state.counters["allocations"] = static_cast<double>(benchshell::allocationCount() - before);
}
BENCHMARK(BM_OutputRouting);
