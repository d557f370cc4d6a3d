// enginetool part PARTS [--rate R] [--block B] [--tempo BPM] [--beat B] [--bpb N]
//     [--transport on|off] --seconds S [--in FILE.wav|sine:HZ:DB|noise:DB|impulse[:SECONDS]|clicks:BPM|silence]
//     [--param [P:]NAME=VALUE|[P:]NAME=text:TEXT...] [--data [P:]ID=PAYLOAD...] [--events FILE]
//     [--get [P:]ID[=FILE]...]
//     [--path-var NAME=DIR...] [--content DIR...] [--records FILE] [--wait-render] [--out FILE.wav]
//     [--slots N --swap-every MS] [--seed N] [--realtime] [--patch-data ID=PAYLOAD...] [--models]
//     [--pair-out N=FILE.wav...] [--clock SECONDS] [--channels N] [--host-in FILE.wav] --json
// The --in signal fills the patch's buffers and is also the host input
// that parts read through the stream manager. PARTS lists the patch's parts in pre-order, the first the parent of the
// rest ("TYPE*N" for N of a type); one type makes a one-part patch (the
// rate is 44100 unless given). The
// patch renders on a render thread, the calling thread runs the idle pass
// every 35 ms of rendered time and applies events and --get at their frames
// between blocks (the render cuts its block at every event). --records
// writes what the first part passes on to the parts under it, one JSON line
// each, and the JSON's "midiOut" lists the same (a lone MIDI part always gets
// that recording child); --wait-render ends the run (and takes the --get reads) only once the
// offline renders parts started on threads of their own have finished (while
// one runs, the patch's blocks are silent: the part has the patch). With
// --slots the patch's text also fills N slots of an instance that renders
// beside it, a fresh copy going into slot 0 every MS of rendered time; the
// JSON then counts the instance's patches (created, retired after their fade,
// destroyed). --content serves the packages of DIR under "/vfs:/", as the
// program serves its content folders (the riser's noise recordings).
// The JSON also holds what the parts reported to the patch's host
// ("hostData": each "play" with the block it came in), the data notices
// the idle passes delivered ("notices") and the frames at which the
// step-clocked effects started their steps ("steps", from their 'step'
// notices); --patch-data gives what the patch answers its parts for an id
// ('grve': 16 float32 groove offsets); --seed seeds every part's own
// random generator. --realtime renders on a thread of its own paced to the
// wall clock (the MIDI lines played there at their frames) while the calling
// thread replays the param, data and get lines once the render has reached
// their frames (those of frame 0 before the render starts) and runs the idle
// passes, as an editor and the engine would. --pair-out connects the
// stream's output pair N (2..32, as parts' Out settings count them) to a host
// pair of its own and writes what lands there to FILE.wav; the patch's own
// buffers are then also the host's main pair, as an instance hands them over.
// "undo" and "redo" lines go through the sequencer part's undo model (what
// it answered goes into the JSON's "undo"); --clock starts the wall clock
// the parts' undo histories read at SECONDS, advancing with rendered time,
// so edits some seconds apart need no waiting.
// --channels N (1..8) makes the run an N-channel stream: a WAV given to --in
// fills the first N buffers in surround order (L, R, Ls, Rs, C, LFE, then two
// more), generated signals fill every one of them, the render flags carry the
// layout bits of N and --out is written with exactly N channels. Every run
// hands the patch eight channel buffers of the block (the flags say which
// carry signal); the JSON's "formats" gives the flags' layout bits (20..23,
// shifted down) each block ended with.
// --host-in FILE.wav makes the file's channels (1..8) the host's live inputs
// in place of the --in signal: the stream manager is reset for a host with
// that many inputs and maps them to the engine's order as for such a host
// (the audio input part reads them); silence after the file's end.
#include "partcommand.h"

#include "partevents.h"
#include "partextras.h"
#include "partsequencers.h"
#include "wavfiles.h"

