// mappingtool clock: the MIDI clock output on a loopback port, fed by the
// whole engine as the program runs it: the engine built headless, run by the
// null audio device in real time, its global clock leading sync group 0 at
// the master tempo and handing phase and tempo to the clock output once per
// block. Start is pressed at once; each message that comes back on the port
// is printed as one JSON line, {"hex": …, "ms": …} (ms after the start
// request). The engine's first bar line after the start goes to stderr as
// "bar line: MS ms".
#include "assignments/deviceadapter.h"
#include "assignments/midisyncoutput.h"

#include "headlessengine.h"
#include "preferences/PreferencePaths.h"
#include "trackdeckrig.h"

#include "engine/sync/synccontrol.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvonullaudiodevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mappingtool
{
namespace
{

QString option(const QStringList& args, const QString& name, const QString& fallback = QString())
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// What comes back on the port, kept for the main thread to print.
class Listener : public ulvoDeviceCallback
{
public:
    struct Message {
        QByteArray bytes;
        double seconds = 0;
    };
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < count; ++i)
            m_messages.push_back(
                { QByteArray(reinterpret_cast<const char*>(messages[i].data()), static_cast<int>(messages[i].length())),
                    messages[i].timestamp() });
    }
    std::vector<Message> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Message> taken;
        taken.swap(m_messages);
        return taken;
    }

private:
    std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// The device's blocks through the engine, each started at the monotonic
// time it begins; notes when the engine's global beat first crosses a bar
// line (4 beats), interpolated between the two blocks around it.
class EngineBlocks : public ulvoDeviceCallback
{
public:
    EngineBlocks(enginetool::HeadlessEngine& host, double rate)
        : m_host(host)
        , m_decks(host.engine->syncUpdater())
        , m_clock(host.engine->syncControl()->globalSyncControl()->globalSyncable().get())
        , m_rate(rate)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        const std::int64_t start = ulvoMidi::nowNanoseconds();
        if (!m_host.renderBlock(buffers, outputs, frames, m_decks,
                [&](int done) { return start + static_cast<std::int64_t>(done * 1e9 / m_rate); }))
            return;
        // The beat this block was rendered from, taken up at its start.
        const double beat = m_clock->getCurrentBeat();
        const double seconds = static_cast<double>(start) * 1e-9;
        if (m_hasPrevious && !(m_barLine.load(std::memory_order_relaxed) > 0.0)
            && std::floor(beat / 4.0) > std::floor(m_previousBeat / 4.0) && beat > m_previousBeat) {
            const double bar = 4.0 * std::floor(beat / 4.0);
            m_barLine.store(
                m_previousSeconds + (bar - m_previousBeat) / (beat - m_previousBeat) * (seconds - m_previousSeconds),
                std::memory_order_relaxed);
        }
        m_previousBeat = beat;
        m_previousSeconds = seconds;
        m_hasPrevious = true;
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    // Monotonic seconds of the first bar line; 0 before it.
    double barLine() const noexcept { return m_barLine.load(std::memory_order_relaxed); }

private:
    enginetool::HeadlessEngine& m_host;
    const enginetool::RenderTrackDecks m_decks;
    GlobalSyncable* const m_clock;
    const double m_rate;
    double m_previousBeat = 0.0;
    double m_previousSeconds = 0.0;
    bool m_hasPrevious = false;
    std::atomic<double> m_barLine { 0.0 };
};

ulvoMidi::MidiEndpoint endpointOf(const std::shared_ptr<ulvoMidi::MidiLoopback>& loopback)
{
    ulvoMidi::MidiEndpoint endpoint;
    endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
    endpoint.loopback = loopback;
    endpoint.loopbackId = loopback->id();
    return endpoint;
}

template <class T> T* translatorAt(StateMap* map, const char* path)
{
    const ulvo::refptr<Property> property = map->getProperty(path);
    return property ? dynamic_cast<T*>(property->translator().get()) : nullptr;
}

} // namespace

int clock(const QStringList& args);

