#include "rendercommand.h"

#include "engine/deck/deckservices.h"
#include "engine/transport/playcuecontrol.h"

#include "autoplaylibrary.h"
#include "decklibrary.h"
#include "headlessengine.h"
#include "performanceevents.h"
#include "performancescript.h"
#include "peerstate.h"
#include "performancerig.h"

#include "propertytext.h"
#include "renderscript.h"
#include "scriptthreads.h"
#include "trackdeckrig.h"
#include "trackdeckscript.h"
#include "wavfiles.h"
#include "zonelibrary.h"

#include "ConfigurationFile.h"
#include "drumsets.h"
#include "gui/SchemeFile.h"
#include "gui/VantorScheme.h"
#include "VantorResources.h"

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/instantdoublecontrol.h"
#include "engine/deck/instantdoubling.h"
#include "engine/deck/scratch/motorizedplatterscratchcontrol.h"
#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/deck/trackdeckdriver.h"
#include "engine/mixer/fxbankswitcher.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/recordercontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/source/memorysampleprovider.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/dsp.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"

#include "devices/ulvonullaudiodevice.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/realtimescope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace enginetool
{

namespace
{

constexpr int kMaxDecks = static_cast<int>(Mixer::kMaxChannels);

// The folder with its links resolved where it exists, else as written.
QString resolvedFolder(const QString& folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// Whether one folder is the other or lies inside it: a track folder that
// does is not read, since the database folder is emptied first.
bool foldersOverlap(const QString& a, const QString& b)
{
    const QString first = resolvedFolder(a);
    const QString second = resolvedFolder(b);
    const auto inside = [](const QString& inner, const QString& outer) {
        return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
    };
    return inside(first, second) || inside(second, first);
}
// The colour scheme the program ships with.
constexpr const char* kDefaultSchemeResource = ":/Default.scheme";
// How long a block waits for the stretch primer at most: a priming takes
// milliseconds, a loaded machine may stretch that many times.
constexpr int kStretchPrimingWaitMs = 30000;

struct Options {
    QString userData;
    QString config = QStringLiteral("desktop");
    int decks = 0;
    double gridBpm = 0.0; // --grid: the tempo of every loaded file's grid
    int rate = 0;
    int block = 0;
    double seconds = 0.0;
    std::map<unsigned int, QString> inputs; // deck channel index -> file
    struct DeckFile {
        QString path;
        double bpm = 120.0;
        double offset = 0.0; // seconds from the file's start to the first downbeat
    };
    std::map<unsigned int, DeckFile> deckFiles; // deck channel index -> track deck track
    std::map<unsigned int, DeckFile> testDeckFiles; // deck channel index -> driven track deck track
    QString script;
    // --library: a folder whose audio files the zone output plays as a list.
    QString library;
    // --autoplay-library: a folder whose tracks auto play walks as the browser's list.
    QString autoPlayLibrary;
    // --deck-library: the library the engine's decks load their tracks from.
    QString deckLibrary;
    std::vector<std::pair<std::string, QString>> sets;
    // The colours of --scheme (else of the built-in default scheme), read as
    // the program reads a scheme file.
    std::vector<SchemeFile::Entry> scheme;
    bool schemeGiven = false;
    // Configuration switches the engine reads when it is built ("Recorder" -> "True").
    std::vector<std::pair<std::string, QString>> configuration;
    std::vector<std::string> gets;
    // --save-drum-set DECK=NAME: deck channel index -> set name, saved after the render.
    std::vector<std::pair<int, QString>> drumSets;
    // --peer-state: a networked host's mirrored deck state.
    std::optional<PeerState> peerState;
    bool restart = false;
    // --no-dc-filter: the track decks (--deck, --test-deck) leave their 10 Hz
    // DC filter out, so a stereo file's frames leave each deck as decoded.
    bool dcFilter = true;
    bool spreadStretchSteps = true;
    QString out;
    bool json = false;
    // The answer to the recorder's save prompt: a path (relative ones inside
    // --out), or empty for "cancel"; none: a recording stays where it was made.
    std::optional<QString> saveAnswer;
};

// The mixer switches --all-mixer turns on.
constexpr const char* kAllMixerSwitches[] = { "CrossFader", "CueChannel", "ChannelVolumeControl", "Meter", "Limiter",
    "Trim", "Equalizer", "DualFilter", "DJFx", "FxBanks", "Riser", "Metronome", "Recorder", "ZoneOut" };

// Answers the recorder's save prompt as --save-answer says.
class AnswerPrompt : public RecorderSavePrompt
{
public:
    explicit AnswerPrompt(QString answer)
        : m_answer(std::move(answer))
    {
    }
    QString askSavePath(const QString&, const QString&, const QString&) override { return m_answer; }

private:
    const QString m_answer;
};

// The decks' stretch steps per block, as the pacer counted them.
QJsonObject stretchStepsJson(const StretchPacer& pacer)
{
    QJsonArray blocks;
    for (std::size_t n = 0; n <= StretchPacer::kMostCounted; ++n)
        blocks.append(static_cast<double>(pacer.blocksWithSteps(n)));
    return QJsonObject { { "spreading", pacer.spreading() }, { "blocksWith", blocks },
        { "most", static_cast<double>(pacer.mostStepsInABlock()) },
        { "waited", static_cast<double>(pacer.waitedSteps()) },
        { "forced", static_cast<double>(pacer.forcedSteps()) } };
}

std::optional<Options> parse(const QStringList& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const QString value = hasValue ? args[i + 1] : QString();
        bool ok = true;
        auto take = [&] { ++i; };
        if (a == "--user-data" && hasValue) {
            o.userData = value;
            take();
        } else if (a == "--config" && hasValue) {
            o.config = value;
            ok = !value.isEmpty();
            take();
        } else if (a == "--decks" && hasValue) {
            o.decks = value.toInt(&ok);
            take();
        } else if (a == "--rate" && hasValue) {
            o.rate = value.toInt(&ok);
            take();
        } else if (a == "--block" && hasValue) {
            o.block = value.toInt(&ok);
            take();
        } else if (a == "--seconds" && hasValue) {
            o.seconds = value.toDouble(&ok);
            take();
        } else if (a == "--input" && hasValue) {
            const int eq = static_cast<int>(value.indexOf('='));
            const int k = eq > 0 ? value.left(eq).toInt(&ok) : 0;
            ok = ok && k >= 1 && k <= kMaxDecks && eq + 1 < value.size()
                && !o.inputs.count(static_cast<unsigned int>(k - 1));
            if (ok)
                o.inputs[static_cast<unsigned int>(k - 1)] = value.mid(eq + 1);
            take();
        } else if ((a == "--deck" || a == "--test-deck") && hasValue) {
            // K=FILE[,BPM[,OFFSET]]: trailing numbers are the tempo and offset.
            const int eq = static_cast<int>(value.indexOf('='));
            const int k = eq > 0 ? value.left(eq).toInt(&ok) : 0;
            QStringList parts = value.mid(eq + 1).split(',');
            std::vector<double> numbers;
            while (parts.size() > 1 && numbers.size() < 2) {
                bool isNumber = false;
                const double n = parts.last().toDouble(&isNumber);
                if (!isNumber)
                    break;
                numbers.insert(numbers.begin(), n);
                parts.removeLast();
            }
            Options::DeckFile deck;
            deck.path = parts.join(',');
            if (!numbers.empty())
                deck.bpm = numbers[0];
            if (numbers.size() > 1)
                deck.offset = numbers[1];
            ok = ok && k >= 1 && k <= kMaxDecks && !deck.path.isEmpty() && std::isfinite(deck.bpm) && deck.bpm > 0.0
                && deck.bpm <= 1000.0 && std::isfinite(deck.offset) && std::fabs(deck.offset) <= kMaxRenderSeconds
                && !o.deckFiles.count(static_cast<unsigned int>(k - 1))
                && !o.testDeckFiles.count(static_cast<unsigned int>(k - 1));
            if (ok)
                (a == "--deck" ? o.deckFiles : o.testDeckFiles)[static_cast<unsigned int>(k - 1)] = deck;
            take();
        } else if (a == "--script" && hasValue) {
            o.script = value;
            take();
        } else if (a == "--library" && hasValue) {
            o.library = value;
            ok = QDir(value).exists();
            take();
        } else if (a == "--autoplay-library" && hasValue) {
            o.autoPlayLibrary = value;
            ok = QDir(value).exists();
            take();
        } else if (a == "--deck-library" && hasValue) {
            o.deckLibrary = value;
            ok = QDir(value).exists();
            take();
        } else if (a == "--scheme" && hasValue) {
            ok = SchemeFile::read(value, o.scheme) == SchemeFile::ReadResult::Read;
            o.schemeGiven = true;
            take();
        } else if (a == "--set" && hasValue) {
            const int eq = static_cast<int>(value.indexOf('='));
            ok = eq > 1 && value.startsWith('/');
            if (ok)
                o.sets.emplace_back(value.left(eq).toStdString(), value.mid(eq + 1));
            take();
        } else if ((a == "--configure" || a == "--set-config") && hasValue) {
            const int eq = static_cast<int>(value.indexOf('='));
            const QString key = value.left(eq);
            ok = eq > 0 && !key.contains('/') && !key.contains(' ') && key != QLatin1String("NumberOfDecks")
                && key != QLatin1String("Name");
            if (ok)
                o.configuration.emplace_back(("/Configuration/" + key).toStdString(), value.mid(eq + 1));
            take();
        } else if (a == "--peer-state" && hasValue) {
            QFile file(value);
            QString why;
            ok = file.open(QIODevice::ReadOnly);
            if (ok)
                o.peerState = parsePeerState(file.read(kMaxPeerStateBytes + 1), &why);
            ok = ok && o.peerState.has_value();
            if (!ok)
                complain(
                    "render: --peer-state " + value + ": " + (why.isEmpty() ? QStringLiteral("cannot be read") : why));
            take();
        } else if (a == "--get" && hasValue) {
            ok = value.startsWith('/');
            o.gets.push_back(value.toStdString());
            take();
        } else if (a == "--save-drum-set" && hasValue) {
            const int eq = static_cast<int>(value.indexOf('='));
            bool number = false;
            const int deck = value.left(eq).toInt(&number);
            ok = eq > 0 && number && deck >= 1 && deck <= kMaxDecks && eq + 1 < value.size();
            if (ok)
                o.drumSets.emplace_back(deck - 1, value.mid(eq + 1));
            take();
        } else if (a == "--out" && hasValue) {
            o.out = value;
            take();
        } else if (a == "--all-mixer") {
            for (const char* key : kAllMixerSwitches)
                o.configuration.emplace_back(std::string("/Configuration/") + key, QStringLiteral("True"));
        } else if (a == "--save-answer" && hasValue) {
            ok = !value.isEmpty();
            o.saveAnswer = value == QLatin1String("cancel") ? QString() : value;
            take();
        } else if (a == "--grid" && hasValue) {
            o.gridBpm = value.toDouble(&ok);
            ok = ok && std::isfinite(o.gridBpm) && o.gridBpm > 0.0 && o.gridBpm <= 1000.0;
            take();
        } else if (a == "--restart") {
            o.restart = true;
        } else if (a == "--no-dc-filter") {
            o.dcFilter = false;
        } else if (a == "--no-stretch-spread") {
            o.spreadStretchSteps = false;
        } else if (a == "--json") {
            o.json = true;
        } else {
            ok = false;
        }
        if (!ok) {
            complain("render: bad argument: " + a + (hasValue ? " " + value : QString()));
            return std::nullopt;
        }
    }
    if (!o.deckLibrary.isEmpty() && o.gridBpm > 0.0) {
        complain("render: --grid and --deck-library exclude each other (a library track has its own grid)");
        return std::nullopt;
    }
    if (!nullDeviceOffersRate(o.rate)) {
        complain("render: the rate must be one the null device offers (44100, 48000 or 96000)");
        return std::nullopt;
    }
    if (o.userData.isEmpty() || !QDir(o.userData).exists() || o.decks < 1 || o.decks > kMaxDecks || o.block < 32
        || o.block > 8192 || !(o.seconds > 0.0) || o.seconds > kMaxRenderSeconds || o.out.isEmpty()) {
        complain("render: --user-data (an existing folder), --decks 1..4, --block 32..8192, --seconds (at most 60) "
                 "and --out are needed");
        return std::nullopt;
    }
    for (const auto& input : o.inputs) {
        if (static_cast<int>(input.first) >= o.decks) {
            complain(QStringLiteral("render: --input names channel %1 beyond the decks").arg(input.first + 1));
            return std::nullopt;
        }
        if (o.deckFiles.count(input.first) || o.testDeckFiles.count(input.first)) {
            complain(QStringLiteral("render: channel %1 has both --input and a deck").arg(input.first + 1));
            return std::nullopt;
        }
    }
    for (const auto* files : { &o.deckFiles, &o.testDeckFiles }) {
        for (const auto& deck : *files) {
            if (static_cast<int>(deck.first) >= o.decks) {
                complain(QStringLiteral("render: --deck names deck %1 beyond the decks").arg(deck.first + 1));
                return std::nullopt;
            }
        }
    }
    if (!o.schemeGiven) {
        // A headless run shows the colours the program starts with.
        initVantorResources();
        if (SchemeFile::read(QString::fromLatin1(kDefaultSchemeResource), o.scheme) != SchemeFile::ReadResult::Read) {
            complain(QStringLiteral("render: cannot read the built-in scheme %1").arg(kDefaultSchemeResource));
            return std::nullopt;
        }
    }
    return o;
}

// Counts, on the audio side of one deck's events, the test events applied.
class DeckEventRecorder
{
public:
    void onJump(JumpEvents::Jump*) { note(); }
    void onJumpByBeats(JumpEvents::JumpByBeats*) { note(); }
    // Audio thread, after each block: the events applied in it.
    int takeBlockCount() noexcept { return m_block.exchange(0, std::memory_order_relaxed); }

private:
    void note() noexcept { m_block.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> m_block { 0 };
};

// One block's line of trace.json.
struct TraceEntry {
    double engineTime = 0.0;
    std::array<int, kMaxDecks> events {};
    // The callback's thread CPU time (0 for the first block) and the decks'
    // stretch steps in it.
    double cpuMs = 0.0;
    std::uint32_t stretchSteps = 0;
};

EngineSettings engineSettings(const Options& o, DeckLibrary* library)
{
    EngineSettings s;
    s.userData = o.userData;
    s.config = o.config;
    s.decks = o.decks;
    s.rate = o.rate;
    s.block = o.block;
    s.configuration = o.configuration;
    // The scheme's colours (the hot cues take the pad palette's) before the engine.
    s.prepareState = [scheme = o.scheme](StateMap* map) {
        for (const SchemeFile::Entry& entry : scheme) {
            if (!VantorScheme::setSchemeColour(map, entry.key, entry.value))
                complain(QStringLiteral("render: the scheme's entry %1 = %2 is refused").arg(entry.key, entry.value));
        }
    };
    s.gridBpm = o.gridBpm;
    if (library)
        s.trackData = [library](const PreferencesControl& preferences) {
            return library->trackData({ preferences.tempoMinLimit(), preferences.tempoMaxLimit() });
        };
    return s;
}

// The engine over the user data folder, as the client builds it, with a
// recorder on every deck's audio side.
class RecordedEngine : public HeadlessEngine
{
public:
    RecordedEngine(const Options& o, DeckLibrary* library)
        : HeadlessEngine(engineSettings(o, library))
    {
        for (int d = 0; d < o.decks; ++d) {
            const ulvo::refptr<DeckControl> deck = engine->deckControl(d);
            if (!deck)
                continue;
            DeckEventRecorder* recorder = &recorders[static_cast<size_t>(d)];
            deck->eventManager().subscribe(recorder, &DeckEventRecorder::onJump, EventManager::Side::Audio);
            deck->eventManager().subscribe(recorder, &DeckEventRecorder::onJumpByBeats, EventManager::Side::Audio);
            if (const ulvo::refptr<ScratchControl> scratch = deck->scratchControl())
                if (MotorizedPlatterScratchControl* platter = scratch->motorizedPlatter())
                    platters.push_back(platter);
        }
    }
    // Audio thread, before each part of a block: the platters place their
    // messages on the render's clock (ms), as the script stamps them.
    void setPlatterClocks(double nowMs) const noexcept
    {
        for (MotorizedPlatterScratchControl* platter : platters)
            platter->setClockOverrideMs(nowMs);
    }
    ~RecordedEngine()
    {
        for (int d = 0; d < kMaxDecks; ++d) {
            if (const ulvo::refptr<DeckControl> deck = engine->deckControl(d)) {
                DeckEventRecorder* recorder = &recorders[static_cast<size_t>(d)];
                deck->eventManager().unsubscribe(recorder, &DeckEventRecorder::onJump, EventManager::Side::Audio);
                deck->eventManager().unsubscribe(
                    recorder, &DeckEventRecorder::onJumpByBeats, EventManager::Side::Audio);
            }
        }
    }
    RecordedEngine(const RecordedEngine&) = delete;
    RecordedEngine& operator=(const RecordedEngine&) = delete;

    EventManager::Counts eventCounts(int decks) const
    {
        EventManager::Counts sum;
        for (int d = 0; d < decks; ++d) {
            if (const ulvo::refptr<DeckControl> deck = engine->deckControl(d)) {
                const EventManager::Counts c = deck->eventManager().counts();
                sum.queued += c.queued;
                sum.deliveredToIdle += c.deliveredToIdle;
                sum.live += c.live;
                sum.dropped += c.dropped;
            }
        }
        return sum;
    }

    std::array<DeckEventRecorder, kMaxDecks> recorders;
    // The decks' motorised platters (with "/Configuration/MotorizedPlatters" only).
    std::vector<MotorizedPlatterScratchControl*> platters;
};

// The calling thread's own CPU time in seconds: unlike the wall clock it
// does not count the time the thread was preempted on a busy machine.
double threadCpuSeconds() noexcept
{
    timespec t {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How often the calling thread gave up the processor of its own accord
// (sleeping, blocking on I/O, a futex or a condition variable), and how
// many page faults it took; being preempted is an involuntary switch and is
// not counted.
struct ThreadWaits {
    long voluntarySwitches = 0;
    long pageFaults = 0;
};

ThreadWaits threadWaits() noexcept
{
    rusage u {};
    if (getrusage(RUSAGE_THREAD, &u) != 0)
        return {};
    return { u.ru_nvcsw, u.ru_minflt + u.ru_majflt };
}

// The client's part of a device block: the engine's block at the frames'
// time, then the block's trace line.
class RenderCallback : public ulvoDeviceCallback
{
public:
    RenderCallback(RecordedEngine& host, int decks, int rate, std::size_t blocks, const RenderTrackDecks& trackDecks)
        : m_host(host)
        , m_pacer(host.timer->stretchPacer())
        , m_decks(decks)
        , m_rate(rate)
        , m_trackDecks(trackDecks)
    {
        m_trace.resize(blocks);
        // Sized here: the callback only writes into it.
        m_cpuMs.assign(blocks, 0.0);
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        const auto started = std::chrono::steady_clock::now();
        const double startedCpu = threadCpuSeconds();
        const ThreadWaits startedWaits = threadWaits();
        TraceEntry entry;
        entry.engineTime = m_host.timer->engineTime();
        // Offline, the host time is the frames rendered; the platters' clock
        // follows it.
        if (!m_host.renderBlock(buffers, outputs, frames, m_trackDecks, [this](int done) {
                const double rendered = static_cast<double>(m_frames + static_cast<std::uint64_t>(done));
                m_host.setPlatterClocks(rendered * 1000.0 / m_rate);
                return static_cast<std::int64_t>(rendered * 1e9 / m_rate);
            }))
            return;
        m_frames += static_cast<std::uint64_t>(frames);
        for (int d = 0; d < m_decks; ++d)
            entry.events[static_cast<size_t>(d)] = m_host.recorders[static_cast<size_t>(d)].takeBlockCount();
        entry.stretchSteps = m_pacer->stepsInBlock();
        if (m_block < m_trace.size())
            m_trace[m_block] = entry;
        // The first block warms up (first touches, lazy set-ups) and is left out, as in the realtime counts.
        if (m_block > 0) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (seconds > m_maxSeconds) {
                m_maxSeconds = seconds;
                m_maxBlock = m_block;
            }
            // What the block's own work cost: a preempted block's wall time
            // says how busy the machine was, not how heavy the block is.
            const double cpu = threadCpuSeconds() - startedCpu;
            m_maxCpuSeconds = std::max(m_maxCpuSeconds, cpu);
            if (m_block < m_cpuMs.size())
                m_cpuMs[m_block] = cpu * 1000.0;
            if (m_block < m_trace.size())
                m_trace[m_block].cpuMs = cpu * 1000.0;
            if (cpu > 0.5 * static_cast<double>(frames) / m_rate)
                ++m_overHalfPeriod;
            // CPU time misses a block that waited: one that gave up the
            // processor is counted on its own, unless a page fault may have
            // slept for it (the kernel's memory, not the block's own wait).
            const ThreadWaits waits = threadWaits();
            if (waits.voluntarySwitches != startedWaits.voluntarySwitches
                && waits.pageFaults == startedWaits.pageFaults)
                ++m_waited;
        }
        ++m_block;
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    const std::vector<TraceEntry>& trace() const { return m_trace; }
    std::size_t blocks() const { return m_block; }
    // Read once the device has stopped.
    double maxSeconds() const { return m_maxSeconds; }
    double maxCpuSeconds() const { return m_maxCpuSeconds; }
    std::size_t overHalfPeriod() const { return m_overHalfPeriod; }
    std::size_t waited() const { return m_waited; }
    std::size_t maxBlock() const { return m_maxBlock; }
    // The CPU time of the blocks after the first (milliseconds): mean, the
    // 99.9th percentile (the value 0.1 % of the blocks exceed) and the worst.
    struct CpuSummary {
        double meanMs = 0.0;
        double p999Ms = 0.0;
        double worstMs = 0.0;
        std::size_t worstBlock = 0;
    };
    CpuSummary cpuSummary() const
    {
        const std::size_t n = std::min(m_block, m_cpuMs.size());
        if (n < 2)
            return {};
        std::vector<double> sorted(m_cpuMs.begin() + 1, m_cpuMs.begin() + static_cast<std::ptrdiff_t>(n));
        std::sort(sorted.begin(), sorted.end());
        CpuSummary s;
        for (const double ms : sorted)
            s.meanMs += ms;
        s.meanMs /= static_cast<double>(sorted.size());
        const auto rank = static_cast<std::size_t>(std::ceil(0.999 * static_cast<double>(sorted.size())));
        s.p999Ms = sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
        s.worstMs = sorted.back();
        s.worstBlock = static_cast<std::size_t>(
            std::max_element(m_cpuMs.begin() + 1, m_cpuMs.begin() + static_cast<std::ptrdiff_t>(n)) - m_cpuMs.begin());
        return s;
    }

private:
    RecordedEngine& m_host;
    const std::shared_ptr<StretchPacer> m_pacer;
    const int m_decks;
    const int m_rate;
    const RenderTrackDecks& m_trackDecks;
    std::vector<TraceEntry> m_trace;
    std::vector<double> m_cpuMs;
    std::size_t m_block = 0;
    std::uint64_t m_frames = 0;
    double m_maxSeconds = 0.0;
    double m_maxCpuSeconds = 0.0;
    std::size_t m_overHalfPeriod = 0;
    std::size_t m_waited = 0;
    std::size_t m_maxBlock = 0;
};

struct RunResult {
    bool ok = true;
    QJsonObject json;
};

QJsonObject countsJson(const ulvo::RealtimeScope::Counts& all, const ulvo::RealtimeScope::Counts& first)
{
    return QJsonObject { { "allocations", static_cast<double>(all.allocations - first.allocations) },
        { "frees", static_cast<double>(all.frees - first.frees) },
        { "lockWaits", static_cast<double>(all.lockWaits - first.lockWaits) },
        { "logCalls", static_cast<double>(all.logCalls - first.logCalls) } };
}

bool writeTrace(const QString& path, const Options& o, const std::vector<TraceEntry>& trace, std::size_t blocks)
{
    QJsonArray lines;
    for (std::size_t b = 0; b < std::min(blocks, trace.size()); ++b) {
        QJsonArray events;
        for (int d = 0; d < o.decks; ++d)
            events.append(trace[b].events[static_cast<size_t>(d)]);
        lines.append(QJsonObject { { "block", static_cast<double>(b) }, { "engineTime", trace[b].engineTime },
            { "events", events }, { "cpuMs", trace[b].cpuMs },
            { "stretchSteps", static_cast<double>(trace[b].stretchSteps) } });
    }
    const QJsonObject doc { { "rate", o.rate }, { "block", o.block }, { "decks", o.decks }, { "blocks", lines } };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(doc).toJson(QJsonDocument::Compact)) < 0 || !file.flush()) {
        complain("cannot write " + path);
        return false;
    }
    return true;
}

// One run of the engine: built, given the sets and the script, rendered,
// idled to the end, its outputs written, prepared for exit.
using Inputs = std::map<unsigned int, std::pair<std::vector<float>, std::vector<float>>>;

// A script's transport event for a --test-deck deck, queued for its next block.
bool queueDeckEvent(TrackDeckDriver& deck, const ScriptAction& a)
{
    if (isDeckPerformanceEvent(a.event))
        return queueDeckPerformanceEvent(deck, a);
    if (a.event == QLatin1String("play"))
        return deck.play(a.flag);
    if (a.event == QLatin1String("stop"))
        return deck.stop();
    if (a.event == QLatin1String("stopimmediately"))
        return deck.stopImmediately();
    if (a.event == QLatin1String("tempo"))
        return deck.setTempo(a.value);
    if (a.event == QLatin1String("direction"))
        return deck.setDirection(a.flag ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward);
    if (a.event == QLatin1String("nudge"))
        return deck.nudge(a.value);
    if (a.event == QLatin1String("beat"))
        return deck.setBeat(a.value);
    if (a.event == QLatin1String("loop"))
        return deck.createLoop(a.value, a.second);
    if (a.event == QLatin1String("loopexit"))
        return deck.exitLoop();
    if (a.event == QLatin1String("jumpto"))
        return deck.jumpTo(a.value);
    if (a.event == QLatin1String("jumpby"))
        return deck.jumpBy(a.value);
    if (a.event == QLatin1String("jumpquantized"))
        return deck.jumpQuantized(a.value);
    if (a.event == QLatin1String("quantize"))
        return deck.setQuantize(a.value);
    if (a.event == QLatin1String("roll"))
        return deck.loopRoll(static_cast<int>(a.value));
    if (a.event == QLatin1String("rollend"))
        return deck.loopRoll(0);
    if (a.event == QLatin1String("grid"))
        return deck.setGrid(a.value, a.second, a.bits);
    if (a.event == QLatin1String("loopin"))
        return deck.loopIn();
    if (a.event == QLatin1String("loopout"))
        return deck.loopOut(a.flag);
    if (a.event == QLatin1String("autoloop"))
        return deck.autoLoop(static_cast<int>(a.value), a.flag);
    if (a.event == QLatin1String("halve"))
        return deck.halveLoop();
    if (a.event == QLatin1String("doubleloop"))
        return deck.doubleLoop();
    if (a.event == QLatin1String("shift"))
        return deck.shiftLoop(a.value);
    if (a.event == QLatin1String("reloop"))
        return deck.reloop();
    if (a.event == QLatin1String("hotcue"))
        return deck.setHotCue(a.hotCue, a.value);
    if (a.event == QLatin1String("hotcuedown"))
        return deck.hotCueDown(a.hotCue);
    if (a.event == QLatin1String("hotcueup"))
        return deck.hotCueUp(a.hotCue);
    if (a.event == QLatin1String("cueset"))
        return deck.setCue();
    if (a.event == QLatin1String("cuedown"))
        return deck.cueDown();
    if (a.event == QLatin1String("cueup"))
        return deck.cueUp();
    if (a.event == QLatin1String("seek"))
        return deck.seek(a.release ? TrackDeckDriver::Seek::End
                : a.flag           ? TrackDeckDriver::Seek::Backward
                                   : TrackDeckDriver::Seek::Forward);
    return false;
}

RunResult renderOnce(const Options& o, const std::vector<ScriptAction>& script, const Inputs& inputs,
    const Inputs& deckTracks, bool withChanges)
{
    RunResult r;
    // Before the engine, which loads through it, and gone after it.
    std::unique_ptr<DeckLibrary> deckLibrary;
    if (!o.deckLibrary.isEmpty()) {
        deckLibrary = std::make_unique<DeckLibrary>(o.deckLibrary, std::make_shared<ulvoFileFormats>());
        if (!deckLibrary->ok()) {
            complain(QStringLiteral("render: --deck-library: %1").arg(deckLibrary->error()));
            r.ok = false;
            return r;
        }
    }
    RecordedEngine host(o, deckLibrary.get());
    // The peer's deck state, as the state mirror would keep it here.
    if (o.peerState) {
        for (const auto& [path, state] : o.peerState->properties) {
            const QString text = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
            host.map->registerProperty(
                QStringLiteral("/RemoteState/%1/RemoteProperties%2").arg(o.peerState->uuid, path).toStdString(),
                StringTranslator::createInitialState(text.toStdString(), false), true);
        }
    }
    // Each input plays from its start in its channel's source slot.
    Mixer* mixer = host.engine->mixer() ? host.engine->mixer()->mixer() : nullptr;
    for (const auto& [k, signal] : inputs) {
        const ulvo::refptr<ulvo::BufferSourceDsp> source(new ulvo::BufferSourceDsp(signal.first, signal.second));
        if (MixerChannel* channel = mixer ? mixer->mixerChannel(k) : nullptr)
            channel->setDspToSlot(source.get(), MixerChannel::kSourceSlot);
    }
    // Each --test-deck track, decoded into memory, plays unstretched through a
    // track deck in its channel's source slot, driven by the script's commands.
    std::map<unsigned int, std::unique_ptr<TrackDeckDriver>> testDecks;
    for (const auto& [k, signal] : deckTracks) {
        const Options::DeckFile& file = o.testDeckFiles.at(k);
        TrackDeckDriver::Setup driven;
        driven.settings.dcFilter = o.dcFilter;
        auto deck = std::make_unique<TrackDeckDriver>(
            static_cast<int>(k), static_cast<unsigned int>(o.decks), std::move(driven));
        auto track = std::make_shared<MemorySampleProvider>(signal.first, signal.second, o.rate);
        MixerChannel* channel = mixer ? mixer->mixerChannel(k) : nullptr;
        // The deck takes the channel's format as it goes into the slot (the
        // render's rate with the idle pass before the first block).
        if (channel)
            channel->setDspToSlot(&deck->deck(), MixerChannel::kSourceSlot);
        if (!channel || !deck->load(track, file.bpm, file.offset) || !deck->setTempo(file.bpm)) {
            complain(QStringLiteral("deck %1: the track was not loaded").arg(k + 1));
            r.ok = false;
            return r;
        }
        testDecks[k] = std::move(deck);
    }
    // Each --deck track loads into the track deck in its channel's source slot.
    host.timer->stretchPacer()->setSpreading(o.spreadStretchSteps);
    RenderTrackDecks trackDecks(host.engine->syncUpdater());
    const auto formats = std::make_shared<ulvoFileFormats>();
    for (const auto& [k, file] : o.deckFiles) {
        RenderTrackDeck::Setup setup;
        setup.index = k;
        setup.decks = static_cast<unsigned int>(o.decks);
        setup.map = host.map;
        setup.timer = host.timer.get();
        setup.deckNode = host.engine->deckControl(static_cast<int>(k)).get();
        setup.channel = mixer ? mixer->mixerChannel(k) : nullptr;
        setup.rate = o.rate;
        setup.maxFrames = std::min(o.block, kMaxChunk);
        setup.dcFilter = o.dcFilter;
        if (!setup.channel || !trackDecks.add(setup)->load(formats, file.path, file.bpm, file.offset)) {
            complain(QStringLiteral("deck %1: the track was not loaded").arg(k + 1));
            r.ok = false;
            return r;
        }
    }
    // Before the render starts; gone before the decks.
    std::map<unsigned int, std::unique_ptr<RampDownRecorder>> rampDowns;
    for (const auto& [k, deck] : testDecks)
        rampDowns[k] = std::make_unique<RampDownRecorder>(*deck);
    std::array<double, 4> tempos {};
    for (int d = 0; d < 4; ++d) {
        tempos[static_cast<size_t>(d)] = 120.0;
        for (const auto* files : { &o.deckFiles, &o.testDeckFiles }) {
            if (const auto file = files->find(static_cast<unsigned int>(d)); file != files->end())
                tempos[static_cast<size_t>(d)] = file->second.bpm;
        }
    }
    PerformanceRig performance(mixer, host.engine->syncUpdater(), o.out, tempos);
    MainChannelControl* mainControl = host.engine->mixer() ? host.engine->mixer()->mainChannel() : nullptr;
    RecorderControl* recorderControl = mainControl ? mainControl->recorder() : nullptr;
    if (recorderControl && o.saveAnswer) {
        const QString answer = o.saveAnswer->isEmpty() ? QString() : QDir(o.out).absoluteFilePath(*o.saveAnswer);
        recorderControl->setSavePrompt(std::make_shared<AnswerPrompt>(answer));
    }
    // The zone output's list, played by the program's zone controller.
    // Both libraries' own folders are emptied before the tracks of either
    // are read: no track folder may be, hold or lie in one of them, and
    // neither may be a link (the emptying would follow it).
    const QString zoneDatabase = QDir(o.out).filePath(QStringLiteral("ZoneLibrary"));
    const QString autoPlayDatabase = QDir(o.out).filePath(QStringLiteral("AutoPlayLibrary"));
    const auto liesApart = [&](const char* option, const QString& tracks) {
        if (tracks.isEmpty())
            return true;
        for (const QString& database : { zoneDatabase, autoPlayDatabase }) {
            if (QFileInfo(database).isSymLink()) {
                complain(QStringLiteral("render: %1: the library folder %2 is a link; it must be a folder")
                             .arg(QLatin1String(option), database));
                return false;
            }
            if (foldersOverlap(tracks, database)) {
                complain(QStringLiteral("render: %1: %2 and the library folder %3 must lie apart")
                             .arg(QLatin1String(option), tracks, database));
                return false;
            }
        }
        return true;
    };
    if (!liesApart("--library", o.library) || !liesApart("--autoplay-library", o.autoPlayLibrary)) {
        r.ok = false;
        return r;
    }
    std::unique_ptr<ZoneLibrary> zoneLibrary;
    if (!o.library.isEmpty()) {
        const QString& database = zoneDatabase;
        // Made afresh: a run before (--restart) left its tracks in it.
        if (!QDir(database).removeRecursively()) {
            complain(QStringLiteral("render: --library: %1 could not be emptied").arg(database));
            r.ok = false;
            return r;
        }
        zoneLibrary = std::make_unique<ZoneLibrary>(
            host.map.get(), host.client.get(), host.engine->mixer(), o.library, database, formats);
        if (!zoneLibrary->ok()) {
            complain(QStringLiteral("render: --library: %1").arg(zoneLibrary->error()));
            r.ok = false;
            return r;
        }
    }
    // The list auto play walks in place of the browser's; gone before the engine.
    std::unique_ptr<AutoPlayLibrary> autoPlayLibrary;
    if (!o.autoPlayLibrary.isEmpty()) {
        const QString& database = autoPlayDatabase;
        if (!QDir(database).removeRecursively()) {
            complain(QStringLiteral("render: --autoplay-library: %1 could not be emptied").arg(database));
            r.ok = false;
            return r;
        }
        autoPlayLibrary = std::make_unique<AutoPlayLibrary>(
            host.engine->autoPlayControl(), o.autoPlayLibrary, database, formats.get());
        if (!autoPlayLibrary->ok()) {
            complain(QStringLiteral("render: --autoplay-library: %1").arg(autoPlayLibrary->error()));
            r.ok = false;
            return r;
        }
    }
    const long long blocks = static_cast<long long>(std::ceil(o.seconds * o.rate / o.block));
    const int idleEvery = static_cast<int>(std::ceil(0.035 * o.rate / o.block));
    long idlePasses = 0;
    // A wait that ended holds the actions overdue by then until the next
    // idle pass, which hands over what the awaited change brought along.
    bool heldUntilIdle = false;
    auto idlePass = [&] {
        host.engine->idle();
        trackDecks.idle();
        QCoreApplication::processEvents();
        heldUntilIdle = false;
        if (zoneLibrary && !zoneLibrary->settle() && r.ok) {
            complain(QStringLiteral("render: --library: a zone load was still running after its wait"));
            r.ok = false;
        }
        ++idlePasses;
    };
    // The new rate reaches the mixer and the calculators before the first block.
    idlePass();
    if (zoneLibrary && !zoneLibrary->start()) {
        complain(QStringLiteral("render: --library: the zone output has no \"Active\" or \"Play\" button"));
        r.ok = false;
    }
    if (withChanges) {
        for (const auto& [path, text] : o.sets)
            r.ok = setPropertyText(host.map.get(), path, text) && r.ok;
    }

    RenderCallback callback(host, o.decks, o.rate, static_cast<std::size_t>(blocks), trackDecks);
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, HeadlessEngine::outputsFor(o.decks), 0, true);
    if (!device.setSampleRate(static_cast<unsigned>(o.rate)) || !device.setBufferSize(static_cast<unsigned>(o.block))
        || !device.setCaptureFrames(static_cast<std::size_t>(blocks * o.block))) {
        complain("the null device refused the format");
        r.ok = false;
        return r;
    }
    device.setCallback(&callback);
    if (!device.start()) {
        complain("the null device did not start");
        r.ok = false;
        return r;
    }

    QJsonArray gets;
    std::size_t next = 0;
    bool stalling = false;
    double stallEnd = 0.0;
    int sinceIdle = 0;
    ScriptThreads threads;
    // A waitfor holding the later actions: its gets entry, what it waits
    // for, and when (wall and render time) it began.
    struct Wait {
        bool active = false;
        int entry = 0;
        const ScriptAction* action = nullptr;
        std::chrono::steady_clock::time_point start;
        double renderStart = 0.0;
    } wait;
    // What a get reports of PATH at `at`.
    auto getEntry = [&](const ScriptAction& a) {
        QJsonObject entry = propertyJson(host.map.get(), a.path);
        entry["at"] = a.at;
        entry["path"] = QString::fromStdString(a.path);
        if (!entry["registered"].toBool())
            entry["text"] = QJsonValue();
        return entry;
    };
    // The render's clock at the block now due: the stamp of a delta given none.
    double renderNow = 0.0;
    // A set, setn, get, delta or platter message, on the thread that runs it.
    auto runProperty = [&](const ScriptAction& a) {
        if (a.kind == ScriptAction::Kind::Delta) {
            r.ok = writeDelta(host.map.get(), a.path, a.value, a.hasStamp ? a.stamp : renderNow) && r.ok;
        } else if (a.kind == ScriptAction::Kind::Platter) {
            r.ok = writePlatterMessage(host.map.get(), a.path, a.value, a.stamp, a.motorDiff) && r.ok;
        } else if (a.kind == ScriptAction::Kind::Set) {
            r.ok = setPropertyText(host.map.get(), a.path, a.text) && r.ok;
        } else if (a.kind == ScriptAction::Kind::SetNormalized) {
            r.ok = setPropertyNormalized(host.map.get(), a.path, a.value) && r.ok;
        } else if (a.kind == ScriptAction::Kind::Press) {
            r.ok = pressProperty(host.map.get(), a.path, a.flag) && r.ok;
        } else {
            QJsonObject entry = getEntry(a);
            if (!a.thread.empty())
                entry["thread"] = currentThreadName();
            if (!entry["registered"].toBool()) {
                complain(QStringLiteral("script line %1: no value at %2").arg(a.line).arg(a.path.c_str()));
                r.ok = false;
            }
            gets.append(entry);
        }
    };
    // Whether the waitfor is over (then its entry is written): the text
    // read, the time out, or (`ending`) the render's end.
    auto waitOver = [&](bool ending) {
        const ScriptAction& a = *wait.action;
        if (a.path.empty()) {
            // A plain wait: over once its wall time has passed.
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - wait.start).count();
            if (!ending && waited < a.value)
                return false;
            gets[wait.entry] = QJsonObject { { "at", a.at }, { "path", "wait" }, { "waited", waited } };
            wait.active = false;
            return true;
        }
        const std::optional<QString> text = propertyText(host.map.get(), a.path);
        const bool matched = text && *text == a.text;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - wait.start).count();
        if (!matched && !ending && waited < a.value)
            return false;
        QJsonObject entry = getEntry(a);
        entry["ok"] = matched;
        entry["waited"] = waited;
        gets[wait.entry] = entry;
        if (!matched) {
            complain(QStringLiteral("script line %1: %2 did not read \"%3\" %4")
                         .arg(a.line)
                         .arg(a.path.c_str())
                         .arg(a.text)
                         .arg(ending ? QStringLiteral("before the render ended")
                                     : QStringLiteral("within %1 s").arg(a.value)));
            r.ok = false;
        }
        wait.active = false;
        return true;
    };
    // Instant doubling's lines. A key sync's entry gets its tune once the
    // deck's control has applied it (after the audio side's turn and an idle pass).
    struct PendingTune {
        int entry;
        int deck;
        int applied;
    };
    std::vector<PendingTune> pendingTunes;
    auto fillTunes = [&] {
        for (auto it = pendingTunes.begin(); it != pendingTunes.end();) {
            const ulvo::refptr<DeckControl> deck = host.engine->deckControl(it->deck);
            const InstantDoubleControl* control = deck ? deck->instantDouble() : nullptr;
            if (!control || control->tunesApplied() <= it->applied) {
                ++it;
                continue;
            }
            QJsonObject entry = gets[it->entry].toObject();
            entry["value"] = PropertyValues::unnormalized(
                host.map->getProperty(QStringLiteral("/Engine/Deck%1/Track/Tune").arg(it->deck + 1).toStdString()));
            entry["ok"] = true;
            gets[it->entry] = entry;
            it = pendingTunes.erase(it);
        }
    };
    auto instantDouble = [&](const ScriptAction& a) {
        const QString number = QString::number(a.deck + 1);
        const ulvo::refptr<DeckControl> deck = host.engine->deckControl(a.deck);
        InstantDoubleControl* const control = deck ? deck->instantDouble() : nullptr;
        const QString ownId = PropertyValues::text(host.map->getProperty("/Network/NetworkId"));
        const auto deckText = [&](int d, const char* leaf) {
            return PropertyValues::text(host.map->getProperty(
                QStringLiteral("/Engine/Deck%1/%2").arg(d).arg(QLatin1String(leaf)).toStdString()));
        };
        if (a.event == QLatin1String("keysync")) {
            QJsonObject entry { { "at", a.at }, { "path", QStringLiteral("tune") + number }, { "value", QJsonValue() },
                { "ok", false } };
            int source = 0;
            for (int d = 1; d <= o.decks && !source; ++d) {
                const auto on = [&](const char* leaf) {
                    return PropertyValues::isOn(host.map->getProperty(
                        QStringLiteral("/Engine/Deck%1/%2").arg(d).arg(QLatin1String(leaf)).toStdString()));
                };
                if (d != a.deck + 1 && on("PlayState") && on("Track/SongAnalyzed"))
                    source = d;
            }
            if (!control || !source) {
                complain(QStringLiteral("script line %1: keysync: no other deck plays an analysed track").arg(a.line));
                r.ok = false;
                return entry;
            }
            entry["source"] = source;
            pendingTunes.push_back({ static_cast<int>(gets.size()), a.deck, control->tunesApplied() });
            control->doKeySync(ownId, source, a.deck + 1);
            return entry;
        }
        const bool peer = a.flag;
        const int from = a.otherDeck + 1;
        QJsonObject entry { { "at", a.at }, { "path", QStringLiteral("double-instant") + number } };
        if (peer && !o.peerState) {
            complain(QStringLiteral("script line %1: double-instant ... peer needs --peer-state").arg(a.line));
            r.ok = false;
            entry["ok"] = false;
            return entry;
        }
        // The library browser shows the source's device: a local track's
        // folder, a peer's drive (unless the state says otherwise).
        const ulvo::refptr<Property> current
            = host.map->getProperty("/Client/Librarian/DevicesController/CurrentDevice");
        if (!PropertyValues::translatorAs<StringTranslator>(current)) {
            QString shown;
            if (peer) {
                for (const auto& [path, state] : o.peerState->properties) {
                    if (path == QStringLiteral("/Engine/Deck%1/Track/TrackNetworkPath").arg(from))
                        shown = InstantDoubling::devicePart(state.value(QStringLiteral("string")).toString());
                }
            } else {
                shown = QFileInfo(deckText(from, "Track/TrackNetworkPath")).absolutePath();
            }
            host.map->registerProperty("/Client/Librarian/DevicesController/CurrentDevice",
                StringTranslator::createInitialState(shown.toStdString(), false), true);
        }
        const bool ok = control && control->doubleDeck(peer ? o.peerState->uuid : ownId, from);
        entry["ok"] = ok;
        if (!ok)
            complain(QStringLiteral("script line %1: deck %2 was not doubled onto deck %3")
                         .arg(a.line)
                         .arg(from)
                         .arg(number));
        r.ok = ok && r.ok;
        return entry;
    };
    // The script's actions due at block time t, in order; none while a waitfor holds them.
    const double blockSeconds = static_cast<double>(o.block) / o.rate;
    // How late the script runs after the waits that held it past its
    // actions' times: the held actions keep their scripted spacing, as if
    // the script had started that much later, so what they see does not
    // depend on how long a wait happened to last.
    double scriptLag = 0.0;
    // The first action a wait held past its time: it runs at the block after
    // the next idle pass, and the lag is taken from there.
    std::optional<double> heldFrom;
    // Once the render has ended the actions still due run without the lag.
    bool renderEnded = false;
    auto runDue = [&](double t) {
        fillTunes();
        if (wait.active) {
            if (!waitOver(false))
                return;
            const double scriptTime = renderEnded ? t : t - scriptLag;
            if (next < script.size() && script[next].at + blockSeconds < scriptTime - 1e-9) {
                heldFrom = script[next].at;
                heldUntilIdle = true;
            }
        }
        if (heldUntilIdle)
            return;
        if (heldFrom) {
            scriptLag = t - *heldFrom;
            heldFrom.reset();
        }
        renderNow = t;
        const double scriptTime = renderEnded ? t : t - scriptLag;
        // At the end, actions still overdue run one time's worth a pass:
        // released all at once, a read would come in the same pass as the
        // change it is meant to see.
        std::optional<double> overdueAt;
        for (; withChanges && next < script.size() && script[next].at <= scriptTime + 1e-9 && !wait.active; ++next) {
            const ScriptAction& a = script[next];
            if (overdueAt && a.at != *overdueAt)
                break;
            if (a.at + blockSeconds < scriptTime - 1e-9)
                overdueAt = a.at;
            switch (a.kind) {
            case ScriptAction::Kind::Set:
            case ScriptAction::Kind::SetNormalized:
            case ScriptAction::Kind::Press:
            case ScriptAction::Kind::Get:
            case ScriptAction::Kind::Delta:
            case ScriptAction::Kind::Platter:
                if (a.thread.empty())
                    runProperty(a);
                else
                    threads.thread(a.thread).runJob([&] { runProperty(a); });
                break;
            case ScriptAction::Kind::WaitFor:
                wait.active = true;
                wait.entry = static_cast<int>(gets.size());
                wait.action = &a;
                wait.start = std::chrono::steady_clock::now();
                wait.renderStart = t;
                gets.append(QJsonObject {});
                (void)waitOver(false);
                break;
            case ScriptAction::Kind::Performance: {
                QString why;
                if (!performance.apply(a.performance, why)) {
                    complain(QStringLiteral("script line %1: %2").arg(a.line).arg(why));
                    r.ok = false;
                }
                break;
            }
            case ScriptAction::Kind::Transport: {
                if (a.event == QLatin1String("double-instant") || a.event == QLatin1String("keysync")) {
                    gets.append(instantDouble(a));
                    break;
                }
                RenderTrackDeck* deck = trackDecks.find(static_cast<unsigned int>(a.deck));
                RenderTrackDeck* other = trackDecks.find(static_cast<unsigned int>(a.otherDeck));
                QJsonObject entry { { "at", a.at } };
                const QString number = QString::number(a.deck + 1);
                bool ok = deck != nullptr;
                if (a.event == QLatin1String("downbeat")) {
                    // The grid the engine's own track deck holds (a loaded file's, as edited).
                    const ulvo::refptr<DeckControl> engineDeck = host.engine->deckControl(a.deck);
                    const ulvo::refptr<TrackDeckControl> track
                        = engineDeck ? engineDeck->trackDeckControl() : ulvo::refptr<TrackDeckControl>();
                    const ulvo::refptr<BeatGridControl> grids
                        = track ? track->beatGridControl() : ulvo::refptr<BeatGridControl>();
                    const ulvo::refptr<BeatGrid> grid = grids ? grids->beatGrid() : ulvo::refptr<BeatGrid>();
                    entry["path"] = QStringLiteral("downbeat") + number;
                    if (grid) {
                        entry["value"] = grid->positionInBeatsToPositionInSeconds(0.0);
                        entry["tempo"] = grid->getMeanTempoInBpm();
                        entry["anchored"] = grid->isAnchored();
                    }
                    // A deck without a grid (nothing loaded) is recorded without one.
                    ok = true;
                } else if (a.event == QLatin1String("position")) {
                    const ulvo::refptr<DeckControl> engineDeck = host.engine->deckControl(a.deck);
                    entry["path"] = QStringLiteral("position") + number;
                    entry["text"] = deck ? QJsonValue(QString::number(deck->deck().beatInfo().samplePosition, 'f', 3))
                        : engineDeck     ? QJsonValue(QString::number(engineDeck->beatInfo().positionInSamples, 'f', 3))
                                         : QJsonValue();
                    ok = deck || engineDeck;
                } else if (a.event == QLatin1String("beat")) {
                    // A deck the script loaded ("LoadToDeck") reads from the engine's own deck.
                    const ulvo::refptr<DeckControl> engineDeck
                        = deck ? ulvo::refptr<DeckControl>() : host.engine->deckControl(a.deck);
                    entry["path"] = QStringLiteral("beat") + number;
                    entry["value"] = deck ? QJsonValue(deck->deck().getCurrentBeat())
                        : engineDeck      ? QJsonValue(engineDeck->beatInfo().beat)
                                          : QJsonValue();
                    ok = deck || engineDeck;
                } else if (a.event == QLatin1String("serialize")) {
                    entry["path"] = QStringLiteral("serialize") + number;
                    entry["text"] = deck ? QJsonValue(QString::fromStdString(deck->playCue().serializeStateMachine()))
                                         : QJsonValue();
                } else if (a.event == QLatin1String("deserialize")) {
                    entry["path"] = QStringLiteral("deserialize") + number;
                    ok = ok && deck->playCue().deserializeStateMachine(a.text.toStdString());
                    entry["ok"] = ok;
                } else {
                    entry["path"]
                        = QStringLiteral("double") + number + QLatin1Char('-') + QString::number(a.otherDeck + 1);
                    ok = ok && other && DeckDoubleControl::copyPlayState(deck->playCue(), other->playCue());
                    entry["ok"] = ok;
                }
                if (!ok && !deck) {
                    complain(QStringLiteral("script line %1: %2 takes a --deck deck").arg(a.line).arg(a.event));
                    r.ok = false;
                }
                gets.append(entry);
                break;
            }
            case ScriptAction::Kind::Stall:
                if (!stalling)
                    stallEnd = t + a.value;
                else
                    stallEnd = std::max(stallEnd, t + a.value);
                stalling = true;
                break;
            case ScriptAction::Kind::Event: {
                if (trackDecks.find(static_cast<unsigned int>(a.deck))) {
                    QString why;
                    if (!trackDecks.apply(static_cast<unsigned int>(a.deck), a, why)) {
                        complain(QStringLiteral("script line %1: the event was not queued: %2").arg(a.line).arg(why));
                        r.ok = false;
                    }
                    break;
                }
                if (isTrackDeckEvent(a.event)) {
                    complain(
                        QStringLiteral("script line %1: %2 is an event of a --deck deck").arg(a.line).arg(a.event));
                    r.ok = false;
                    break;
                }
                if (isDeckTransportEvent(a.event)) {
                    const auto it = testDecks.find(static_cast<unsigned int>(a.deck));
                    bool queued = false;
                    if (it != testDecks.end() && a.event == QLatin1String("doublefrom")) {
                        const auto other = testDecks.find(static_cast<unsigned int>(a.otherDeck));
                        queued = other != testDecks.end() && it->second->doubleFrom(*other->second);
                    } else if (it != testDecks.end()) {
                        queued = queueDeckEvent(*it->second, a);
                    }
                    if (!queued) {
                        complain(QStringLiteral("script line %1: the event was not queued (a --deck or --test-deck "
                                                "deck, finite values)")
                                     .arg(a.line));
                        r.ok = false;
                    }
                    break;
                }
                if (const auto it = testDecks.find(static_cast<unsigned int>(a.deck)); it != testDecks.end()) {
                    // On a --test-deck deck `jump BEAT` sets the beat at once (`jumpto` goes
                    // through the jump stage); a relative jump is refused rather than lost.
                    if (a.event != QLatin1String("jump") || !it->second->setBeat(a.value)) {
                        complain(QStringLiteral("script line %1: the event was not queued (a --test-deck deck "
                                                "takes jump BEAT, not jumpbybeats)")
                                     .arg(a.line));
                        r.ok = false;
                    }
                    break;
                }
                const ulvo::refptr<DeckControl> deck = host.engine->deckControl(a.deck);
                std::unique_ptr<Event> e;
                if (a.event == QLatin1String("jump"))
                    e = std::make_unique<JumpEvents::Jump>(a.value);
                else
                    e = std::make_unique<JumpEvents::JumpByBeats>(a.value);
                if (!deck || !deck->eventManager().scheduleEventForAudio(std::move(e))) {
                    complain(QStringLiteral("script line %1: the event was not queued").arg(a.line));
                    r.ok = false;
                }
                break;
            }
            }
        }
    };
    // While a waitfor holds the script the render runs no faster than real
    // time, so what the program does on its own clock gets its time.
    auto paceWait = [&](double t) {
        if (!wait.active)
            return;
        const auto due = wait.start
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(t - wait.renderStart));
        std::this_thread::sleep_until(due);
    };

    ulvo::RealtimeScope::Counts first;
    bool rendered = true;
    // Lines a wait pushed past the asked length still run with the engine
    // running, however slow the machine: the render goes on past its end,
    // unwritten, until the lines scripted within the length have run and no
    // waitfor holds them (a waitfor ends with its text or its own time out).
    std::vector<std::vector<float>> captured;
    long long pastEnd = 0;
    const long long pastEndLimit = static_cast<long long>(std::ceil(600.0 * o.rate / o.block));
    auto scriptPending = [&] {
        if (!withChanges || pastEnd >= pastEndLimit)
            return false;
        if (wait.active)
            return !wait.action->path.empty();
        return heldUntilIdle || (next < script.size() && script[next].at <= o.seconds + 1e-9);
    };
    for (long long b = 0; rendered && (b < blocks || scriptPending()); ++b) {
        const double t = static_cast<double>(b) * o.block / o.rate;
        if (b == blocks) {
            captured = device.capturedOutput();
            std::fprintf(stderr,
                "render: the waits ran %.3f s over; the script runs on past the render's end, unwritten, from script "
                "line %d\n",
                scriptLag, next < script.size() ? script[next].line : (script.empty() ? 0 : script.back().line));
        }
        if (b >= blocks)
            ++pastEnd;
        // A stall ends with one idle pass over its whole length.
        if (stalling && t + 1e-9 >= stallEnd) {
            stalling = false;
            idlePass();
            sinceIdle = 0;
        }
        runDue(t);
        paceWait(t);
        trackDecks.waitForStreamedPlayHeads();
        if (!host.waitForStretchPrimings(kStretchPrimingWaitMs) && r.ok) {
            complain("render: the stretch primer did not hand back a restart within its wait");
            r.ok = false;
        }
        if (zoneLibrary && !zoneLibrary->waitForStreamedPlayHead() && r.ok) {
            complain(QStringLiteral("render: --library: the zone's track was not streamed in time"));
            r.ok = false;
        }
        rendered = device.renderOffline(1);
        performance.pace();
        if (b == 0)
            first = device.realtimeCounts();
        if (!stalling && ++sinceIdle >= idleEvery) {
            idlePass();
            sinceIdle = 0;
        }
    }
    // The lines still due, each held one a pass as between blocks; what a
    // wait held runs after an idle pass, as it would have between blocks.
    auto runRest = [&] {
        for (;;) {
            const std::size_t before = next;
            const bool waiting = wait.active;
            if (heldUntilIdle)
                idlePass();
            runDue(o.seconds);
            if (next == before && waiting == wait.active && !heldUntilIdle)
                break;
        }
    };
    renderEnded = true;
    if (pastEnd == 0)
        captured = device.capturedOutput();
    // Lines scripted after the render's end run without audio between them.
    runRest();
    // A wait the render outlasted ends here; the lines after it still run.
    while (wait.active) {
        (void)waitOver(true);
        heldUntilIdle = true;
        runRest();
    }
    for (const auto& entry : trackDecks.decks()) {
        if (entry.second->streamGaveUp())
            r.ok = false;
    }
    // A recording still running ends as on quitting: stopped and saved.
    QJsonObject recording;
    if (recorderControl) {
        const QString file = recorderControl->recordingFile().fileName();
        if (!file.isEmpty()) {
            recording["file"] = file;
            recorderControl->stopRecording(true);
        }
        recording["message"] = recorderControl->consumeErrorMessage();
    }
    performance.finish();
    // The last pass hands every applied event to the idle side and deletes it.
    idlePass();
    // A key sync the deck never applied fails the run, its entry left unfilled.
    fillTunes();
    for (const PendingTune& pending : pendingTunes) {
        complain(QStringLiteral("keysync: deck %1's tune was never applied").arg(pending.deck + 1));
        r.ok = false;
    }
    const ulvo::RealtimeScope::Counts all = device.realtimeCounts();
    device.stop();
    device.setCallback(nullptr);
    if (!rendered) {
        complain("the null device did not render");
        r.ok = false;
        return r;
    }

    // The decks' tracks stored as on quitting, and what the library's files
    // then hold for each.
    QJsonObject libraryDecks;
    if (deckLibrary) {
        if (!deckLibrary->storeLoadedTracks()) {
            complain(QStringLiteral("render: --deck-library: the loaded tracks were not stored"));
            r.ok = false;
        }
        for (int d = 0; d < o.decks; ++d) {
            const ulvo::refptr<DeckControl> deck = host.engine->deckControl(d);
            const ulvo::refptr<TrackDeckControl> track
                = deck ? deck->trackDeckControl() : ulvo::refptr<TrackDeckControl>();
            const ITrackData* data = track ? track->trackData() : nullptr;
            if (!data)
                continue;
            libraryDecks[QString::number(d + 1)]
                = QJsonObject { { "path", data->path() }, { "storedGrid", deckLibrary->storedGrid(data->path()) } };
        }
    }

    QJsonObject properties;
    for (const std::string& path : o.gets) {
        const std::optional<QString> text = propertyText(host.map.get(), path);
        if (!text) {
            complain(QStringLiteral("no value at %1").arg(path.c_str()));
            r.ok = false;
        }
        properties[QString::fromStdString(path)] = text ? QJsonValue(*text) : QJsonValue();
    }
    QJsonObject drumSets;
    for (const auto& [deck, name] : o.drumSets) {
        const QJsonValue saved = saveDrumSet(host.map.get(), host.engine->deckControl(deck).get(), name);
        r.ok = !saved.isNull() && r.ok;
        drumSets[QString::number(deck + 1)] = saved;
    }
    // Per effect send, whether its bank's block is bypassed.
    QJsonObject fxBankBypassed;
    if (const MixerControl* mixerControl = host.engine->mixer()) {
        for (int c = 0; c < MixerControl::kChannels; ++c) {
            const MixerChannelControl* channel = mixerControl->channel(c);
            for (int b = 0; channel && channel->fxSend(b); ++b) {
                const ulvo::Dsp* bank = channel->fxBankSwitcher(static_cast<unsigned>(b))->bankDsp();
                fxBankBypassed[QStringLiteral("Channel%1/FxSend%2").arg(c + 1).arg(b + 1)]
                    = bank ? QJsonValue(bank->shouldBypass()) : QJsonValue();
            }
        }
    }
    const EventManager::Counts events = host.eventCounts(o.decks);
    const double engineTime = host.timer->engineTime();

    QJsonObject outputs;
    auto write = [&](const QString& name, std::vector<std::vector<float>> channels) {
        const std::optional<WrittenWav> w = writeWav(QDir(o.out).filePath(name), o.rate, channels);
        if (w)
            outputs[name] = QJsonObject { { "peak", w->peak }, { "rms", w->rms } };
        r.ok = w.has_value() && r.ok;
    };
    write("main.wav", { captured[0], captured[1] });
    write("cue.wav", { captured[2], captured[3] });
    write(
        "zone.wav", { captured[static_cast<size_t>(4 + 2 * o.decks)], captured[static_cast<size_t>(5 + 2 * o.decks)] });
    for (int k = 0; k < o.decks; ++k)
        write(QStringLiteral("ch%1.wav").arg(k + 1),
            { captured[static_cast<size_t>(4 + 2 * k)], captured[static_cast<size_t>(5 + 2 * k)] });
    const std::size_t written = callback.blocks() - static_cast<std::size_t>(pastEnd);
    r.ok = writeTrace(QDir(o.out).filePath("trace.json"), o, callback.trace(), written) && r.ok;

    QJsonObject decks;
    for (const auto& [k, deck] : testDecks) {
        // The render thread has stopped: its loop can be read here.
        const ulvoDj::LoopRegion loop = deck->stack().loopModifier()->loopRegion();
        decks[QString::number(k + 1)] = QJsonObject { { "beat", deck->beat() }, { "playing", deck->playing() },
            { "muteStops", static_cast<double>(deck->muteStops()) }, { "faults", static_cast<double>(deck->faults()) },
            { "loop", QJsonObject { { "start", loop.start() }, { "end", loop.end() }, { "active", loop.active() } } },
            { "cue", std::isfinite(deck->cue()) ? QJsonValue(deck->cue()) : QJsonValue() },
            { "inRampDown", rampDowns.at(k)->changes(o.rate) } };
    }
    r.json = QJsonObject { { "blocks", static_cast<double>(written) }, { "engineTime", engineTime },
        { "idlePasses", static_cast<double>(idlePasses) }, { "eventsQueued", static_cast<double>(events.queued) },
        { "eventsDelivered", static_cast<double>(events.deliveredToIdle) },
        { "eventsLive", static_cast<double>(events.live) }, { "eventsDropped", static_cast<double>(events.dropped) },
        { "properties", properties }, { "gets", gets }, { "outputs", outputs },
        { "realtime", countsJson(all, first) } };
    if (pastEnd > 0)
        r.json["blocksPastEnd"] = static_cast<double>(pastEnd);
    r.json["stretchSteps"] = stretchStepsJson(*host.timer->stretchPacer());
    // The null device renders block after block as fast as it can, with no
    // clock to miss: there are no xruns to count, only how long each
    // callback took against the period it would have at this rate.
    const double periodSeconds = static_cast<double>(o.block) / o.rate;
    r.json["callback"]
        = QJsonObject { { "maxMs", callback.maxSeconds() * 1000.0 }, { "maxCpuMs", callback.maxCpuSeconds() * 1000.0 },
              { "periodMs", periodSeconds * 1000.0 }, { "maxOfPeriod", callback.maxSeconds() / periodSeconds },
              { "maxBlock", static_cast<double>(callback.maxBlock()) },
              { "overHalfPeriod", static_cast<double>(callback.overHalfPeriod()) },
              { "waited", static_cast<double>(callback.waited()) }, { "paced", false } };
    {
        const RenderCallback::CpuSummary cpu = callback.cpuSummary();
        QJsonObject c = r.json["callback"].toObject();
        c["meanCpuMs"] = cpu.meanMs;
        c["p999CpuMs"] = cpu.p999Ms;
        c["worstCpuMs"] = cpu.worstMs;
        c["worstCpuBlock"] = static_cast<double>(cpu.worstBlock);
        c["p999OfPeriod"] = cpu.p999Ms / (periodSeconds * 1000.0);
        c["worstOfPeriod"] = cpu.worstMs / (periodSeconds * 1000.0);
        r.json["callback"] = c;
    }
    for (const auto& [k, deck] : trackDecks.decks())
        decks[QString::number(k + 1)] = deck->json();
    if (!testDecks.empty() || !trackDecks.empty())
        r.json["decks"] = decks;
    if (performance.recorderUsed())
        r.json["recorder"] = performance.recorderJson();
    if (recording.contains("file"))
        r.json["recording"] = recording;
    if (!fxBankBypassed.isEmpty())
        r.json["fxBankBypassed"] = fxBankBypassed;
    if (!drumSets.isEmpty())
        r.json["drumSets"] = drumSets;
    if (zoneLibrary)
        r.json["zone"] = zoneLibrary->json();
    if (autoPlayLibrary)
        r.json["autoPlay"] = autoPlayLibrary->json();
    if (deckLibrary)
        r.json["deckLibrary"] = QJsonObject { { "decks", libraryDecks } };
    return r;
}

} // namespace