#include "engine/zqvantorpathhandler.h"
#include "playback/dsp/denormalguard.h"
#include "soundengine/framework/newundoablesequencerdatamodel.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkparametertype.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"
#include "ulvo/realtimescope.h"
#include "ulvo/vfs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace enginetool
{
namespace
{

constexpr int kChannels = 2;
// A patch whose parts write more than a stereo pair says so in its render flags' layout.
constexpr int kMaxOutputChannels = ZqStreamManager::kSlots;
constexpr int kMaxBlock = 8192;
constexpr double kIdleSeconds = 0.035;

struct Options {
    std::vector<QString> parts;
    int rate = 44100;
    int block = 512;
    double tempo = 120.0;
    double beat = 0.0;
    double beatsPerBar = 4.0;
    bool transport = true;
    double seconds = 0.0;
    QString input = QStringLiteral("silence");
    std::vector<QString> params;
    std::vector<QString> data;
    std::vector<QString> patchData;
    QString eventsFile;
    std::vector<QString> gets;
    std::vector<QString> pathVars;
    std::vector<QString> contentFolders;
    QString out;
    QString records;
    bool waitRender = false;
    int slotCount = 0;
    double swapEveryMs = 0.0;
    bool realtime = false;
    bool models = false;
    bool seeded = false;
    std::uint32_t seed = 0;
    bool clocked = false;
    double clockStart = 0.0;
    // Output pairs (2..32) written to WAVs of their own.
    std::vector<std::pair<int, QString>> pairOuts;
    // 0: a stereo run whose output grows with the layout the parts report.
    int channels = 0;
    // The host's live inputs from a file (empty: the --in signal).
    QString hostIn;
    bool json = false;
};

int usage(const QString& why)
{
    complain(why);
    std::fputs("usage: enginetool part PARTS --rate R [--block B] [--tempo BPM] [--beat B] [--bpb N] "
               "[--transport on|off] --seconds S [--in FILE.wav|sine:HZ:DB|noise:DB|impulse[:SECONDS]|clicks:BPM|"
               "silence] [--param [P:]NAME=VALUE|[P:]NAME=text:TEXT...] [--data [P:]ID=PAYLOAD...] [--events FILE] "
               "[--get [P:]ID[=FILE]...] "
               "[--path-var NAME=DIR...] [--content DIR...] [--records FILE] [--wait-render] [--out FILE.wav] "
               "[--slots N --swap-every MS] [--seed N] [--realtime] [--patch-data ID=PAYLOAD...] [--models] "
               "[--pair-out N=FILE.wav...] [--clock SECONDS] [--channels N] [--host-in FILE.wav] --json\n",
        stderr);
    return 2;
}

bool parseOptions(const QStringList& args, Options& o, QString& error)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--"))) {
        error = QStringLiteral("no part list");
        return false;
    }
    o.parts = parsePartList(args.first(), error);
    if (o.parts.empty())
        return false;
    auto number = [&](const QString& text, double low, double high, double& out) {
        bool ok = false;
        out = text.toDouble(&ok);
        if (!ok || !std::isfinite(out) || out < low || out > high) {
            error = QStringLiteral("bad number \"%1\"").arg(text);
            return false;
        }
        return true;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            o.json = true;
            continue;
        }
        if (a == QLatin1String("--wait-render")) {
            o.waitRender = true;
            continue;
        }
        if (a == QLatin1String("--realtime")) {
            o.realtime = true;
            continue;
        }
        if (a == QLatin1String("--models")) {
            o.models = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString v = args[++i];
        double x = 0.0;
        if (a == QLatin1String("--rate")) {
            if (!number(v, 8000, 192000, x))
                return false;
            o.rate = static_cast<int>(x);
        } else if (a == QLatin1String("--slots")) {
            if (!number(v, 1, ZqInstance::kMaxPatchSlots, x))
                return false;
            o.slotCount = static_cast<int>(x);
        } else if (a == QLatin1String("--swap-every")) {
            if (!number(v, 1, 1e6, o.swapEveryMs))
                return false;
        } else if (a == QLatin1String("--block")) {
            if (!number(v, 1, kMaxBlock, x))
                return false;
            o.block = static_cast<int>(x);
        } else if (a == QLatin1String("--tempo")) {
            if (!number(v, 1, 999, o.tempo))
                return false;
        } else if (a == QLatin1String("--beat")) {
            if (!number(v, -1e6, 1e6, o.beat))
                return false;
        } else if (a == QLatin1String("--bpb")) {
            if (!number(v, 1, 64, o.beatsPerBar))
                return false;
        } else if (a == QLatin1String("--transport")) {
            if (v != QLatin1String("on") && v != QLatin1String("off")) {
                error = QStringLiteral("--transport on|off");
                return false;
            }
            o.transport = v == QLatin1String("on");
        } else if (a == QLatin1String("--seconds")) {
            if (!number(v, 0.0, kMaxRenderSeconds, o.seconds))
                return false;
        } else if (a == QLatin1String("--in")) {
            o.input = v;
        } else if (a == QLatin1String("--channels")) {
            if (!number(v, 1, ZqStreamManager::kSlots, x))
                return false;
            o.channels = static_cast<int>(x);
        } else if (a == QLatin1String("--host-in")) {
            o.hostIn = v;
        } else if (a == QLatin1String("--param")) {
            o.params.push_back(v);
        } else if (a == QLatin1String("--data")) {
            o.data.push_back(v);
        } else if (a == QLatin1String("--patch-data")) {
            o.patchData.push_back(v);
        } else if (a == QLatin1String("--events")) {
            o.eventsFile = v;
        } else if (a == QLatin1String("--get")) {
            o.gets.push_back(v);
        } else if (a == QLatin1String("--path-var")) {
            o.pathVars.push_back(v);
        } else if (a == QLatin1String("--content")) {
            o.contentFolders.push_back(v);
        } else if (a == QLatin1String("--out")) {
            o.out = v;
        } else if (a == QLatin1String("--records")) {
            o.records = v;
        } else if (a == QLatin1String("--pair-out")) {
            const int equals = v.indexOf(QLatin1Char('='));
            if (equals <= 0 || equals + 1 >= v.size() || !number(v.left(equals), 2, ZqStreamManager::kOutputBuses, x)
                || x != std::floor(x)) {
                error = QStringLiteral("bad --pair-out %1 (N=FILE.wav, N 2..%2)")
                            .arg(v)
                            .arg(ZqStreamManager::kOutputBuses);
                return false;
            }
            const int pair = static_cast<int>(x);
            if (std::any_of(o.pairOuts.begin(), o.pairOuts.end(), [&](const auto& p) { return p.first == pair; })) {
                error = QStringLiteral("--pair-out %1 is given twice").arg(pair);
                return false;
            }
            o.pairOuts.emplace_back(pair, v.mid(equals + 1));
        } else if (a == QLatin1String("--clock")) {
            if (!number(v, 0, 1.0e9, x))
                return false;
            o.clocked = true;
            o.clockStart = x;
        } else if (a == QLatin1String("--seed")) {
            if (!number(v, 0, 4294967295.0, x))
                return false;
            o.seeded = true;
            o.seed = static_cast<std::uint32_t>(x);
        } else {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    if (o.seconds <= 0.0) {
        error = QStringLiteral("--seconds is needed");
        return false;
    }
    if (o.realtime && o.slotCount > 0) {
        error = QStringLiteral("--realtime does not take --slots");
        return false;
    }
    if (o.swapEveryMs > 0.0 && o.slotCount == 0) {
        error = QStringLiteral("--swap-every needs --slots");
        return false;
    }
    if (!o.json) {
        error = QStringLiteral("--json is needed (the only output form)");
        return false;
    }
    return true;
}

// The input signal, `channels` channels (two at least) of `frames` frames;
// false with a message. Generated signals fill every channel.
bool makeInput(const QString& spec, int rate, std::size_t frames, int channels, std::vector<std::vector<float>>& in)
{
    in.assign(static_cast<size_t>(std::max(channels, kChannels)), std::vector<float>(frames, 0.0f));
    const QStringList f = spec.split(QLatin1Char(':'));
    auto gain = [](double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); };
    bool ok1 = true, ok2 = true;
    if (spec == QLatin1String("silence"))
        return true;
    if (f[0] == QLatin1String("sine") && f.size() == 3) {
        const double hz = f[1].toDouble(&ok1);
        const float g = gain(f[2].toDouble(&ok2));
        if (!ok1 || !ok2 || hz <= 0.0 || hz >= rate / 2.0)
            return complain("bad sine input " + spec), false;
        for (std::size_t k = 0; k < frames; ++k)
            in[0][k] = in[1][k] = g * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(k) / rate));
        for (std::size_t c = 2; c < in.size(); ++c)
            in[c] = in[0];
        return true;
    }
    if (f[0] == QLatin1String("noise") && f.size() == 2) {
        const float g = gain(f[1].toDouble(&ok1));
        if (!ok1)
            return complain("bad noise input " + spec), false;
        std::mt19937 random(1);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (std::size_t k = 0; k < frames; ++k) {
            for (std::vector<float>& channel : in)
                channel[k] = g * uniform(random);
        }
        return true;
    }
    if (f[0] == QLatin1String("impulse") && f.size() <= 2) {
        const double at = f.size() == 2 ? f[1].toDouble(&ok1) : 0.0;
        if (!ok1 || at < 0.0)
            return complain("bad impulse input " + spec), false;
        const auto k = static_cast<std::size_t>(std::llround(at * rate));
        for (std::vector<float>& channel : in) {
            if (k < frames)
                channel[k] = 1.0f;
        }
        return true;
    }
    if (f[0] == QLatin1String("clicks") && f.size() == 2) {
        const double bpm = f[1].toDouble(&ok1);
        if (!ok1 || bpm <= 0.0 || bpm > 1000.0)
            return complain("bad clicks input " + spec), false;
        const double period = 60.0 * rate / bpm;
        for (double at = 0.0; at < static_cast<double>(frames); at += period) {
            const auto k = static_cast<std::size_t>(std::llround(at));
            for (std::vector<float>& channel : in) {
                if (k < frames)
                    channel[k] = 1.0f;
            }
        }
        return true;
    }
    if (channels > kChannels) {
        std::vector<std::vector<float>> decoded;
        if (!decodeChannels(spec, rate, channels, decoded))
            return false;
        for (std::size_t c = 0; c < in.size(); ++c)
            std::copy_n(decoded[c].begin(), std::min(frames, decoded[c].size()), in[c].begin());
        return true;
    }
    std::vector<float> left, right;
    if (!decodeStereo(spec, rate, left, right))
        return false;
    for (std::size_t k = 0; k < frames && k < left.size(); ++k) {
        in[0][k] = left[k];
        in[1][k] = right[k];
    }
    return true;
}

