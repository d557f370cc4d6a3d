#pragma once
// A track deck control as its deck host makes it, over a real state map,
// with the settings it reads, real files written by sox and the stack's
// events recorded on the audio side. The test thread is the main thread and
// stands in for the audio thread between blocks.

#include "deckeventrecorder.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sox.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include "ulvo/key.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace deckcontroltest
{

using testsupport::haveSox;

// `seconds` of a stereo sine at `hz`, 44.1 kHz 16 bit; empty on failure.
inline QString writeSine(const QString& path, double seconds, double hz = 440.0)
{
    const QString f = QString::number(hz);
    const QStringList args { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds),
        "sine", f, "sine", f };
    return testsupport::sox(args) == 0 ? path : QString();
}

class PathTrackDataFactory : public ITrackDataFactory
{
public:
    PathTrackDataFactory()
        : ITrackDataFactory(nullptr)
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        ulvo::refptr<ITrackData> track(new FileTrackData(path, fileFormats()));
        const auto key = m_keys.find(path);
        if (key != m_keys.end())
            track->setKey(key->second);
        return track;
    }
    bool saveCacheEntries() override { return true; }
    // The key the library holds for a file (any thread before its load).
    void setKey(const QString& path, int key)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_keys[path] = key;
    }

private:
    std::mutex m_mutex;
    std::map<QString, int> m_keys;
};

// The stored key number whose tonic is `semitone` (C = 0) in the given mode.
inline int storedKey(int semitone, bool major)
{
    for (int k = 0; k < 24; ++k) {
        if (Key::translateIndex(k, Key::Alphabetical, Key::Normalized) % 12 == semitone
            && Key::isMajor(k, Key::Alphabetical) == major)
            return k;
    }
    return -1;
}

struct CommandRigOptions {
    bool quantizeIncludesOffState = false;
    ulvoDeviceManager* devices = nullptr;
};

// What a rig may be handed besides its options: the deck's auto play and
// the track data factory (a PathTrackDataFactory when null), or another
// factory the deck loads through instead (a real library's, tracklibrary.h).
struct CommandRigServices {
    ulvo::refptr<AutoPlayControl> autoPlay;
    ulvo::refptr<PathTrackDataFactory> factory;
    ulvo::refptr<ITrackDataFactory> trackDataFactory;
};

struct CommandRig {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    EnginePreferences preferences { map.get() };
    ulvo::refptr<PathTrackDataFactory> factory { new PathTrackDataFactory };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<DeckControl> deck;
    ulvo::refptr<TrackDeckControl> control;
    std::unique_ptr<DeckEventRecorder> recorder;

