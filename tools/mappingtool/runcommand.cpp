#include "runcommand.h"

#include "assignments/AssignmentModels.h"
#include "assignments/controller.h"
#include "assignments/deviceadapter.h"
#include "assignments/midithread.h"
#include "assignments/scriptroot.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvomidimessage.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/quitreasons.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace mappingtool
{
namespace
{

std::mutex& printMutex()
{
    static std::mutex mutex;
    return mutex;
}

void printEvent(const QJsonObject& event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const std::lock_guard<std::mutex> lock(printMutex());
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QtMessageHandler s_previousHandler = nullptr;

// The documents' console output (category "qml", on the MIDI thread) as
// events; everything else goes to standard error as usual.
void consoleHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && (qstrcmp(context.category, "qml") == 0 || qstrcmp(context.category, "js") == 0)) {
        printEvent({ { "event", "console" }, { "text", text } });
        return;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

QStringList values(const QStringList& args, const QString& option)
{
    QStringList found;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option)
            found.append(args[i + 1]);
    return found;
}

QString hexOf(const std::uint8_t* bytes, std::size_t count)
{
    return QString::fromStdString(ulvoMidiMessage(bytes, static_cast<std::uint32_t>(count), 0.0).toString());
}

// What leaves the device's output: every delivery of the loopback that is
// not one of the messages the tool put into the input.
class OutputWatch : public ulvoMidi::MidiLoopback::Listener
{
public:
    void expectInput(const QString& hex)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_injected.push_back(hex);
    }
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double) noexcept override
    {
        const QString hex = hexOf(bytes, count);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_injected.empty() && m_injected.front() == hex) {
                m_injected.pop_front();
                return;
            }
        }
        printEvent({ { "event", "out" }, { "hex", hex } });
    }

private:
    std::mutex m_mutex;
    std::deque<QString> m_injected;
};

// Reports the watched properties whose text changed since the last look.
class ChangeWatch
{
public:
    ChangeWatch(StateMap* map, QStringList prefixes)
        : m_map(map)
        , m_prefixes(std::move(prefixes))
    {
        look(false);
    }
    void look(bool report)
    {
        // A snapshot: a script on the device's thread makes properties while
        // this looks.
        const std::vector<ulvo::refptr<Property>> properties = m_map->propertiesInPathOrder();
        for (const QString& prefix : m_prefixes) {
            const std::string key = prefix.toStdString();
            for (const ulvo::refptr<Property>& property : properties) {
                if (!property || property->path().compare(0, key.size(), key) != 0 || !property->translator())
                    continue;
                const std::string& path = property->path();
                const QString text = property->translator()->string();
                // A fader's exact normalised value beside its shown text.
                auto* fader = dynamic_cast<NormalizedFloatTranslator*>(property->translator().get());
                const QString seenText
                    = fader ? text + QLatin1Char('|') + QString::number(fader->value(), 'g', 9) : text;
                const auto seen = m_seen.find(path);
                if (seen != m_seen.end() && seen->second == seenText)
                    continue;
                m_seen[path] = seenText;
                if (!report)
                    continue;
                QJsonObject event { { "event", "change" }, { "path", QString::fromStdString(path) },
                    { "value", text } };
                if (fader)
                    event.insert(QStringLiteral("normalized"), static_cast<double>(fader->value()));
                printEvent(event);
            }
        }
    }

private:
    StateMap* m_map;
    const QStringList m_prefixes;
    std::map<std::string, QString> m_seen;
};

// Prints every report written to a platter property, on the thread that
// writes it (the device's input thread).
class PlatterWatch : public Property::Observer, public ulvo::refcounted
{
public:
    void stateChanged(Property* property) override
    {
        auto* platter = dynamic_cast<PlatterMidiTranslator*>(property->translator().get());
        if (!platter)
            return;
        printEvent({ { "event", "platter" }, { "value", platter->diff() }, { "timeStampMs", platter->timeStampMs() },
            { "motorMs", platter->motorTimeStampDiffMs() } });
    }
};

