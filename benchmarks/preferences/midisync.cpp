// The MIDI clock output's work on the audio thread, once per block: the
// phase and tempo of a running clock (no device call), of an armed one that
// recomputes its offset, and of one that crosses a bar line and starts the
// sender. Aim: under 0.1 % of a 512-frame block at 44.1 kHz (11.6 µs).
// The clock's own jitter is BM_MidiClockJitter of bench_devices.
#include "assignments/deviceadapter.h"
#include "assignments/midisyncoutput.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/rtmididevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

namespace
{

struct SyncRig {
    SyncRig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Engine/Master/MasterTempoLock",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        loop = ulvoMidi::MidiLoopback::create("BenchClock");
        ulvoMidi::MidiEndpoint endpoint;
        endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
        endpoint.loopback = loop;
        endpoint.loopbackId = loop->id();
        output = ulvo::refptr<RtMidiOutDevice>(new RtMidiOutDevice(endpoint, "Midi::Out::BenchClock"));
        device = ulvo::refptr<ulvoIdentifiedDevice>(new ulvoIdentifiedDevice("BenchBox", "benchbox"));
        device->outputs.push_back(
            ulvo::refptr<ulvoIdentifiedMidiOutPort>(new ulvoIdentifiedMidiOutPort("Out", output.get())));
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        sync = ulvo::refptr<ulvoAssignments::Midi::MidiSyncOutput>(
            new ulvoAssignments::Midi::MidiSyncOutput(client.get(), map.get(), AssignmentsPreferences(map.get())));
        sync->setMidiDeviceAdapters({ { device, {} } });
        list("State")->setCurrentIdx(1);
        list("Devices")->setCurrentIdx(1);
        dynamic_cast<TwoStateTranslator*>(map->getProperty("/Client/MidiSync/Start")->translator().get())->toggle(true);
    }
    ~SyncRig()
    {
        sync->cleanForDestruction(true);
        sync = {};
        client->cleanForDestruction(true);
    }
    StringListTranslator* list(const char* name)
    {
        return dynamic_cast<StringListTranslator*>(
            map->getProperty(std::string("/Client/MidiSync/") + name)->translator().get());
    }

    ulvo::refptr<StateMap> map;
    std::shared_ptr<ulvoMidi::MidiLoopback> loop;
    ulvo::refptr<RtMidiOutDevice> output;
    ulvo::refptr<ulvoIdentifiedDevice> device;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<ulvoAssignments::Midi::MidiSyncOutput> sync;
};

// 512 frames at 44.1 kHz and 120 BPM: 0.0232 beats per block.
constexpr double kBeatsPerBlock = 512.0 / 44100.0 * 2.0;

void BM_SetPhaseAndTempoRunning(benchmark::State& state)
{
    SyncRig rig;
    double phase = 3.9;
    rig.sync->setPhaseAndTempo(phase, 120.0);
    rig.sync->setPhaseAndTempo(phase + 0.2, 120.0); // past the bar line: running
    phase += 0.2;
    for (auto _ : state) {
        phase += kBeatsPerBlock;
        rig.sync->setPhaseAndTempo(phase, 120.0);
    }
}
BENCHMARK(BM_SetPhaseAndTempoRunning);

void BM_SetPhaseAndTempoArmedWithTempoChanges(benchmark::State& state)
{
    SyncRig rig;
    // Within the bar: armed, and every tempo differs (the offset is
    // recomputed); rising, so the offset phase never passes the bar line.
    double tempo = 120.0;
    for (auto _ : state) {
        tempo += 1e-6;
        rig.sync->setPhaseAndTempo(1.0, tempo);
    }
}
BENCHMARK(BM_SetPhaseAndTempoArmedWithTempoChanges);

void BM_SetPhaseAndTempoRunningWithTempoChanges(benchmark::State& state)
{
    SyncRig rig;
    double phase = 3.9;
    rig.sync->setPhaseAndTempo(phase, 120.0);
    rig.sync->setPhaseAndTempo(phase + 0.2, 120.0);
    phase += 0.2;
    double tempo = 120.0;
    // Every block a new tempo: the sender is asked to re-time each time.
    for (auto _ : state) {
        phase += kBeatsPerBlock;
        tempo = tempo > 130.0 ? 120.0 : tempo + 0.01;
        rig.sync->setPhaseAndTempo(phase, tempo);
    }
}
BENCHMARK(BM_SetPhaseAndTempoRunningWithTempoChanges);

} // namespace