int runRender(const QStringList& args)
{
    const std::optional<Options> parsed = parse(args);
    if (!parsed)
        return 2;
    const Options& o = *parsed;
    std::vector<ScriptAction> script;
    if (!o.script.isEmpty()) {
        QFile file(o.script);
        if (!file.open(QIODevice::ReadOnly)) {
            complain("cannot read " + o.script);
            return 1;
        }
        QString error;
        const std::optional<std::vector<ScriptAction>> actions
            = parseRenderScript(file.read(kMaxScriptBytes + 1), o.decks, o.seconds, &error);
        if (!actions) {
            complain(o.script + ": " + error);
            return 2;
        }
        script = *actions;
    }
    if (!QDir().mkpath(o.out)) {
        complain("cannot make " + o.out);
        return 1;
    }
    // The inputs are decoded once and checked before anything renders.
    Inputs inputs;
    for (const auto& [k, path] : o.inputs) {
        auto& [left, right] = inputs[k];
        if (!decodeStereo(path, o.rate, left, right))
            return 1;
    }

    Inputs deckTracks;
    for (const auto& [k, file] : o.testDeckFiles) {
        auto& [left, right] = deckTracks[k];
        if (!decodeStereo(file.path, o.rate, left, right))
            return 1;
    }

    bool ok = true;
    QJsonObject result;
    for (int run = 0; run < (o.restart ? 2 : 1); ++run) {
        RunResult r = renderOnce(o, script, inputs, deckTracks, run == 0);
        ok = r.ok && ok;
        result = r.json;
    }
    if (o.json) {
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace enginetool