// Test properties made before the device starts: "PATH=float|string|twostate|ring".
bool createTestProperty(StateMap& map, const QString& spec)
{
    const int equals = static_cast<int>(spec.indexOf(QLatin1Char('=')));
    const QString path = spec.left(equals);
    const QString type = spec.mid(equals + 1);
    if (equals <= 0 || !path.startsWith(QLatin1Char('/')))
        return false;
    State initial;
    if (type == QLatin1String("float"))
        initial = NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "", 0);
    else if (type == QLatin1String("string"))
        initial = StringTranslator::createInitialState("", true);
    else if (type == QLatin1String("twostate"))
        initial = TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
    else if (type == QLatin1String("ring"))
        initial = LockFreeRingBufferTranslator::createInitialState(48 * 1024);
    else
        return false;
    return map.registerProperty(path.toStdString(), initial, true) != nullptr;
}

// A script's quit, once it reached the main thread: the reason is written.
bool quitRequested()
{
    return QuitReasonWriter::currentReason() != QuitReasons::None;
}

void pumpFor(int milliseconds, ChangeWatch& watch)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watch.look(true);
    } while (timer.elapsed() < milliseconds && !quitRequested());
}

// Counts the events the main thread delivers (an event filter of the
// application sees every event of the main thread's objects).
class MainThreadEvents : public QObject
{
public:
    MainThreadEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~MainThreadEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::uint64_t count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++m_count;
        return false;
    }

private:
    std::uint64_t m_count = 0;
};

// Until the MIDI thread and the main thread have taken up what each posted
// to the other (a learner's report, the control's answer to it, and that
// answer's report): a pass of the main thread that delivers nothing right
// after the MIDI thread emptied its queue. False when the MIDI thread does
// not answer, or the two are still busy after ten seconds.
bool settle(ulvoAssignments::Midi::Thread& thread, const MainThreadEvents& events, ChangeWatch& watch)
{
    QElapsedTimer timer;
    timer.start();
    do {
        if (!thread.waitForQueued())
            return false;
        const std::uint64_t before = events.count();
        pumpFor(0, watch);
        if (events.count() == before)
            return true;
    } while (timer.elapsed() < 10000 && !quitRequested());
    return quitRequested();
}

