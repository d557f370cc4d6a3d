#pragma once
// Helpers of the track deck control tests: a track-data factory over real
// files (counting, optionally failing or blocking), the preferences a deck
// reads, and a deck host with its track deck over a real state map.

#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/beatjumpcontrol.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/looprollcontrol.h"
#include "engine/deck/quickcuecontrol.h"
#include "engine/deck/slicercontrol.h"
#include "engine/deck/timedisplaycontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sox.h"
#include "trackdata/readers/fileformats.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace deckcontroltest
{

using testsupport::haveSox;

// A stereo 44.1 kHz 16-bit sine of `seconds` named `name` in `folder` (sox).
inline QString soxSine(const QTemporaryDir& folder, const QString& name, double seconds, double hz = 440.0)
{
    const QString path = folder.filePath(name);
    const QStringList args { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds),
        "sine", QString::number(hz), "sine", QString::number(hz) };
    return testsupport::sox(args) == 0 ? path : QString();
}

// 64 KiB of bytes no reader takes, named `name` in `folder`; empty when it
// cannot be written.
inline QString noiseFile(const QTemporaryDir& folder, const QString& name)
{
    QFile noise(folder.filePath(name));
    if (!noise.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919 + 13) & 0xff);
    return noise.write(bytes) == bytes.size() ? noise.fileName() : QString();
}

// Track data of real files, with the keys a test gives them; counts its
// calls, and can throw or hold a call until released.
class TestTrackDataFactory : public ITrackDataFactory
{
public:
    explicit TestTrackDataFactory(std::shared_ptr<ulvoFileFormats> formats)
        : ITrackDataFactory(formats)
        , m_formats(std::move(formats))
    {
    }
    ~TestTrackDataFactory() override { release(); }

    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        ++calls;
        if (throwing)
            throw std::runtime_error("no track data");
        if (blocking) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_open; });
        }
        if (returnsNothing)
            return {};
        ulvo::refptr<ITrackData> track(new FileTrackData(path, m_formats));
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto key = m_keys.find(path);
        if (key != m_keys.end())
            track->setKey(key->second);
        return track;
    }
    // The key the library holds for a file (any thread before its load).
    void setKey(const QString& path, int key)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_keys[path] = key;
    }
    bool saveCacheEntries() override { return true; }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }

    std::atomic<int> calls { 0 };
    std::atomic<bool> throwing { false };
    std::atomic<bool> blocking { false };
    std::atomic<bool> returnsNothing { false };

private:
    const std::shared_ptr<ulvoFileFormats> m_formats;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    std::map<QString, int> m_keys;
};

// The settings a track deck reads, with their shipped shape.
inline void registerDeckSettings(StateMap* map, int decks = 1)
{
    map->registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialStateCStr(
            0, 0, { ".mp3", ".m4a", ".wav", ".aif", ".aiff", ".flac", ".ogg" }, 0, false),
        false);
    for (int d = 1; d <= decks; ++d) {
        map->registerProperty("/Engine/Mixer/Channel" + std::to_string(d) + "/DSPType",
            StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), false);
    }
}

// One deck host ("/Engine/Deck1") with its track deck control.
struct DeckHostRig {
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    // The engine's preferences, free-standing over the map.
    EnginePreferences preferences { map.get() };
    ulvo::refptr<TestTrackDataFactory> factory { new TestTrackDataFactory(formats) };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<DeckControl> deck;
    ulvo::refptr<TrackDeckControl> control;

    // `given` replaces the plain map (one that defers idle notifications, say).
    explicit DeckHostRig(bool build = true, ulvo::refptr<StateMap> given = {})
    {
        if (given) {
            map = std::move(given);
            preferences = EnginePreferences(map.get());
        }
        map->captureIdleThreadId();
        registerDeckSettings(map.get());
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        if (build)
            buildDeck();
    }
    ~DeckHostRig()
    {
        if (factory)
            factory->release();
    }
    void buildDeck()
    {
        deck = ulvo::refptr<DeckControl>(new DeckControl(engine.get(), map.get(), preferences, 0));
        engine->addChildNode(deck.get());
        deck->setupTrackDeck(factory, nullptr, nullptr, nullptr, nullptr, nullptr);
        control = deck->trackDeckControl();
    }

    ulvo::refptr<Property> property(const std::string& name) const { return control->trackProperty(name); }
    QString text(const std::string& name) const
    {
        const ulvo::refptr<Property> p = property(name);
        return p ? StringTranslator::stringFromState(p->state()) : QString();
    }
    bool on(const std::string& name) const
    {
        const ulvo::refptr<Property> p = property(name);
        return p && TwoStateTranslator::getStateFromState(p->state());
    }
    void setText(const std::string& name, const QString& value) const
    {
        const ulvo::refptr<Property> p = property(name);
        const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
        if (auto* s = qobject_cast<StringTranslator*>(t.get()))
            s->setString(value);
    }
    void press(const std::string& name) const
    {
        const ulvo::refptr<Property> p = property(name);
        const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
        if (auto* s = qobject_cast<TwoStateTranslator*>(t.get()))
            s->toggle(true);
    }
    // The deck's idle work, as the engine's idle timer runs it, after the
    // map's deferred notifications.
    void idle() const
    {
        map->sendQueuedStateChanges();
        deck->idle();
    }
    bool pumpUntil(const std::function<bool()>& condition) const
    {
        return testsupport::pumpUntil([&] {
            idle();
            return condition();
        });
    }
};

} // namespace deckcontroltest
