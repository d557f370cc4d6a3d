// The mapping engine's hot paths at every plug-in and every message: a
// 200 KB document through our reader beside QQmlComponent::setData of the
// same text (aim: at most half of Qt's time; our reader does less than Qt's
// compiler), and the time from a message entering a loopback port to the
// device root's note() having run, at 1000 messages/s (aim: p99 under 1 ms,
// what a three-byte message takes on a MIDI cable).
#include "assignments/controller.h"
#include "assignments/deviceadapter.h"
#include "assignments/serializer.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/statemap.h"
#include "state/translator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// About 200 KB: properties, handlers and functions as mapping documents have them.
std::string document200k()
{
    std::string text = "import QtQml 2.15\n\nQtObject {\n    objectName: \"Root\"\n";
    for (int i = 0; text.size() < 200 * 1024; ++i) {
        const std::string n = std::to_string(i);
        text += "    property int value" + n + ": " + n + " // the " + n + "th value\n";
        text += "    property var list" + n + ": [1, 2, \"three\", { a: " + n + " }]\n";
        text += "    function handle" + n + "(channel, value) {\n        if (value > " + n
            + ") { return channel + value; }\n        return 0;\n    }\n";
    }
    return text + "}\n";
}

void BM_ReadDocument200KB(benchmark::State& state)
{
    const std::string text = document200k();
    for (auto _ : state) {
        ulvoAssignments::Serializer::Component root;
        std::string error;
        if (!ulvoAssignments::Serializer::QmlParser().parse(text, root, error))
            state.SkipWithError("the document did not parse");
        benchmark::DoNotOptimize(root.properties.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDocument200KB)->Unit(benchmark::kMillisecond);

// The reference: Qt compiling the same text (a new URL each time, so its
// type cache never answers).
void BM_QQmlComponentSetData200KB(benchmark::State& state)
{
    const QByteArray text = QByteArray::fromStdString(document200k());
    QQmlEngine engine;
    int round = 0;
    for (auto _ : state) {
        QQmlComponent component(&engine);
        component.setData(text, QUrl(QStringLiteral("memory:/bench%1.qml").arg(++round)));
        if (component.isError())
            state.SkipWithError(component.errorString().toUtf8().constData());
        benchmark::DoNotOptimize(component.status());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QQmlComponentSetData200KB)->Unit(benchmark::kMillisecond);

// Send -> note() at 1000 messages/s: each message's latency is the time
// until the MIDI thread has handled it (the root's note() has returned).
void BM_SendToNoteLatency(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile known(QDir(folder.path()).filePath(QStringLiteral("KnownDevices.xml")));
    QFile device(QDir(folder.path()).filePath(QStringLiteral("Bench_Device.qml")));
    if (!known.open(QIODevice::WriteOnly) || !device.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    known.write("<KnownDevices></KnownDevices>");
    known.close();
    device.write("import QtQml 2.15\nQtObject {\n    property int notes: 0\n"
                 "    function note(timestamp, channel, note, velocity) { notes++; return true }\n}\n");
    device.close();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    ulvoDeviceIdentifier identifier(manager.get(), known.fileName().toStdString());
    ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::refptr<ulvoAssignments::Controller> controller(new ulvoAssignments::Controller(&identifier, { folder.path() },
        QString(), client.get(), "Assignments", map.get(), true, AssignmentsPreferences(map.get())));
    std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create("Bench");
    ulvoAssignments::Midi::DeviceAdapter* adapter = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(adapter = controller->adapter("Bench")) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!adapter || !adapter->thread() || !adapter->thread()->waitForQueued()) {
        state.SkipWithError("no adapter for the loopback");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < 1000; ++i) {
            const int before = adapter->numberOfReceivedMessages();
            const auto sent = std::chrono::steady_clock::now();
            (void)loopback->inject({ 0x90, static_cast<std::uint8_t>(i % 128), 0x7F });
            while (adapter->numberOfReceivedMessages() == before || adapter->queueStatus() > 0.0f)
                std::this_thread::yield();
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(1));
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    controller->prepareExit();
    controller->cleanForDestruction(true);
    client->cleanForDestruction(true);
}
BENCHMARK(BM_SendToNoteLatency)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
