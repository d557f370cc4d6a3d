// mappingtool clock: the MIDI clock output on a loopback port, fed by a
// beat clock that the null audio device runs in real time (one phase and
// tempo per block, as the engine's global clock hands them over), started
// at once; prints each message that comes back on the port as one JSON
// line, {"hex": …, "ms": …} (ms after the start request).
#include "assignments/deviceadapter.h"
#include "assignments/midisyncoutput.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvonullaudiodevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cmath>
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

// The master's beat at a steady tempo (a second one from a given time on),
// advanced once per block on the audio thread.
class BeatClock : public ulvoDeviceCallback
{
public:
    BeatClock(ulvoAssignments::Midi::MidiSyncOutput* sync, double tempo, double rate, double frames)
        : m_sync(sync)
        , m_tempo(tempo)
        , m_blockSeconds(frames / rate)
    {
    }
    void changeTempo(double tempo) { m_tempo.store(tempo, std::memory_order_relaxed); }
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override
    {
        const double tempo = m_tempo.load(std::memory_order_relaxed);
        m_sync->setPhaseAndTempo(m_beat, tempo);
        m_beat += tempo / 60.0 * m_blockSeconds;
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    ulvoAssignments::Midi::MidiSyncOutput* const m_sync;
    std::atomic<double> m_tempo;
    const double m_blockSeconds;
    double m_beat = 0.0;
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
    return dynamic_cast<T*>(map->getProperty(path)->translator().get());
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

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Host/AudioDeviceSampleRates",
        StringListTranslator::createInitialState(0, 0, QStringList { QString::number(rate) }, 0, false), true);
    map->registerProperty("/Host/AudioDeviceBufferSizes",
        StringListTranslator::createInitialState(0, 0, QStringList { QString::number(frames) }, 0, false), true);
    map->registerProperty(
        "/Client/Preferences/MBCOutputCompensation", IntegerTranslator::createInitialState(0, -300, 300), true);
    map->registerProperty("/Engine/Master/MasterTempoLock",
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);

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

    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    const ulvo::refptr<RefcountedStateNode> root(new RefcountedStateNode(client.get(), "Assignments", map.get(), true));
    const ulvo::refptr<ulvoAssignments::Midi::MidiSyncOutput> sync(
        new ulvoAssignments::Midi::MidiSyncOutput(root.get(), map.get()));
    sync->setMidiDeviceAdapters({ { device, {} } });
    translatorAt<StringListTranslator>(map.get(), "/Client/Assignments/MidiSync/State")->setCurrentIdx(1);
    translatorAt<StringListTranslator>(map.get(), "/Client/Assignments/MidiSync/Devices")->setCurrentIdx(1);

    BeatClock beat(sync.get(), tempo, rate, frames);
    const ulvo::refptr<ulvoNullAudioDevice> audio(new ulvoNullAudioDevice());
    if (!audio->setSampleRate(rate) || !audio->setBufferSize(frames)) {
        err << "clock: the null device offers no " << rate << " Hz / " << frames << " frames\n";
        return 2;
    }
    audio->setCallback(&beat);
    if (!audio->start()) {
        err << "clock: the null device does not start\n";
        return 1;
    }

    const double begin = ulvoMidi::nowSeconds();
    translatorAt<TwoStateTranslator>(map.get(), "/Client/Assignments/MidiSync/Start")->toggle(true);
    bool changed = false;
    bool stopped = false;
    const auto print = [&] {
        for (const Listener::Message& message : listener.take()) {
            QJsonObject line;
            line.insert(QStringLiteral("hex"), QString::fromLatin1(message.bytes.toHex()));
            line.insert(QStringLiteral("ms"), std::round((message.seconds - begin) * 1e6) / 1e3);
            out << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        }
        out.flush();
    };
    for (double elapsed = 0.0; elapsed < seconds; elapsed = ulvoMidi::nowSeconds() - begin) {
        if (!changed && changeAt >= 0.0 && secondTempo > 0.0 && elapsed >= changeAt) {
            beat.changeTempo(secondTempo);
            changed = true;
        }
        if (!stopped && stopAt >= 0.0 && elapsed >= stopAt) {
            translatorAt<TwoStateTranslator>(map.get(), "/Client/Assignments/MidiSync/Start")->toggle(true);
            stopped = true;
        }
        sync->idle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        print();
        QThread::msleep(2);
    }
    audio->stop();
    sync->cleanForDestruction(true);
    root->cleanForDestruction(true);
    client->cleanForDestruction(true);
    QThread::msleep(20);
    print();
    input->stop();
    return 0;
}

} // namespace mappingtool