    explicit CommandRig(const CommandRigOptions& options = {}, const CommandRigServices& services = {})
    {
        map->captureIdleThreadId();
        if (services.factory)
            factory = services.factory;
        if (options.quantizeIncludesOffState)
            map->registerProperty("/Configuration/QuantizeIncludesOffState",
                TwoStateTranslator::createInitialState(true, true, "False", "True", false), true);
        map->registerProperty("/Engine/Mixer/Channel1/DSPType",
            StringListTranslator::createInitialState(0, 0, QStringList { "Track", "DivirOdodaz", "ZIR" }, 0, false),
            true);
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, QStringList { ".wav", ".mp3", ".flac" }, 0, false), true);
        property(EnginePreference::QuantizeToGrid)
            ->replace(StringListTranslator::createInitialState(0, 0,
                          options.quantizeIncludesOffState ? QStringList { "Off", "1/8", "1/4", "1/2", "1", "4" }
                                                           : QStringList { "1/8", "1/4", "1/2", "1", "4" },
                          0, false),
                true);
        property(EnginePreference::QuantizeEnabled)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        property(EnginePreference::KeyDisplayMode)
            ->replace(StringListTranslator::createInitialState(
                          0, 0, QStringList { "Standard", "Sharps", "Flats", "Open Key", "Camelot" }, 0, false),
                true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck = ulvo::refptr<DeckControl>(new DeckControl(engine.get(), map.get(), preferences, 0));
        const ulvo::refptr<ITrackDataFactory> loadsFrom
            = services.trackDataFactory ? services.trackDataFactory : ulvo::refptr<ITrackDataFactory>(factory);
        deck->setupTrackDeck(loadsFrom, nullptr, ulvo::refptr<SpeedSliderControl>(),
            ulvo::refptr<MixerChannelControl>(), services.autoPlay, options.devices);
        control = deck->trackDeckControl();
        recorder = std::make_unique<DeckEventRecorder>(control->trackDeck()->eventManager());
        // The property tree tells the control of the settings once it exists.
        control->stateChanged(property("/Client/SupportedFileTypes").get());
        (void)events();
    }
    ~CommandRig()
    {
        recorder.reset();
        if (control)
            control->prepareExit();
    }
    CommandRig(const CommandRig&) = delete;
    CommandRig& operator=(const CommandRig&) = delete;

    ulvo::refptr<Property> property(const std::string& path) const { return map->getProperty(path); }
    ulvo::refptr<Property> property(EnginePreference preference) const { return preferences.property(preference); }
    ulvo::refptr<Property> track(const char* name) const
    {
        return property(std::string("/Engine/Deck1/Track/") + name);
    }
    template <class T> T* as(const ulvo::refptr<Property>& p) const
    {
        m_keep = p ? p->translator() : ulvo::refptr<Translator>();
        return qobject_cast<T*>(m_keep.get());
    }

    void setOn(const char* name, bool on) const { as<TwoStateTranslator>(track(name))->toggle(on); }
    bool isOn(const char* name) const
    {
        auto* t = as<TwoStateTranslator>(track(name));
        return t && t->state();
    }
    void setText(const char* name, const QString& text) const { as<StringTranslator>(track(name))->setString(text); }
    QString text(const char* name) const
    {
        auto* t = as<StringTranslator>(track(name));
        return t ? t->getText() : QString();
    }
    int integer(const char* name) const
    {
        auto* t = as<IntegerTranslator>(track(name));
        return t ? t->getUnnormalized() : -999;
    }
    float unnormalized(const char* name) const
    {
        auto* t = as<NormalizedFloatTranslator>(track(name));
        return t ? t->unnormalized() : -999.0f;
    }
    void setUnnormalized(const char* name, float v) const
    {
        as<NormalizedFloatTranslator>(track(name))->setUnnormalized(v);
    }
    bool editable(const char* name) const
    {
        const ulvo::refptr<Translator> t = track(name)->translator();
        const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
        return side && side->editable();
    }
    // At a path or of a preference.
    template <class Where> void setListIndex(const Where& where, int index) const
    {
        as<StringListTranslator>(property(where))->setCurrentIdx(index);
    }
    // A press and release of a button.
    void press(const char* name) const
    {
        setOn(name, true);
        setOn(name, false);
    }

    // What reached the stack since the last call (the idle side then runs too).
    std::vector<std::string> events() const
    {
        std::vector<std::string> out = recorder->take();
        control->idle();
        return out;
    }

    // Writes the path to TrackName and runs the load until the deck has it.
    [[nodiscard]] bool load(const QString& path) const
    {
        setText("TrackName", path);
        return testsupport::pumpUntil([&] {
            (void)events();
            const ulvo::refptr<ITrackData> file = control->trackDeck()->loadedTrack<ITrackData>();
            return isOn("SongLoaded") && control->isTrackLoaded() && control->loadedTrackPath() == path && file
                && file->path() == path && !isOn("SongLoading");
        });
    }
    [[nodiscard]] bool unload() const
    {
        setOn("Unload", true);
        return testsupport::pumpUntil([&] {
            (void)events();
            return !isOn("SongLoaded") && !control->trackDeck()->loadedTrack<ITrackData>();
        });
    }

private:
    mutable ulvo::refptr<Translator> m_keep;
};

} // namespace deckcontroltest