// The folders the content tokens stand for in this run ("/Client/Locations/NAMEPath").
StateMap& locations()
{
    static const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    return *map;
}

// The program's path handler over the run's locations, for every content cache made afterwards.
ZqPathHandler* newPathHandler()
{
    auto* handler = new ZqVantorPathHandler;
    handler->setStateMap(&locations());
    return handler;
}

bool setPathVariable(const QString& text)
{
    const int equals = text.indexOf(QLatin1Char('='));
    const QString name = text.left(std::max(equals, 0));
    if (equals <= 0
        || (name != QLatin1String("RenderedDrumLoops") && name != QLatin1String("ImportedAudio")
            && name != QLatin1String("SampleMetaData")))
        return false;
    const QString folder = QDir(text.mid(equals + 1)).absolutePath();
    const std::string path = "/Client/Locations/" + name.toStdString() + "Path";
    return static_cast<bool>(
        locations().registerProperty(path, StringTranslator::createInitialState(folder.toStdString(), false), true));
}

// The engine's log lines of the run (the destination runs on the idle thread).
std::vector<std::string>& logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// One job at a time on the render thread; the caller waits for it.
class RenderThread
{
public:
    RenderThread()
        : m_thread([this] { loop(); })
    {
    }
    ~RenderThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &job;
        m_wake.notify_all();
        m_done.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    void loop()
    {
        // As the engine's render threads: denormals flushed to zero.
        const ulvo::DenormalGuard denormals;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job; });
            if (m_quit)
                return;
            const std::function<void()>* job = m_job;
            lock.unlock();
            (*job)();
            lock.lock();
            m_job = nullptr;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void()>* m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;
};

// A four-character id ("Mode", "Time") that names a parameter of `part`: its index, else -1.
long namedLikeACode(qkDSP& part, const PartId& id)
{
    bool number = false;
    (void)id.text.toLong(&number);
    if (!id.numeric || number || id.text.size() != 4)
        return -1;
    const QByteArray name = id.text.toUtf8();
    return part.getParameterIndex(name.constData(), 0);
}

// A parameter of `part` by number or by the name its table gives; -1 when none.
long parameterIndex(qkDSP& part, const PartId& id)
{
    if (const long named = namedLikeACode(part, id); named >= 0)
        return named;
    if (id.numeric)
        return id.number >= 0 && id.number < part.getNumParameters(true) ? id.number : -1;
    const QByteArray name = id.name.toUtf8();
    return part.getParameterIndex(name.constData(), 0);
}

// A data id: a number, a four-character code, or a parameter name the table gives (its index).
bool dataId(qkDSP& part, const PartId& id, long& out)
{
    if (id.numeric) {
        out = id.number;
        return true;
    }
    out = parameterIndex(part, id);
    return out >= 0;
}

// The parameter's value and text or the data block's bytes; with `file` the
// block is also written there (a parameter has no block to write).
QJsonObject getJson(qkDSP& part, int partIndex, const QString& idText, double at, const QString& file = QString())
{
    QJsonObject get { { QStringLiteral("at"), at }, { QStringLiteral("part"), partIndex },
        { QStringLiteral("id"), idText } };
    const PartId id = parsePartId(idText);
    if (!id.numeric || namedLikeACode(part, id) >= 0) {
        const long index = parameterIndex(part, id);
        if (index < 0) {
            get.insert(QStringLiteral("error"), QStringLiteral("no such parameter"));
            return get;
        }
        if (!file.isEmpty()) {
            get.insert(QStringLiteral("error"), QStringLiteral("a parameter has no data block to write"));
            return get;
        }
        const float value = part.getParameter(index);
        char text[kParameterTextSize] = {};
        const qkParameterInfo* info = part.getParameterInfo(index);
        if (info && info->type)
            info->type->value2string(text, value);
        get.insert(QStringLiteral("value"), static_cast<double>(value));
        get.insert(QStringLiteral("text"), QString::fromUtf8(text));
        return get;
    }
    long size = 0;
    const char* data = part.getData(id.number, size);
    const long len = data && size > 0 ? std::min<long>(size, kMaxPayloadBytes) : 0;
    const QByteArray bytes(data ? data : "", static_cast<int>(len));
    if (!file.isEmpty()) {
        // The whole block: the cap above only bounds the JSON's listing.
        const qint64 whole = data && size > 0 ? size : 0;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data ? data : "", whole) != whole
            || !out.flush())
            get.insert(QStringLiteral("error"), QStringLiteral("cannot write %1").arg(file));
        else
            get.insert(QStringLiteral("file"), file);
    }
    QJsonArray ints, floats;
    for (long k = 0; k + 4 <= len; k += 4) {
        std::int32_t i = 0;
        float f = 0.0f;
        std::memcpy(&i, bytes.constData() + k, 4);
        std::memcpy(&f, bytes.constData() + k, 4);
        ints.append(static_cast<double>(i));
        floats.append(std::isfinite(f) ? QJsonValue(static_cast<double>(f)) : QJsonValue(QJsonValue::Null));
    }
    const int zero = bytes.indexOf('\0');
    get.insert(QStringLiteral("len"), static_cast<double>(len));
    get.insert(QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()));
    get.insert(QStringLiteral("ints"), ints);
    get.insert(QStringLiteral("floats"), floats);
    get.insert(QStringLiteral("text"), QString::fromUtf8(zero >= 0 ? bytes.left(zero) : bytes));
    return get;
}

} // namespace

