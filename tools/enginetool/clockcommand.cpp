#include "clockcommand.h"

#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"

#include "devices/ulvonullaudiodevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/timedrepeater.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace enginetool
{

namespace
{

// A deck as the sync groups see it: its own tempo, its beat running at it.
class ClockDeck : public ulvo::Syncable, public ulvo::PostAudioSyncable, public ulvo::refcounted
{
public:
    double tempo() const override { return bpm; }
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int) override
    {
        if (!isMaster) {
            bpm = info->getBeatsPerMinute();
            beat = info->getCurrentBeat();
        }
    }
    void postAudioSync(const ulvo::refptr<ulvo::SyncInfo>&, bool, int frames) override
    {
        beat += bpm / (rate * 60.0) * frames;
    }
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info) override
    {
        info->setBeatsPerMinute(bpm);
        info->setCurrentBeat(beat);
    }
    void resetPhaseTo(const double& b) override { beat = b; }

    double bpm = 120.0;
    double beat = 0.0;
    double rate = 44100.0;
};

// One engine block as the audio callback runs it: the render calls, the
// sync groups around the (absent) mixer, then engine time.
class ClockCallback : public ulvoDeviceCallback
{
public:
    ClockCallback(VantorTimer& timer, ulvo::SyncUpdater& updater, double rate)
        : m_timer(timer)
        , m_updater(updater)
        , m_rate(rate)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int, float**, int frames) override
    {
        const double seconds = m_block == longAt ? longSeconds : frames / m_rate;
        const int blockFrames = static_cast<int>(std::lround(seconds * m_rate));
        m_timer.processScheduledRealTimeCalls();
        m_updater.updateSync(blockFrames, static_cast<float>(m_rate));
        m_updater.postAudioSync(blockFrames);
        m_timer.updateTime(seconds);
        lastSeconds = seconds;
        ++m_block;
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    long longAt = -1;
    double longSeconds = 0.0;
    double lastSeconds = 0.0;

private:
    VantorTimer& m_timer;
    ulvo::SyncUpdater& m_updater;
    const double m_rate;
    long m_block = 0;
};

constexpr int kDecks = 4;

// The properties the deck and master controls own, as they register them.
void registerDeckProperties(StateMap* map, const std::map<int, std::pair<double, bool>>& tempos)
{
    map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
    for (int k = 1; k <= kDecks; ++k) {
        const std::string deck = "/Engine/Deck" + std::to_string(k);
        const auto it = tempos.find(k);
        const float bpm = it != tempos.end() ? static_cast<float>(it->second.first) : 120.0f;
        const ulvo::refptr<Property> tempo = map->registerProperty(deck + "/CurrentBPM",
            NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 999.0f, 0.0f, "%.2f", 0), true);
        if (auto* t = qobject_cast<NormalizedFloatTranslator*>(tempo->translator().get()))
            t->setUnnormalized(bpm);
        const bool analysed = it != tempos.end() && it->second.second;
        map->registerProperty(deck + "/Track/SongAnalyzed",
            TwoStateTranslator::createInitialState(analysed, false, "Off", "On", false), true);
        map->registerProperty(deck + "/Track/PlayPauseLEDState",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty(deck + "/Track/ButtonFlashState",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    }
}

void setMasterTempo(StateMap* map, double bpm)
{
    const ulvo::refptr<Property> tempo = map->registerProperty("/Engine/Master/MasterTempo",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 999.0f, 0.0f, "%.2f", 0), true);
    if (auto* t = qobject_cast<NormalizedFloatTranslator*>(tempo->translator().get()))
        t->setUnnormalized(static_cast<float>(bpm));
}

// Counts the changes of each flash property between idle passes.
class FlashCounter
{
public:
    explicit FlashCounter(StateMap* map)
    {
        for (int k = 1; k <= kDecks; ++k)
            add(map, "/Engine/Deck" + std::to_string(k) + "/Track/ButtonFlashState");
        add(map, "/Engine/Master/GlobalButtonFlashState");
        add(map, "/Engine/Master/GlobalButtonFlashStateFast");
    }
    void look()
    {
        for (Entry& e : m_entries) {
            const bool now = state(e.property);
            if (now != e.last)
                ++e.toggles;
            e.last = now;
        }
    }
    QJsonObject toJson() const
    {
        QJsonObject out;
        for (const Entry& e : m_entries)
            out[QString::fromStdString(e.path)] = e.toggles;
        return out;
    }

private:
    struct Entry {
        std::string path;
        ulvo::refptr<Property> property;
        bool last = false;
        int toggles = 0;
    };
    static bool state(const ulvo::refptr<Property>& property)
    {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* t = qobject_cast<TwoStateTranslator*>(translator.get());
        return t && t->state();
    }
    void add(StateMap* map, const std::string& path)
    {
        Entry e { path, map->getProperty(path) };
        e.last = state(e.property);
        m_entries.push_back(std::move(e));
    }
    std::vector<Entry> m_entries;
};