int clock(const QStringList& args)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QString port = option(args, QStringLiteral("--loopback"));
    const double tempo = option(args, QStringLiteral("--tempo"), QStringLiteral("120")).toDouble();
    const unsigned rate = option(args, QStringLiteral("--rate"), QStringLiteral("44100")).toUInt();
    const unsigned frames = option(args, QStringLiteral("--buffer"), QStringLiteral("512")).toUInt();
    const double seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("10")).toDouble();
    const double secondTempo = option(args, QStringLiteral("--tempo-change"), QStringLiteral("0")).toDouble();
    const double changeAt = option(args, QStringLiteral("--at"), QStringLiteral("-1")).toDouble();
    const double stopAt = option(args, QStringLiteral("--stop-at"), QStringLiteral("-1")).toDouble();
    if (port.isEmpty() || !(tempo > 0.0) || rate == 0 || frames == 0 || !(seconds > 0.0)) {
        err << "clock: --loopback NAME --tempo BPM --rate HZ --buffer FRAMES --seconds S "
               "[--tempo-change BPM --at S] [--stop-at S]\n";
        return 2;
    }
    const QTemporaryDir userData;
    if (!userData.isValid()) {
        err << "clock: no folder for the user data\n";
        return 1;
    }

    // The engine as the program builds it, over the host's format lists.
    enginetool::EngineSettings settings;
    settings.userData = userData.path();
    settings.rate = static_cast<int>(rate);
    settings.block = static_cast<int>(frames);
    settings.prepareState = [&](StateMap* map) {
        map->registerProperty("/Host/AudioDeviceSampleRates",
            StringListTranslator::createInitialState(0, 0, QStringList { QString::number(rate) }, 0, false), true);
        map->registerProperty("/Host/AudioDeviceBufferSizes",
            StringListTranslator::createInitialState(0, 0, QStringList { QString::number(frames) }, 0, false), true);
    };
    enginetool::HeadlessEngine host(settings);
    StateMap* const map = host.map.get();
    auto* const masterTempo = translatorAt<NormalizedFloatTranslator>(map, "/Engine/Master/MasterTempo");
    if (!masterTempo) {
        err << "clock: the engine has no master tempo\n";
        return 1;
    }

    const std::shared_ptr<ulvoMidi::MidiLoopback> loop = ulvoMidi::MidiLoopback::create(port.toStdString());
    Listener listener;
    const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(endpointOf(loop), "Midi::In::" + port.toStdString()));
    if (!input->start(&listener)) {
        err << "clock: cannot listen on " << port << "\n";
        return 1;
    }
    const ulvo::refptr<RtMidiOutDevice> output(
        new RtMidiOutDevice(endpointOf(loop), "Midi::Out::" + port.toStdString()));
    const ulvo::refptr<ulvoIdentifiedDevice> device(new ulvoIdentifiedDevice(port.toStdString(), port.toStdString()));
    device->outputs.push_back(
        ulvo::refptr<ulvoIdentifiedMidiOutPort>(new ulvoIdentifiedMidiOutPort(port.toStdString(), output.get())));

    // The clock output where the mapping root keeps it, handed to the
    // engine's global clock as the client hands it over.
    const ulvo::refptr<RefcountedStateNode> root(new RefcountedStateNode(host.client.get(), "Assignments", map, true));
    const ulvo::refptr<ulvoAssignments::Midi::MidiSyncOutput> sync(
        new ulvoAssignments::Midi::MidiSyncOutput(root.get(), map, PreferencePaths::assignments(map)));
    host.engine->syncControl()->globalSyncControl()->globalSyncable()->setMidiSync(sync);
    sync->setMidiDeviceAdapters({ { device, {} } });
    translatorAt<StringListTranslator>(map, "/Client/Assignments/MidiSync/State")->setCurrentIdx(1);
    translatorAt<StringListTranslator>(map, "/Client/Assignments/MidiSync/Devices")->setCurrentIdx(1);
    masterTempo->setUnnormalized(static_cast<float>(tempo));
    host.engine->idle();

    EngineBlocks blocks(host, rate);
    ulvoNullAudioDevice audio(
        ulvoNullAudioDevice::kDefaultName, enginetool::HeadlessEngine::outputsFor(settings.decks), 0, false);
    if (!audio.setSampleRate(rate) || !audio.setBufferSize(frames)) {
        err << "clock: the null device offers no " << rate << " Hz / " << frames << " frames\n";
        return 2;
    }
    audio.setCallback(&blocks);

    // Start at 0, then the engine's first block: its beat 0 is the start.
    const double begin = ulvoMidi::nowSeconds();
    translatorAt<TwoStateTranslator>(map, "/Client/Assignments/MidiSync/Start")->toggle(true);
    if (!audio.start()) {
        err << "clock: the null device does not start\n";
        return 1;
    }
    bool changed = false;
    bool stopped = false;
    bool barLineShown = false;
    const auto print = [&] {
        for (const Listener::Message& message : listener.take()) {
            QJsonObject line;
            line.insert(QStringLiteral("hex"), QString::fromLatin1(message.bytes.toHex()));
            line.insert(QStringLiteral("ms"), std::round((message.seconds - begin) * 1e6) / 1e3);
            out << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        }
        out.flush();
        if (!barLineShown && blocks.barLine() > 0.0) {
            err << "bar line: " << QString::number(std::round((blocks.barLine() - begin) * 1e6) / 1e3, 'f', 3)
                << " ms\n";
            err.flush();
            barLineShown = true;
        }
    };
    // The engine's idle cycle every 10 ms, as the program's idle timer runs it.
    double nextIdle = 0.0;
    for (double elapsed = 0.0; elapsed < seconds; elapsed = ulvoMidi::nowSeconds() - begin) {
        if (!changed && changeAt >= 0.0 && secondTempo > 0.0 && elapsed >= changeAt) {
            masterTempo->setUnnormalized(static_cast<float>(secondTempo));
            changed = true;
        }
        if (!stopped && stopAt >= 0.0 && elapsed >= stopAt) {
            translatorAt<TwoStateTranslator>(map, "/Client/Assignments/MidiSync/Start")->toggle(true);
            stopped = true;
        }
        if (elapsed >= nextIdle) {
            host.engine->idle();
            nextIdle = elapsed + 0.01;
        }
        sync->idle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        print();
        QThread::msleep(2);
    }
    audio.stop();
    audio.setCallback(nullptr);
    sync->cleanForDestruction(true);
    root->cleanForDestruction(true);
    QThread::msleep(20);
    print();
    input->stop();
    return 0;
}

} // namespace mappingtool
