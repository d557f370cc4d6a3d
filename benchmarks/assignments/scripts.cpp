// The input routing over a document of 500 assignments (aim: at least
// 20 000 matched messages a second), beside the walk alone over the same
// cache; and PositionItem::update over a deck's records (aim: under 0.1 ms
// of a display's 16 ms frame), beside the ring drain alone.
#include "assignments/scriptobjects.h"

#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <benchmark/benchmark.h>

#include <memory>

using ulvoAssignments::Midi::MidiAssignmentItem;
using ulvoAssignments::Midi::PositionItem;
using ulvoAssignments::Midi::PositionRecord;

namespace
{

// 500 assignments: 16 channels × 31 controllers plus 4 on every channel,
// each counting its calls.
QByteArray fiveHundredAssignments()
{
    QByteArray text = "import QtQuick 2.0\nimport ulvoAssignments 1.0\nimport InputAssignment 0.1\n"
                      "MidiAssignment {\n    property int calls: 0\n";
    for (int channel = 0; channel < 16; ++channel)
        for (int cc = 0; cc < 31; ++cc)
            text += "    CCAssignment { channel: " + QByteArray::number(channel) + "; cc: " + QByteArray::number(cc)
                + "; function onCC(c, v, t) { calls++ } }\n";
    for (int cc = 100; cc < 104; ++cc)
        text += "    CCAssignment { channel: -1; cc: " + QByteArray::number(cc)
            + "; function onCC(c, v, t) { calls++ } }\n";
    return text + "}\n";
}

struct RoutingRig {
    RoutingRig()
    {
        ulvoAssignments::Midi::registerMappingTypes();
        engine.addImportPath(QStringLiteral(":/ulvoAssignments/"));
        QQmlComponent component(&engine);
        component.setData(fiveHundredAssignments(), QUrl(QStringLiteral("qrc:/bench.qml")));
        root.reset(component.create());
        item = qobject_cast<MidiAssignmentItem*>(root.get());
    }
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    MidiAssignmentItem* item = nullptr;
};

void BM_DispatchMatchedMessagesOver500Assignments(benchmark::State& state)
{
    RoutingRig rig;
    if (!rig.item) {
        state.SkipWithError("the document did not load");
        return;
    }
    std::uint8_t n = 0;
    for (auto _ : state) {
        // Matches one assignment at the end of its channel's run.
        rig.item->midiIn(ulvoMidiMessage(static_cast<std::uint8_t>(0xB0 | (n & 15)), 30, n & 127, 0.0));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["assignments"] = static_cast<double>(rig.item->matchCache().size());
    state.counters["calls"] = rig.root->property("calls").toDouble();
}
BENCHMARK(BM_DispatchMatchedMessagesOver500Assignments)->Unit(benchmark::kMicrosecond);

// The reference: the same walk over all 500 entries with no match to call.
void BM_DispatchWalkWithoutAMatch(benchmark::State& state)
{
    RoutingRig rig;
    if (!rig.item) {
        state.SkipWithError("the document did not load");
        return;
    }
    for (auto _ : state)
        rig.item->midiIn(ulvoMidiMessage(0xB5, 90, 1, 0.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchWalkWithoutAMatch)->Unit(benchmark::kMicrosecond);

struct PositionRig {
    PositionRig()
    {
        map->captureIdleThreadId();
        property = map->registerProperty(
            "/Private/Deck1/MidiSamplePosition", LockFreeRingBufferTranslator::createInitialState(48 * 1024), true);
        ring = dynamic_cast<LockFreeRingBufferTranslator*>(property->translator().get())->buffer();
    }
    // One display frame of a deck rendering 512-frame blocks at 48 kHz:
    // about 1.5 records; two are written.
    void writeFrame(double& time, double& position)
    {
        for (int i = 0; i < 2; ++i) {
            const double duration = 512.0 / 44100.0;
            const PositionRecord record { position, position + 512, position, position + 512, duration, time };
            (void)ring->write(&record, sizeof record);
            position += 512;
            time += duration;
        }
    }
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<Property> property;
    ulvo::refptr<LockFreeRingBuffer> ring;
};

void BM_PositionUpdateOverADecksRecords(benchmark::State& state)
{
    PositionRig rig;
    PositionItem item(rig.property);
    double time = 1000.0;
    double position = 0.0;
    for (auto _ : state) {
        rig.writeFrame(time, position);
        item.update(time - 0.005);
        benchmark::DoNotOptimize(item.currentPosition());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionUpdateOverADecksRecords)->Unit(benchmark::kMicrosecond);

// The reference: the same records drained straight from the ring.
void BM_PositionRingDrainAlone(benchmark::State& state)
{
    PositionRig rig;
    double time = 1000.0;
    double position = 0.0;
    PositionRecord record;
    for (auto _ : state) {
        rig.writeFrame(time, position);
        while (rig.ring->read(&record, sizeof record))
            benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionRingDrainAlone)->Unit(benchmark::kMicrosecond);

} // namespace