// One "--set PATH=VALUE" (PATH relative to the device's node unless it
// begins with "/"); false when there is no such property or it takes no text.
bool applySet(StateMap* map, const std::string& nodePath, const QString& set)
{
    const int equals = static_cast<int>(set.indexOf(QLatin1Char('=')));
    const std::string path = set.left(equals).startsWith(QLatin1Char('/'))
        ? set.left(equals).toStdString()
        : nodePath + "/" + set.left(equals).toStdString();
    const ulvo::refptr<Property> property = map->findProperty(path);
    if (equals <= 0 || !property || !property->translator()) {
        std::fprintf(stderr, "run: no property at %s\n", path.c_str());
        return false;
    }
    const QString value = set.mid(equals + 1);
    if (auto* text = dynamic_cast<StringTranslator*>(property->translator().get()))
        text->setString(value);
    else if (auto* list = dynamic_cast<StringListTranslator*>(property->translator().get()))
        list->setString(value);
    else if (auto* toggle = dynamic_cast<TwoStateTranslator*>(property->translator().get()))
        toggle->toggle(value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0);
    else {
        std::fprintf(stderr, "run: %s takes no text\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int run(const QStringList& args)
{
    const QString name = values(args, QStringLiteral("--device")).value(0);
    const QString presets = values(args, QStringLiteral("--preset-dir")).value(0);
    if (name.isEmpty() || presets.isEmpty()) {
        std::fputs("run: --device NAME and --preset-dir DIR are needed\n", stderr);
        return 2;
    }
    const QString user = values(args, QStringLiteral("--user-dir")).value(0);
    const int settleMs = values(args, QStringLiteral("--settle")).value(0, QStringLiteral("500")).toInt();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nqml.debug=true\njs.debug=true"));
    s_previousHandler = qInstallMessageHandler(&consoleHandler);
    ulvoAssignments::initialize();

    QTemporaryDir scratch;
    QFile known(QDir(scratch.path()).filePath(QStringLiteral("KnownDevices.xml")));
    if (!known.open(QIODevice::WriteOnly) || known.write("<KnownDevices></KnownDevices>") < 0)
        return 1;
    known.close();
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    QuitReasonWriter::resetReason();
    QuitReasonWriter::setWriteEnabled(true);
    for (const QString& spec : values(args, QStringLiteral("--property")))
        if (!createTestProperty(*map, spec)) {
            std::fprintf(stderr, "run: --property %s: PATH=float|string|twostate|ring\n", qPrintable(spec));
            return 2;
        }
    ulvo::refptr<PlatterWatch> platterWatch(new PlatterWatch);
    std::vector<ulvo::refptr<Property>> platters;
    for (const QString& path : values(args, QStringLiteral("--platter"))) {
        platters.push_back(
            map->registerProperty(path.toStdString(), PlatterMidiTranslator::createInitialState(), true));
        platters.back()->addObserver(platterWatch.get());
    }
    ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    ulvoDeviceIdentifier identifier(manager.get(), known.fileName().toStdString());
    ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::refptr<ulvoAssignments::Controller> controller(new ulvoAssignments::Controller(&identifier, { presets }, user,
        client.get(), "Assignments", map.get(), true, AssignmentsPreferences(map.get())));
    ChangeWatch changes(map.get(), values(args, QStringLiteral("--watch")));
    const MainThreadEvents mainEvents;
    std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create(name.toStdString());
    OutputWatch output;
    loopback->connect(&output);

    ulvoAssignments::Midi::DeviceAdapter* adapter = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!(adapter = controller->adapter(name.toStdString())) && waited.elapsed() < 10000)
        pumpFor(10, changes);
    // Loaded: what the documents' completion asked of the main thread (the
    // watched properties' first states among it) has come back.
    if (!adapter || !adapter->thread() || !settle(*adapter->thread(), mainEvents, changes)) {
        std::fputs("run: the device's adapter did not start\n", stderr);
        loopback->disconnect(&output);
        return 1;
    }
    printEvent({ { "event", "loaded" }, { "device", adapter->thread()->deviceUrl().toString() },
        { "assignments", adapter->thread()->assignmentsUrl().toString() } });

    const std::string nodePath = adapter->absolutePropertyPath("");
    // Sets and input in the order given, one at a time, as a person at the
    // unit makes them: each is taken up, with what it causes on either
    // thread, before the next.
    int injected = 0;
    // Set on a bad set or input, or input that never reached the MIDI thread:
    // the run then ends with 1 (unless a script chose its exit code).
    bool failed = false;
    const auto waitForInput = [&] {
        QElapsedTimer timer;
        timer.start();
        while (adapter->numberOfReceivedMessages() < injected && timer.elapsed() < 10000)
            pumpFor(1, changes);
        if (adapter->numberOfReceivedMessages() < injected) {
            std::fputs("run: the input did not reach the MIDI thread\n", stderr);
            failed = true;
        }
        if (!settle(*adapter->thread(), mainEvents, changes)) {
            std::fputs("run: the MIDI thread did not take what was queued\n", stderr);
            failed = true;
        }
    };
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--set")) {
            failed = !applySet(map.get(), nodePath, args[++i]) || failed;
            if (!settle(*adapter->thread(), mainEvents, changes)) {
                std::fputs("run: the MIDI thread did not take what the set queued\n", stderr);
                failed = true;
            }
        } else if (args[i] == QLatin1String("--in")) {
            const QString hex = args[++i];
            const ulvoMidiMessage message = ulvoMidiMessage::messageFromString(hex.toStdString());
            if (message.isEmpty()) {
                std::fprintf(stderr, "run: %s is no MIDI message\n", qPrintable(hex));
                failed = true;
                continue;
            }
            output.expectInput(QString::fromStdString(message.toString()));
            (void)loopback->inject(message.vData());
            ++injected;
            waitForInput();
        }
    }
    pumpFor(settleMs, changes);
    int code = failed ? 1 : 0;
    if (quitRequested()) {
        code = ulvoAssignments::Midi::ScriptRoot::processExitCode();
        printEvent({ { "event", "quit" }, { "reason", QuitReasons::text(QuitReasonWriter::currentReason()) },
            { "code", code } });
    }
    controller->prepareExit();
    controller->cleanForDestruction(true);
    controller = {};
    pumpFor(0, changes);
    loopback->disconnect(&output);
    client->cleanForDestruction(true);
    for (const ulvo::refptr<Property>& platter : platters)
        platter->removeObserver(platterWatch.get());
    qInstallMessageHandler(s_previousHandler);
    return code;
}

} // namespace mappingtool