int runPart(const QStringList& args)
{
    Options o;
    QString error;
    if (!parseOptions(args, o, error))
        return usage(error);
    logLines().clear();
    ZqLOGDestination([](const char* text) { logLines().emplace_back(text); });
    // The render runs as fast as it can, not against the clock: the
    // instance's processor-load guard has no deadline to keep here.
    ZqVoiceManager::setOfflineRender(true);

    std::vector<PartEvent> events;
    if (!o.eventsFile.isEmpty()) {
        QFile file(o.eventsFile);
        if (!file.open(QIODevice::ReadOnly))
            return complain("cannot read " + o.eventsFile), 1;
        std::optional<std::vector<PartEvent>> read = parsePartEvents(file.read(kMaxEventsFileBytes + 1), o.rate, error);
        if (!read)
            return complain(error), 1;
        events = std::move(*read);
    }

    const auto total = static_cast<std::size_t>(std::llround(o.seconds * o.rate));
    std::vector<std::vector<float>> in;
    if (!makeInput(o.input, o.rate, total, o.channels, in))
        return 1;
    // The host's inputs: the --in signal's pair, or the --host-in file's channels.
    int hostInputs = kChannels;
    std::vector<std::vector<float>> hostIn;
    if (!o.hostIn.isEmpty()) {
        if (!o.pairOuts.empty())
            return usage(QStringLiteral("--host-in and --pair-out do not go together"));
        if (!decodeChannels(o.hostIn, o.rate, ZqStreamManager::kSlots, hostIn, &hostInputs))
            return 1;
        if (hostInputs < 1 || hostInputs > ZqStreamManager::kSlots)
            return complain(
                       QStringLiteral("%1 has %2 channels, at most 8 are host inputs").arg(o.hostIn).arg(hostInputs)),
                   1;
        hostIn.resize(static_cast<size_t>(hostInputs));
        for (std::vector<float>& channel : hostIn)
            channel.resize(total, 0.0f);
    }

    // The stream, the buses, the voices, the content cache and the patch.
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(o.rate));
    stream.setMaxFrames(o.block);
    stream.setNumInputChannels(kChannels);
    stream.setNumOutputChannels(kChannels);
    (void)stream.setTempo(o.tempo);
    stream.setBeatsPerBar(o.beatsPerBar);
    stream.setReferenceBeat(0.0);
    stream.setCurrentBeat(o.beat);
    stream.setTransportRunning(o.transport);
    ZqStreamManager streams;
    if (!streams.reset(o.block, hostInputs, 0))
        return complain(QStringLiteral("the stream manager refused a block of %1").arg(o.block)), 1;
    // The host's outputs: the main pair, then one pair for each output bus past it.
    constexpr int kHostOutputs = kChannels + 2 * (ZqStreamManager::kOutputBuses - 1);
    auto hostChannelOfPair = [](int pair) { return kChannels + 2 * (pair - 2); };
    if (!o.pairOuts.empty())
        streams.setHostOutputCount(kHostOutputs);
    for (const auto& pairOut : o.pairOuts) {
        if (!streams.outputChannelConnected(hostChannelOfPair(pairOut.first), true)
            || !streams.outputChannelConnected(hostChannelOfPair(pairOut.first) + 1, true))
            return complain(QStringLiteral("the stream manager refused output pair %1").arg(pairOut.first)), 1;
    }
    ZqVoiceManager voices;
    for (const QString& pathVar : o.pathVars) {
        if (!setPathVariable(pathVar))
            return usage(QStringLiteral("bad --path-var %1 (RenderedDrumLoops, ImportedAudio or SampleMetaData=DIR)")
                             .arg(pathVar));
    }
    ZqPathHandler::setZqPathHandler(&newPathHandler);
    // The packed file system over the given content folders.
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    for (const QString& folder : o.contentFolders) {
        if (!vfs->watchPath(folder.toUtf8().constData()))
            return complain(QStringLiteral("no content folder %1").arg(folder)), 1;
    }
    const std::unique_ptr<ulvoVfsFileEngineHandler> vfsHandler
        = o.contentFolders.empty() ? nullptr : std::make_unique<ulvoVfsFileEngineHandler>(vfs);
    ZqContent content;
    // The host above the patch and the parts' notice observers outlive the patch.
    PartHost host;
    std::vector<std::unique_ptr<PartNotices>> notices;
    ZqPatch patch(&host, &stream, &content, &voices, &streams);
    std::vector<ZqPatch::PartSpec> specs;
    for (std::size_t i = 0; i < o.parts.size(); ++i) {
        ZqPatch::PartSpec spec;
        spec.type = o.parts[i].toStdString();
        spec.name = spec.type + std::to_string(i);
        spec.children = i == 0 ? static_cast<int>(o.parts.size()) - 1 : 0;
        specs.push_back(std::move(spec));
    }
    PartRecords records;
    // A lone MIDI part gets the recording child too: its notes are what it makes.
    (void)ZqPartFactory::builtIn().rows(); // fills the registry
    const bool recordMidi = !o.records.isEmpty()
        || (o.parts.size() == 1 && ZqPartFactory::builtIn().partCategory(o.parts.front().toUtf8().constData()) == 1);
    if (recordMidi) {
        // The recording child: the first part's last child.
        registerRecorderType();
        ZqPatch::PartSpec spec;
        spec.type = kRecorderType;
        spec.name = spec.type;
        specs.push_back(std::move(spec));
        specs.front().children = static_cast<int>(specs.size()) - 1;
    }
    if (!patch.setPartTree(specs))
        return complain("the patch cannot hold these parts (see the warning)"), 1;
    for (int i = 0; i < patch.numParts(); ++i) {
        if (!patch.getPartPointer(i))
            return complain(QStringLiteral("part %1 (%2) has no class to play it")
                                .arg(i)
                                .arg(QString::fromStdString(patch.getPartType(i)))),
                   1;
    }
    if (recordMidi && !records.attach(patch.getPartPointer(patch.numParts() - 1)))
        return complain("the recording child is missing"), 1;
    if (recordMidi)
        records.tapAutomation(patch);
    useToolSampleReader(patch, o.rate);
    if (o.seeded)
        seedParts(patch, o.seed);
    // The undo clock: --clock plus the time of the line being applied.
    std::atomic<double> clockSeconds { o.clockStart };
    if (o.clocked)
        setUndoClocks(patch, [&clockSeconds] { return clockSeconds.load(std::memory_order_relaxed); });
    // What the host and the patch answer the parts, before anything renders.
    for (const QString& text : o.patchData) {
        const int equals = text.indexOf(QLatin1Char('='));
        const PartId id = parsePartId(text.left(std::max(equals, 0)));
        if (equals <= 0 || !id.numeric)
            return usage("bad --patch-data " + text);
        const std::optional<QByteArray> payload = parsePayload(text.mid(equals + 1), error);
        if (!payload)
            return complain(error), 1;
        if (id.number == qkFourCC("dfvl") || id.number == qkFourCC("auqu"))
            host.setAnswer(id.number, *payload);
        else
            patch.setPartAnswer(id.number, payload->constData(), payload->size());
    }
    for (int i = 0; i < patch.numParts(); ++i) {
        notices.push_back(std::make_unique<PartNotices>(i));
        (void)patch.getPartPointer(i)->addObserver(notices.back().get());
    }
    patch.reset(&stream);
    const long startFlags = (o.transport ? qkDSP::kResyncRunning : qkDSP::kResyncStopped) | qkDSP::kResyncJump
        | qkDSP::kResyncTempo | qkDSP::kResyncBarLength;
    patch.resync(startFlags, o.beat);

    auto partAt = [&](int index) -> qkDSP* { return patch.getPartPointer(index); };

    // The instance beside the patch: its text in every slot.
    std::unique_ptr<ZqInstance> instance;
    std::string patchText;
    int swaps = 0;
    auto freshCopy = [&] { return instance->createPatch(patchText.c_str(), static_cast<long>(patchText.size())); };
    if (o.slotCount > 0) {
        instance = std::make_unique<ZqInstance>(ZqStreamInfo { kChannels, kChannels });
        long length = 0;
        const char* text = patch.getState(length);
        patchText.assign(text ? text : "", text ? static_cast<size_t>(length) : 0);
        for (int s = 0; s < o.slotCount; ++s) {
            std::unique_ptr<ZqPatch> copy = freshCopy();
            if (!copy || !instance->setPatchSlot(s, std::move(copy), true, false))
                return complain("the instance cannot hold a copy of the patch"), 1;
        }
    }
    const auto swapFrames = static_cast<std::size_t>(std::llround(o.swapEveryMs / 1000.0 * o.rate));
    std::size_t nextSwap = swapFrames;

    // --param and --data before the first block.
    QJsonArray dataAccepted;
    for (const QString& text : o.params) {
        int p = 0;
        QString rest;
        const int equals = text.lastIndexOf(QLatin1Char('='));
        if (!splitPartPrefix(text, p, rest) || equals < 0 || !partAt(p))
            return usage("bad --param " + text);
        rest = rest.left(rest.lastIndexOf(QLatin1Char('=')));
        const long index = parameterIndex(*partAt(p), parsePartId(rest));
        bool ok = false;
        float value = 0.0f;
        const QString valueText = text.mid(equals + 1);
        if (valueText.startsWith(QLatin1String("text:"))) {
            // A value as the user types it, read by the record's type.
            const qkParameterInfo* info = index >= 0 ? partAt(p)->getParameterInfo(index) : nullptr;
            ok = info && info->type;
            if (ok) {
                const QByteArray typed = valueText.mid(5).toUtf8();
                value = info->type->string2value(typed.constData(), partAt(p)->getParameter(index));
            }
        } else {
            value = valueText.toFloat(&ok);
        }
        if (!ok || index < 0)
            return usage("bad --param " + text);
        partAt(p)->setParameter(index, value);
    }
    for (const QString& text : o.data) {
        int p = 0;
        QString rest;
        const int equals = text.indexOf(QLatin1Char('='));
        if (!splitPartPrefix(text, p, rest) || equals < 0 || !partAt(p))
            return usage("bad --data " + text);
        const QString idText = rest.left(rest.indexOf(QLatin1Char('=')));
        long id = 0;
        if (!dataId(*partAt(p), parsePartId(idText), id))
            return usage("bad --data id " + idText);
        const std::optional<QByteArray> payload = parsePayload(text.mid(equals + 1), error);
        if (!payload)
            return complain(error), 1;
        dataAccepted.append(partAt(p)->setData(id, payload->constData(), payload->size()));
    }

    // The working buffers and the output.
    std::vector<std::vector<float>> work(ZqStreamManager::kSlots, std::vector<float>(static_cast<size_t>(o.block)));
    float* workSlots[ZqStreamManager::kSlots];
    float* inputSlots[ZqStreamManager::kSlots] = {};
    for (int c = 0; c < ZqStreamManager::kSlots; ++c)
        workSlots[c] = work[static_cast<size_t>(c)].data();
    std::vector<std::vector<float>> out(kMaxOutputChannels, std::vector<float>(total, 0.0f));
    // The connected pairs' host buffers for one block and what they got over the run.
    std::vector<std::vector<float>> pairBlock(2 * o.pairOuts.size(), std::vector<float>(static_cast<size_t>(o.block)));
    std::vector<std::vector<std::vector<float>>> pairOut(
        o.pairOuts.size(), std::vector<std::vector<float>>(kChannels, std::vector<float>(total, 0.0f)));
    float* hostOutputs[kHostOutputs] = {};
    for (std::size_t k = 0; k < o.pairOuts.size(); ++k) {
        const int left = hostChannelOfPair(o.pairOuts[k].first);
        hostOutputs[left] = pairBlock[2 * k].data();
        hostOutputs[left + 1] = pairBlock[2 * k + 1].data();
    }
    hostOutputs[0] = workSlots[0];
    hostOutputs[1] = workSlots[1];
    int outputChannels = o.channels > 0 ? o.channels : kChannels;
    const int inputChannels = static_cast<int>(in.size());
    const long inputLayout = o.channels > 0 ? ZqPatch::layoutBits(o.channels) : 0;
    std::vector<char> silentBlocks;
    std::vector<char> formats;
    // Every event and swap point may cut a block in two.
    silentBlocks.reserve(
        total / static_cast<size_t>(o.block) + events.size() + 2 + (swapFrames ? total / swapFrames + 1 : 0));
    formats.reserve(silentBlocks.capacity());
    int voicesMax = 0;
    ulvo::RealtimeScope::Counts counts;
    bool firstBlockDone = false;

    // Renders frames [from, to) in blocks on the render thread.
    auto renderSpan = [&](std::size_t from, std::size_t to) {
        auto blocks = [&](std::size_t a, std::size_t b) {
            for (std::size_t at = a; at < b;) {
                const auto n = static_cast<long>(std::min<std::size_t>(static_cast<size_t>(o.block), b - at));
                // The live input as parts that read the host's inputs see it.
                for (int c = 0; c < hostInputs; ++c)
                    inputSlots[c] = (hostIn.empty() ? in : hostIn)[static_cast<size_t>(c)].data() + at;
                // Connected pairs: the buses point at the host's buffers (and clear them) before the input arrives.
                if (!o.pairOuts.empty())
                    streams.preRender(inputSlots, hostOutputs, static_cast<int>(n), 0);
                bool live = false;
                for (int c = 0; c < inputChannels; ++c) {
                    const float* src = in[static_cast<size_t>(c)].data() + at;
                    std::copy(src, src + n, workSlots[c]);
                    live = live || std::any_of(src, src + n, [](float s) { return s != 0.0f; });
                }
                for (int c = inputChannels; c < ZqStreamManager::kSlots; ++c)
                    std::fill(workSlots[c], workSlots[c] + n, 0.0f);
                streams.setInputBuffers(inputSlots);
                records.beginBlock(at);
                host.beginBlock(at);
                long flags = live
                    ? (qkDSP::kFlagOutputSilent | inputLayout)
                    : (qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent | qkDSP::kFlagClearOutputs | inputLayout);
                // A part rendering offline on a thread of its own has the patch
                // meanwhile (the program renders such loops from a second patch).
                if (offlineRenderRunning(patch)) {
                    for (int c = 0; c < ZqStreamManager::kSlots; ++c)
                        std::fill(workSlots[c], workSlots[c] + n, 0.0f);
                    flags |= qkDSP::kFlagOutputSilent;
                } else {
                    patch.render(nullptr, workSlots, n, flags, 0);
                    voicesMax = std::max(voicesMax, patch.numVoices());
                }
                if (!o.pairOuts.empty()) {
                    streams.postRender(inputSlots, hostOutputs, static_cast<int>(n), 0);
                    for (std::size_t k = 0; k < o.pairOuts.size(); ++k) {
                        for (int c = 0; c < kChannels; ++c) {
                            const float* src = pairBlock[2 * k + static_cast<size_t>(c)].data();
                            std::copy(src, src + n, pairOut[k][static_cast<size_t>(c)].data() + at);
                        }
                    }
                }
                if (instance)
                    instance->renderPatches(static_cast<int>(n));
                silentBlocks.push_back((flags & qkDSP::kFlagOutputSilent) ? 1 : 0);
                formats.push_back(static_cast<char>((flags & ZqPatch::kLayoutMask) >> 20));
                if (o.channels == 0 && !(flags & qkDSP::kFlagOutputSilent))
                    outputChannels = std::max(outputChannels, ZqPatch::layoutChannels(flags));
                for (int c = 0; c < kMaxOutputChannels; ++c)
                    std::copy(workSlots[c], workSlots[c] + n, out[static_cast<size_t>(c)].data() + at);
                (void)stream.updateCurrentBeat(static_cast<int>(n));
                at += static_cast<std::size_t>(n);
            }
        };
        if (from >= to)
            return;
        std::size_t start = from;
        if (!firstBlockDone) {
            // The first block may set things up; what counts starts after it.
            const std::size_t end = std::min(to, from + static_cast<std::size_t>(o.block));
            blocks(from, end);
            firstBlockDone = true;
            start = end;
        }
        const ulvo::RealtimeScope scope;
        blocks(start, to);
        const ulvo::RealtimeScope::Counts c = scope.counts();
        counts.allocations += c.allocations;
        counts.frees += c.frees;
        counts.lockWaits += c.lockWaits;
        counts.logCalls += c.logCalls;
    };

    std::size_t noticeFrame = 0;
    auto idlePass = [&] {
        for (const auto& n : notices)
            n->setFrame(noticeFrame);
        patch.idle();
        if (instance)
            instance->idlePatches();
        content.idle();
        ZqLOGFlush();
    };

    QJsonArray gets;
    QJsonArray undoLines;
    // One line of the events file at `frame` on the calling thread; false when it names nothing.
    auto applyEvent = [&](const PartEvent& e, std::size_t frame) {
        qkDSP* part = partAt(e.part);
        if (!part) {
            complain(QStringLiteral("an event names part %1, which the patch does not have").arg(e.part));
            return false;
        }
        bool ok = true;
        const double at = static_cast<double>(frame) / o.rate;
        clockSeconds.store(o.clockStart + at, std::memory_order_relaxed);
        switch (e.kind) {
        case PartEvent::Note:
        case PartEvent::Off:
        case PartEvent::Midi:
        case PartEvent::Cc: {
            qkMidiMessage message {};
            for (int k = 0; k < 4 && k < e.bytes.size(); ++k)
                message[static_cast<size_t>(k)] = static_cast<std::uint8_t>(e.bytes[k]);
            (void)part->midi(message);
            break;
        }
        case PartEvent::Record: {
            unsigned char record[52] = {};
            std::memcpy(record, e.bytes.constData(), static_cast<size_t>(std::min(52, e.bytes.size())));
            (void)part->midi(record);
            break;
        }
        case PartEvent::Param: {
            const long index = parameterIndex(*part, parsePartId(e.id));
            if (index < 0) {
                complain("an event names no parameter " + e.id);
                ok = false;
            } else {
                part->setParameter(index, e.value);
            }
            break;
        }
        case PartEvent::Data: {
            long id = 0;
            if (!dataId(*part, parsePartId(e.id), id)) {
                complain("an event names no data id " + e.id);
                ok = false;
            } else {
                dataAccepted.append(part->setData(id, e.bytes.constData(), e.bytes.size()));
            }
            break;
        }
        case PartEvent::Get:
            gets.append(getJson(*part, e.part, e.id, at));
            break;
        case PartEvent::Undo:
        case PartEvent::Redo: {
            NewUndoableSequencerDataModel* model = undoModelOf(*part);
            if (!model) {
                complain(QStringLiteral("part %1 has no undo model").arg(e.part));
                ok = false;
                break;
            }
            const bool undo = e.kind == PartEvent::Undo;
            const bool available = undo ? model->undoAvailable() : model->redoAvailable();
            if (undo)
                model->doUndoStep();
            else
                model->doRedoStep();
            undoLines.append(QJsonObject { { QStringLiteral("at"), at }, { QStringLiteral("part"), e.part },
                { QStringLiteral("verb"), undo ? QStringLiteral("undo") : QStringLiteral("redo") },
                { QStringLiteral("available"), available }, { QStringLiteral("undoAvailable"), model->undoAvailable() },
                { QStringLiteral("redoAvailable"), model->redoAvailable() } });
            break;
        }
        }
        return ok;
    };
    auto isMidiEvent = [](const PartEvent& e) {
        return e.kind == PartEvent::Note || e.kind == PartEvent::Off || e.kind == PartEvent::Midi
            || e.kind == PartEvent::Cc || e.kind == PartEvent::Record;
    };
    RenderThread renderThread;
    const auto idleFrames = static_cast<std::size_t>(std::max(1.0, std::round(kIdleSeconds * o.rate)));
    std::size_t nextIdle = idleFrames;
    std::size_t frame = 0;
    std::size_t nextEvent = 0;
    bool failed = false;
    if (o.realtime) {
        std::vector<std::size_t> midiEvents;
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (isMidiEvent(events[k]) && !partAt(events[k].part))
                return complain(
                           QStringLiteral("an event names part %1, which the patch does not have").arg(events[k].part)),
                       1;
            if (isMidiEvent(events[k]))
                midiEvents.push_back(k);
        }
        // The lines of frame 0 set the patch up before the render starts, as
        // the offline run applies them before its first block.
        std::vector<bool> applied(events.size(), false);
        for (std::size_t k = 0; k < events.size() && !failed; ++k) {
            if (isMidiEvent(events[k]) || events[k].frame > 0)
                continue;
            for (const auto& n : notices)
                n->setFrame(0);
            failed = !applyEvent(events[k], 0);
            applied[k] = true;
        }
        std::atomic<std::size_t> reached { 0 };
        std::thread audio([&] {
            const ulvo::DenormalGuard denormals;
            const auto start = std::chrono::steady_clock::now();
            std::size_t nextMidi = 0;
            for (std::size_t at = 0; at < total;) {
                while (nextMidi < midiEvents.size()
                    && static_cast<std::size_t>(events[midiEvents[nextMidi]].frame) <= at) {
                    const PartEvent& e = events[midiEvents[nextMidi++]];
                    unsigned char record[52] = {};
                    std::memcpy(record, e.bytes.constData(), static_cast<size_t>(std::min(52, e.bytes.size())));
                    if (e.kind == PartEvent::Record) {
                        (void)partAt(e.part)->midi(record);
                    } else {
                        qkMidiMessage message {};
                        std::memcpy(message.data(), record, message.size());
                        (void)partAt(e.part)->midi(message);
                    }
                }
                std::size_t to = std::min(total, at + static_cast<std::size_t>(o.block));
                if (nextMidi < midiEvents.size())
                    to = std::min(to, std::max(at + 1, static_cast<std::size_t>(events[midiEvents[nextMidi]].frame)));
                renderSpan(at, to);
                at = to;
                reached.store(at, std::memory_order_release);
                std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(at) / o.rate));
            }
        });
        auto lastIdle = std::chrono::steady_clock::now();
        auto waitFor = [&](std::size_t until) {
            while (reached.load(std::memory_order_acquire) < until) {
                if (std::chrono::steady_clock::now() - lastIdle >= std::chrono::duration<double>(kIdleSeconds)) {
                    noticeFrame = reached.load();
                    idlePass();
                    lastIdle = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        for (std::size_t k = 0; k < events.size() && !failed; ++k) {
            const PartEvent& e = events[k];
            if (isMidiEvent(e) || applied[k])
                continue;
            waitFor(static_cast<std::size_t>(e.frame));
            for (const auto& n : notices)
                n->setFrame(reached.load());
            if (!applyEvent(e, reached.load())) {
                failed = true;
                break;
            }
        }
        waitFor(failed ? 0 : total);
        // A failed line ends the run early: the render finishes its span regardless.
        audio.join();
        frame = total;
    }
    while (!failed && !o.realtime) {
        // The events of this frame, on the calling thread while the render waits.
        for (const auto& n : notices)
            n->setFrame(frame);
        while (nextEvent < events.size() && static_cast<std::size_t>(events[nextEvent].frame) <= frame) {
            if (!applyEvent(events[nextEvent++], frame)) {
                failed = true;
                break;
            }
        }
        if (failed || frame >= total)
            break;
        // Up to the next event or past the next idle point, whichever is first.
        std::size_t to = total;
        if (nextEvent < events.size())
            to = std::min(to, std::max(frame + 1, static_cast<std::size_t>(events[nextEvent].frame)));
        const std::size_t blocksToIdle = nextIdle > frame
            ? (nextIdle - frame + static_cast<size_t>(o.block) - 1) / static_cast<size_t>(o.block)
            : 1;
        to = std::min(to, frame + blocksToIdle * static_cast<size_t>(o.block));
        if (instance && swapFrames > 0)
            to = std::min(to, std::max(frame + 1, nextSwap));
        const std::function<void()> job = [&, from = frame, to] { renderSpan(from, to); };
        renderThread.run(job);
        frame = to;
        while (nextIdle <= frame) {
            noticeFrame = frame;
            idlePass();
            nextIdle += idleFrames;
        }
        while (instance && swapFrames > 0 && nextSwap <= frame && frame < total) {
            std::unique_ptr<ZqPatch> copy = freshCopy();
            if (!copy || !instance->setPatchSlot(0, std::move(copy), true, false)) {
                complain("a fresh copy of the patch could not be made");
                failed = true;
                break;
            }
            ++swaps;
            nextSwap += swapFrames;
        }
    }
    if (failed)
        return 1;
    noticeFrame = total;
    idlePass();
    if (o.waitRender) {
        // Renders on parts' own threads: idle passes until they are released.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (offlineRenderRunning(patch)) {
            if (std::chrono::steady_clock::now() > until)
                return complain("an offline render did not finish within 120 s"), 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            idlePass();
        }
    }
    // Patches still fading leave at the next blocks; each idle pass destroys one.
    for (int k = 0; instance && k < 4 * ZqInstance::kMaxPatchSlots + swaps; ++k) {
        const ZqInstance::Counts c = instance->counts();
        if (c.destroyed >= c.retired && k > 2)
            break;
        instance->renderPatches(o.block);
        instance->idlePatches();
    }
    for (const QString& text : o.gets) {
        int p = 0;
        QString rest;
        if (!splitPartPrefix(text, p, rest) || !partAt(p))
            return usage("bad --get " + text);
        // "ID=FILE" also writes the block to FILE.
        const int equals = rest.indexOf(QLatin1Char('='));
        const QString file = equals > 0 ? rest.mid(equals + 1) : QString();
        if (equals > 0 && file.isEmpty())
            return usage("bad --get " + text);
        const QString id = equals > 0 ? rest.left(equals) : rest;
        const QJsonObject get = getJson(*partAt(p), p, id, static_cast<double>(total) / o.rate, file);
        if (!file.isEmpty() && get.contains(QStringLiteral("error")))
            return complain(get.value(QStringLiteral("error")).toString()), 1;
        gets.append(get);
    }
    ZqLOGFlush();
    ZqLOGDestination(nullptr);

    // The figures.
    out.resize(static_cast<std::size_t>(outputChannels));
    QJsonArray peak, rms, silent, logs;
    long nonFinite = 0;
    for (const std::vector<float>& channel : out) {
        double p = 0.0, sum = 0.0;
        for (const float s : channel) {
            if (!std::isfinite(s)) {
                ++nonFinite;
                continue;
            }
            p = std::max(p, static_cast<double>(std::fabs(s)));
            sum += static_cast<double>(s) * s;
        }
        peak.append(p);
        rms.append(channel.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(channel.size())));
    }
    for (const char s : silentBlocks)
        silent.append(s != 0);
    QJsonArray formatList;
    for (const char f : formats)
        formatList.append(static_cast<int>(f));
    for (const std::string& line : logLines())
        logs.append(QString::fromStdString(line));
    if (!o.out.isEmpty() && !writeWav(o.out, o.rate, out))
        return 1;
    QJsonObject pairPeaks;
    for (std::size_t k = 0; k < o.pairOuts.size(); ++k) {
        if (!writeWav(o.pairOuts[k].second, o.rate, pairOut[k]))
            return 1;
        QJsonArray pairPeak;
        for (const std::vector<float>& channel : pairOut[k]) {
            double p = 0.0;
            for (const float s : channel)
                p = std::isfinite(s) ? std::max(p, static_cast<double>(std::fabs(s))) : p;
            pairPeak.append(p);
        }
        pairPeaks.insert(QString::number(o.pairOuts[k].first), pairPeak);
    }
    if (!o.records.isEmpty() && !records.write(o.records, error))
        return complain(error), 1;
    QJsonObject result { { QStringLiteral("frames"), static_cast<double>(total) }, { QStringLiteral("rate"), o.rate },
        { QStringLiteral("channels"), outputChannels }, { QStringLiteral("peak"), peak },
        { QStringLiteral("rms"), rms }, { QStringLiteral("nonFinite"), static_cast<double>(nonFinite) },
        { QStringLiteral("silentBlocks"), silent }, { QStringLiteral("formats"), formatList },
        { QStringLiteral("voicesMax"), voicesMax }, { QStringLiteral("dataAccepted"), dataAccepted },
        { QStringLiteral("gets"), gets }, { QStringLiteral("undo"), undoLines }, { QStringLiteral("logs"), logs },
        { QStringLiteral("hostData"), host.json() },
        { QStringLiteral("realtime"),
            QJsonObject { { QStringLiteral("allocations"), static_cast<double>(counts.allocations) },
                { QStringLiteral("frees"), static_cast<double>(counts.frees) },
                { QStringLiteral("lockWaits"), static_cast<double>(counts.lockWaits) },
                { QStringLiteral("logCalls"), static_cast<double>(counts.logCalls) } } } };
    QJsonArray noticeList, steps;
    for (const auto& n : notices) {
        n->appendTo(noticeList);
        n->appendStepsTo(steps);
    }
    result.insert(QStringLiteral("notices"), noticeList);
    result.insert(QStringLiteral("steps"), steps);
    if (o.models)
        result.insert(QStringLiteral("models"), modelsJson(patch));
    if (records.attached()) {
        result.insert(QStringLiteral("midiOut"), records.midiOut());
        result.insert(QStringLiteral("automation"), records.automation());
    }
    if (!o.pairOuts.empty())
        result.insert(QStringLiteral("pairPeak"), pairPeaks);
    if (instance) {
        const ZqInstance::Counts c = instance->counts();
        result.insert(QStringLiteral("slots"),
            QJsonObject { { QStringLiteral("slots"), o.slotCount }, { QStringLiteral("swaps"), swaps },
                { QStringLiteral("created"), static_cast<double>(c.created) },
                { QStringLiteral("destroyed"), static_cast<double>(c.destroyed) },
                { QStringLiteral("retired"), static_cast<double>(c.retired) } });
    }
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

} // namespace enginetool
