// The device identifier and the audio host: identification over 8 silent
// loopback units with a known-devices list that has no identity request (no
// probe; probing each silent output for its 1000 ms would cost 8 s), and the
// host's handling of one stereo block for a client that does nothing: 2500
// frames (zeroed, split into 1024/1024/452), 1000 and 16 frames (one piece),
// each beside zeroing the same outputs alone; the split's own cost is the
// 2500-frame block's beyond its zeroing less the 1000-frame block's. The
// allocations and lock waits of the loop are counted (the benchmark's own
// start and stop take two).
#include "devices/linux/midiloopback.h"
#include "devices/ulvoclient.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvohost.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int kBlockFrames = 2500;

// The MIDI enumerator wants an application object on its thread.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_devices";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

void BM_IdentifyEightSilentUnitsWithoutRequests(benchmark::State& state)
{
    ensureApplication();
    std::vector<std::shared_ptr<ulvoMidi::MidiLoopback>> units;
    for (int i = 0; i < 8; ++i) {
        ulvoMidi::MidiLoopback::Options options;
        options.name = "Silent " + std::to_string(i);
        options.ignoresIdentityRequests = true;
        units.push_back(ulvoMidi::MidiLoopback::create(options));
    }
    QTemporaryDir folder;
    const QString known = QDir(folder.path()).filePath(QStringLiteral("KnownDevices.xml"));
    QFile file(known);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("<KnownDevices><Device realName=\"Desk\"><class name=\"midi\">"
                      "<property name=\"driverNamePattern\" value=\"Desk\"/></class></Device></KnownDevices>")
            < 0) {
        state.SkipWithError("cannot write the known-devices file");
        return;
    }
    file.close();
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    ulvoDeviceIdentifier identifier(manager.get(), known.toStdString());
    std::size_t entries = 0;
    for (auto _ : state)
        entries = identifier.devices().size();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["probes"] = identifier.probedOutputs();
}
BENCHMARK(BM_IdentifyEightSilentUnitsWithoutRequests)->Unit(benchmark::kMillisecond);

class NothingClient : public ulvoClient
{
public:
    using ulvoClient::ulvoClient;
    void audio(ulvoAudioDevice*, int, float**, int, float** outputs, int) override
    {
        benchmark::DoNotOptimize(outputs[0][0]);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    bool sampleRateChanged(unsigned) override { return true; }
};

void BM_HostBlock(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir folder;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<ulvoHost> host(
        new ulvoHost({ { "UserDataDir", folder.path().toStdString() } }, map.get(), false, true));
    host->init(QStringLiteral("1.0.0"));
    NothingClient client(host.get());
    host->setClient(&client);
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    float* outputs[] = { left.data(), right.data() };
    ulvoDeviceCallback& callback = *host;
    callback.audio(nullptr, 0, nullptr, 2, outputs, frames);
    ulvo::RealtimeScope scope;
    for (auto _ : state)
        callback.audio(nullptr, 0, nullptr, 2, outputs, frames);
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    state.counters["allocations"] = static_cast<double>(counts.allocations);
    state.counters["locks"] = static_cast<double>(counts.lockWaits);
    host->setClient(nullptr);
}
BENCHMARK(BM_HostBlock)->Arg(kBlockFrames)->Arg(1000)->Arg(16);

void BM_ZeroingTheSameOutputs(benchmark::State& state)
{
    const std::size_t frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    float* outputs[] = { left.data(), right.data() };
    for (auto _ : state) {
        for (float* channel : outputs)
            std::memset(channel, 0, sizeof(float) * frames);
        benchmark::DoNotOptimize(outputs[0][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZeroingTheSameOutputs)->Arg(kBlockFrames)->Arg(1000)->Arg(16);

} // namespace