int bad(const char* text)
{
    std::fprintf(stderr, "enginetool clock: %s\n", text);
    return 2;
}

bool positive(const QString& text, double& out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out) && out > 0.0;
}

} // namespace

int runClock(const QStringList& args)
{
    double rate = 0, block = 0, blocks = 0;
    double longSeconds = 0, longAt = -1;
    double repeaterDelay = -1, repeaterPeriod = 0;
    double stopMasterAt = -1;
    long group = -1;
    int master = -1;
    std::vector<int> members;
    std::map<int, std::pair<double, bool>> deckTempos;
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const QString value = hasValue ? args[i + 1] : QString();
        if (a == QLatin1String("--json")) {
            json = true;
            continue;
        }
        if (!hasValue)
            return bad("an option lacks its value");
        ++i;
        if (a == QLatin1String("--rate") && positive(value, rate) && rate <= 384000) {
        } else if (a == QLatin1String("--block") && positive(value, block) && block <= 65536) {
        } else if (a == QLatin1String("--blocks") && positive(value, blocks) && blocks <= 10000000) {
        } else if (a == QLatin1String("--long-block")) {
            const QStringList p = value.split(QLatin1Char('@'));
            bool ok = false;
            if (p.size() != 2 || !positive(p[0], longSeconds) || longSeconds > 60)
                return bad("--long-block wants SECONDS@BLOCK");
            longAt = p[1].toUInt(&ok);
            if (!ok)
                return bad("--long-block wants SECONDS@BLOCK");
        } else if (a == QLatin1String("--repeater")) {
            const QStringList p = value.split(QLatin1Char(','));
            bool ok = false;
            if (p.size() != 2 || !positive(p[1], repeaterPeriod))
                return bad("--repeater wants DELAY,PERIOD");
            repeaterDelay = p[0].toDouble(&ok);
            if (!ok || !std::isfinite(repeaterDelay) || repeaterDelay < 0)
                return bad("--repeater wants DELAY,PERIOD");
        } else if (a == QLatin1String("--deck-tempo")) {
            const QStringList kv = value.split(QLatin1Char('='));
            bool ok = false;
            const int deck = kv.value(0).toInt(&ok);
            const QStringList p = kv.value(1).split(QLatin1Char(','));
            double bpm = 0;
            if (kv.size() != 2 || !ok || deck < 1 || deck > 4 || !positive(p[0], bpm) || bpm > 999)
                return bad("--deck-tempo wants K=BPM[,analysed] with K 1 to 4");
            deckTempos[deck] = { bpm, p.size() > 1 && p[1] == QLatin1String("analysed") };
        } else if (a == QLatin1String("--group")) {
            bool ok = false;
            group = value.toLong(&ok);
            if (!ok || group < 0 || group > 15)
                return bad("--group wants 0 to 15");
        } else if (a == QLatin1String("--master") || a == QLatin1String("--member")) {
            bool ok = false;
            const int deck = value.toInt(&ok);
            if (!ok || deck < 1 || deck > 4)
                return bad("decks are 1 to 4");
            if (a == QLatin1String("--master"))
                master = deck;
            else
                members.push_back(deck);
        } else if (a == QLatin1String("--stop-master-at")) {
            bool ok = false;
            stopMasterAt = value.toUInt(&ok);
            if (!ok)
                return bad("--stop-master-at wants a block number");
        } else {
            return bad("unknown option or bad value");
        }
    }
    if (rate <= 0 || block <= 0 || blocks <= 0)
        return bad("--rate, --block and --blocks are needed");
    if ((master > 0 || !members.empty()) && group < 0)
        return bad("--master and --member need --group");

    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    if (!device.setSampleRate(static_cast<unsigned>(rate)) || !device.setBufferSize(static_cast<unsigned>(block)))
        return bad("the null device refused the rate or the block size");

    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    registerDeckProperties(map.get(), deckTempos);
    if (master > 0)
        setMasterTempo(map.get(), deckTempos.count(master) ? deckTempos[master].first : 120.0);
    VantorTimer timer(map.get());
    timer.setEngine(nullptr);
    timer.setAudioThreadReady();
    FlashCounter flashes(map.get());
    const ulvo::refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    std::vector<ulvo::refptr<ClockDeck>> decks;
    for (int k = 1; k <= kDecks; ++k) {
        decks.emplace_back(new ClockDeck);
        decks.back()->rate = rate;
        if (const auto it = deckTempos.find(k); it != deckTempos.end())
            decks.back()->bpm = it->second.first;
        decks.back()->setMasterPhaseStopped(false);
    }
    if (group >= 0) {
        const unsigned long g = static_cast<unsigned long>(group);
        for (int k : members) {
            if (!updater->moveSlaveToSyncGroup(g, decks[static_cast<size_t>(k - 1)]))
                return bad("a member was refused");
        }
        if (master > 0 && !updater->setMasterInSyncGroup(g, decks[static_cast<size_t>(master - 1)]))
            return bad("the master was refused");
    }

    QJsonArray repeaterCalls;
    std::unique_ptr<Vantor::Utils::TimedRepeater> repeater;
    if (repeaterDelay >= 0) {
        repeater = std::make_unique<Vantor::Utils::TimedRepeater>(
            &timer, [&] { repeaterCalls.append(timer.engineTime()); }, repeaterPeriod, repeaterDelay, true);
        repeater->start();
    }

    ClockCallback callback(timer, *updater, rate);
    callback.longAt = static_cast<long>(longAt);
    callback.longSeconds = longSeconds;
    device.setCallback(&callback);
    if (!device.start()) {
        device.setCallback(nullptr);
        return bad("the null device did not start");
    }
    const long idleEvery = static_cast<long>(std::ceil(0.035 * rate / block));
    const long total = static_cast<long>(blocks);
    int takeovers = 0;
    bool wasRunning = false;
    double renderedSinceTick = 0.0;
    bool rendered = true;
    for (long b = 0; b < total && rendered; ++b) {
        if (stopMasterAt >= 0 && b == static_cast<long>(stopMasterAt) && master > 0)
            decks[static_cast<size_t>(master - 1)]->setMasterPhaseStopped(true);
        rendered = device.renderOffline(1);
        // Offline there is no wall clock: the internal timer ticks once per
        // 0.1 s of rendered audio while it stands in.
        if (timer.internalTimerRunning()) {
            renderedSinceTick += callback.lastSeconds;
            while (renderedSinceTick >= VantorTimer::kInternalInterval) {
                renderedSinceTick -= VantorTimer::kInternalInterval;
                timer.internalUpdateTime();
            }
        }
        if ((b + 1) % idleEvery == 0) {
            // The engine's idle cycle: the flash states first, the time service's pass later.
            timer.idle();
            flashes.look();
            updater->reportProblems();
            timer.process();
            if (timer.internalTimerRunning() && !wasRunning)
                ++takeovers;
            if (!timer.internalTimerRunning())
                renderedSinceTick = 0.0;
            wasRunning = timer.internalTimerRunning();
        }
    }
    device.stop();
    device.setCallback(nullptr);
    if (!rendered)
        return bad("the null device did not render");

    // The stream stopped: a group nobody leads or follows adds up its blocks.
    updater->settleDeferredBlocks();
    QJsonObject groups;
    if (group >= 0) {
        const ulvo::SyncGroup* g = updater->group(static_cast<unsigned long>(group));
        groups[QString::number(group)] = QJsonObject { { "beat", g->syncInfo()->getCurrentBeat() },
            { "tempo", g->syncInfo()->getBeatsPerMinute() } };
    }
    const QJsonObject result { { "engineTime", timer.engineTime() }, { "timerTakeovers", takeovers },
        { "repeaterCalls", repeaterCalls }, { "flashToggles", flashes.toJson() }, { "groups", groups } };
    if (json) {
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
    } else {
        std::printf("engine time %.6f s, %d timer takeovers, %d repeater calls\n", timer.engineTime(), takeovers,
            static_cast<int>(repeaterCalls.size()));
    }
    return 0;
}

} // namespace enginetool
