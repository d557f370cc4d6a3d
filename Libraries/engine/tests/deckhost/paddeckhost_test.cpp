// The deck container in the desktop configuration (deck type locked) and in
// the pad-deck configuration side by side, in one process: the clip and drum
// decks, loading by suffix, the deck-type switch and its order, pad-deck play
// and unload, beat information while the type changes, and the hosts' reset.
#include "deckcontroltestsupport.h"
#include "deferringstatemap.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/decksubmixcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zqvantorinstance.h"

#include "network/exchange/hostenumerator.h"
#include "state/files/configuration.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"

#include "testsupport/pumpuntil.h"

#include "ulvo/realtimescope.h"

#include "state/translatorof.h"

#include "triggercounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;

template <class T> ulvo::refptr<T> at(StateMap* map, const std::string& path)
{
    return translatorOf<T>(map->findProperty(path));
}

// A file with `name` in `folder` (folders on the way made).
QString touch(const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A set state file holds a (here empty) subtree of its deck kind.
    const char* node = name.endsWith(".jdrumset") ? "ZIR" : name.endsWith(".jclipset") ? "Sampler" : nullptr;
    const QByteArray content = node
        ? QStringLiteral(R"({"info": {"version": "%1"}, "data": {"%2": {"childorder": [], "children": {}}}})")
              .arg(qApp ? qApp->property("Version").toString() : QString(), QLatin1String(node))
              .toUtf8()
        : QByteArray("set");
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// The texts a string property was given, on whichever thread.
class TextLog : public Property::Observer, public ulvo::refcounted
{
public:
    explicit TextLog(ulvo::refptr<Property> property)
        : m_property(std::move(property))
    {
        m_property->addObserver(this);
    }
    ~TextLog() override { m_property->removeObserver(this); }
    void stateChanged(Property* p) override
    {
        const QString text = StringTranslator::stringFromState(p->state());
        const std::lock_guard<std::mutex> guard(m_lock);
        m_texts << text;
    }
    bool saw(const QString& text) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_texts.contains(text);
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_texts.clear();
    }

private:
    const ulvo::refptr<Property> m_property;
    mutable std::mutex m_lock;
    QStringList m_texts;
};

// Deck 1 of a configuration ("KS05" with its deck-type lock, or "ULVODJ")
// over a real mixer channel without audio, a saved "Clip Deck" in "Type",
// and the preferences the container reads.
struct PadHost {
    explicit PadHost(const char* configuration)
        : rig(false, ulvo::refptr<StateMap>(new statetest::DeferringStateMap))
    {
        StateMap* map = rig.map.get();
        const auto text = [](const char* value) { return StringTranslator::createInitialState(value, false); };
        map->registerProperty("/Configuration/Name", text(configuration), true);
        if (std::string(configuration) == "KS05")
            map->registerProperty("/Configuration/LockDeckType", text("True"), true);
        map->registerProperty("/Engine/Deck1/Type",
            StringListTranslator::createInitialStateCStr(1, 0, { "Track Deck", "Clip Deck", "ZIR Deck" }, 0, false),
            true);
        rig.preferences.property(EnginePreference::LockPlayingDeck)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Off", "On" }, 0, false), true);
        rig.preferences.property(EnginePreference::EnableAutoPflSelect)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Engine/Mixer/AutoPFLDeckIndex", IntegerTranslator::createInitialState(-1, -1, 3), true);
        mixer = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(rig.engine.get(), "Mixer", map, false));
        channel
            = ulvo::refptr<MixerChannelControl>(new MixerChannelControl(mixer.get(), map, rig.preferences, nullptr, 0));
        rig.deck = ulvo::refptr<DeckControl>(new DeckControl(rig.engine.get(), map, rig.preferences, 0));
        rig.engine->addChildNode(rig.deck.get());
        rig.deck->setupTrackDeck(rig.factory, nullptr, nullptr, channel, nullptr, nullptr);
        rig.control = rig.deck->trackDeckControl();
        deck = rig.deck;
        typeBeforeDelivery = deck->activeDeckType();
        // The engine's delivery of every state after the build-up, then the filters.
        map->updateObservers(rig.preferences.freeStanding());
        deck->setPropertyFilterState(true);
    }
    ~PadHost()
    {
        if (deck)
            deck->prepareExit();
    }

    StateMap* map() const { return rig.map.get(); }
    QString typeText() const { return at<StringListTranslator>(map(), "/Engine/Deck1/Type")->string(); }
    int dspType() const { return at<StringListTranslator>(map(), "/Engine/Mixer/Channel1/DSPType")->currentIdx(); }
    QString text(const char* path) const
    {
        const ulvo::refptr<Property> property = map()->findProperty(path);
        return property ? StringTranslator::stringFromState(property->state()) : QString();
    }
    void load(const QString& path) const { at<StringTranslator>(map(), "/Engine/Deck1/LoadToDeck")->setString(path); }
    bool on(const char* path) const { return at<TwoStateTranslator>(map(), path)->state(); }
    bool idleUntil(const std::function<bool()>& condition) const { return rig.pumpUntil(condition); }

    DeckHostRig rig;
    ulvo::refptr<RefcountedStateNode> mixer;
    ulvo::refptr<MixerChannelControl> channel;
    ulvo::refptr<DeckControl> deck;
    MixerChannelControl::DspType typeBeforeDelivery = MixerChannelControl::Track;
};

// Both configurations in one process, each map answering for its own.
TEST(PadDeckHost, DesktopAndPadDeckConfigurationsSideBySide)
{
    PadHost desktop("KS05");
    PadHost pads("ULVODJ");
    struct Row {
        PadHost& host;
        bool padDecks;
    };
    for (const Row& row : { Row { desktop, false }, Row { pads, true } }) {
        PadHost& host = row.host;
        const std::string name = row.padDecks ? "ULVODJ" : "KS05";
        EXPECT_EQ(Configuration::isULVODJ(host.map()), row.padDecks) << name;
        EXPECT_EQ(Configuration::isKS05(host.map()), !row.padDecks) << name;
        EXPECT_EQ(host.deck->djSamplerControl() != nullptr, row.padDecks) << name;
        EXPECT_EQ(host.deck->zirControl() != nullptr, row.padDecks) << name;
        EXPECT_EQ(host.typeBeforeDelivery, MixerChannelControl::Track) << name << ": a track deck until delivery";
        // The saved clip deck is in force once every state was delivered; the lock keeps the track deck.
        EXPECT_EQ(host.typeText(), row.padDecks ? DeckControl::kDeckTypeClipString : DeckControl::kDeckTypeTrackString)
            << name;
        EXPECT_EQ(
            host.deck->activeDeckType(), row.padDecks ? MixerChannelControl::DivirOdodaz : MixerChannelControl::Track)
            << name;
        EXPECT_EQ(host.dspType(), static_cast<int>(host.deck->activeDeckType())) << name;
        EXPECT_EQ(host.channel->dspType(), host.deck->activeDeckType()) << name << ": the channel plays it";
        EXPECT_EQ(host.text("/Engine/Deck1/PlayStatePath"),
            row.padDecks ? "/Engine/Deck1/Sampler/GlobalPlayState" : "/Engine/Deck1/Track/PlayPauseLEDState")
            << name;
        const QStringList types
            = at<StringListTranslator>(host.map(), "/Engine/Deck1/SupportedFileTypes")->getQStringList();
        EXPECT_TRUE(types.contains(".wav")) << name;
        EXPECT_EQ(types.contains(".drumset"), row.padDecks) << name;

        // A requested drum deck: refused under the lock, in force with pad decks.
        at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(2);
        EXPECT_EQ(host.deck->activeDeckType(), row.padDecks ? MixerChannelControl::ZIR : MixerChannelControl::Track)
            << name;
        if (row.padDecks) {
            EXPECT_EQ(host.deck->activeDeck(), static_cast<Deck*>(host.deck->zirControl().get())) << name;
            EXPECT_TRUE(host.deck->zirControl()->isActive()) << name;
            EXPECT_FALSE(host.deck->djSamplerControl()->isActive()) << name;
        }
        // A "Type" index no deck stands behind (7 of eight entries) is refused by the filter.
        const MixerChannelControl::DspType before = host.deck->activeDeckType();
        const ulvo::refptr<Property> type = host.map()->findProperty("/Engine/Deck1/Type");
        EXPECT_FALSE(type->replace(StringListTranslator::createInitialStateCStr(7, 0,
                                       { "Track Deck", "Clip Deck", "ZIR Deck", "a", "b", "c", "d", "e" }, 0, false),
            false))
            << name;
        EXPECT_EQ(at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->currentIdx(), static_cast<int>(before))
            << name;
        EXPECT_EQ(host.deck->activeDeckType(), before) << name;
    }
}

// Loads by the file's suffix, in both configurations: where each path goes.
TEST(PadDeckHost, LoadsGoToTheDeckTypeTheirSuffixNames)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    const QString clips = touch(folder, "loops.jclipset");
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 1.0);
    const QString mp3 = folder.filePath("tone.mp3");
    ASSERT_TRUE(QFile::copy(wav, mp3));
    const QString noDot = touch(folder, "kit");
    const QString dottedFolder = touch(folder, "my.drumset/kit");
    struct Case {
        const char* what;
        QString path;
        MixerChannelControl::DspType padDecks; // the type in force afterwards with pad decks
    };
    const Case cases[] = {
        { "a drum set", drums, MixerChannelControl::ZIR },
        { "an mp3 on a drum deck", mp3, MixerChannelControl::Track },
        { "a clip set", clips, MixerChannelControl::DivirOdodaz },
        { "no dot in the name", noDot, MixerChannelControl::Track },
        { "a drum set again", drums, MixerChannelControl::ZIR },
        { "a dot in a folder's name", dottedFolder, MixerChannelControl::Track },
    };
    for (const char* configuration : { "KS05", "ULVODJ" }) {
        PadHost host(configuration);
        const bool padDecks = std::string(configuration) == "ULVODJ";
        const ulvo::refptr<TextLog> trackNames(new TextLog(host.rig.property("TrackName")));
        for (const Case& c : cases) {
            const std::string name = std::string(configuration) + ", " + c.what;
            ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
            trackNames->clear();
            host.load(c.path);
            const MixerChannelControl::DspType expected = padDecks ? c.padDecks : MixerChannelControl::Track;
            EXPECT_EQ(host.deck->activeDeckType(), expected) << name;
            EXPECT_EQ(host.dspType(), static_cast<int>(expected)) << name;
            switch (expected) {
            case MixerChannelControl::ZIR:
                EXPECT_EQ(host.text("/Engine/Deck1/ZIR/LoadAll"), "") << name << ": taken";
                EXPECT_EQ(host.deck->zirControl()->loadedSet(), c.path) << name;
                EXPECT_TRUE(host.deck->zirControl()->somethingLoaded()) << name;
                EXPECT_FALSE(trackNames->saw(c.path)) << name;
                break;
            case MixerChannelControl::DivirOdodaz:
                EXPECT_EQ(host.text("/Engine/Deck1/Sampler/LoadAll"), "") << name << ": taken";
                EXPECT_EQ(host.deck->djSamplerControl()->loadedSet(), c.path) << name;
                break;
            case MixerChannelControl::Track:
                // Through the track deck's task queue.
                EXPECT_TRUE(host.idleUntil([&] { return trackNames->saw(c.path); })) << name;
                EXPECT_EQ(IntegerTranslator::getValueFromState(
                              host.map()->findProperty("/Engine/Deck1/Track/TrackLoadSource")->state()),
                    1)
                    << name;
                break;
            }
        }
        ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
    }
}

// A drum deck's play, its mirrored state, a peer's bad set and the unload.
TEST(PadDeckHost, ADrumDeckPlaysMirrorsRefusesABadSetAndUnloads)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    PadHost host("ULVODJ");
    host.load(drums);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const ulvo::refptr<ZIRControl> drum = host.deck->zirControl();

    at<TwoStateTranslator>(host.map(), "/Engine/Deck1/Play")->toggle(true);
    EXPECT_TRUE(drum->isPlaying()) << "the drum deck's play was fired";
    EXPECT_TRUE(host.on("/Engine/Deck1/ZIR/PlayState"));
    EXPECT_TRUE(host.on("/Engine/Deck1/PlayState")) << "mirrored";
    EXPECT_TRUE(host.deck->isPlaying());
    at<TwoStateTranslator>(host.map(), "/Engine/Deck1/Play")->toggle(true);
    EXPECT_TRUE(drum->isPlaying()) << "the state it has presses nothing";

    // A peer writes a path that names no readable file: flashed, the set stays.
    const ulvo::refptr<statetest::TriggerCounter> flashes(
        new statetest::TriggerCounter(host.map()->findProperty("/Engine/Deck1/RejectedContentFlash")));
    at<StringTranslator>(host.map(), "/Engine/Deck1/ZIR/LoadAll")->setString(folder.filePath("gone.drumset"));
    EXPECT_EQ(flashes->pulses.load(), 1);
    EXPECT_EQ(drum->loadedSet(), drums);

    const ulvo::refptr<statetest::TriggerCounter> clears(
        new statetest::TriggerCounter(host.map()->findProperty("/Engine/Deck1/ZIR/ClearDeck")));
    at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/Unload")->toggle(true);
    EXPECT_EQ(clears->pulses.load(), 1) << "one target fired once";
    EXPECT_FALSE(host.on("/Engine/Deck1/Unload"));
    EXPECT_FALSE(drum->somethingLoaded());
    EXPECT_FALSE(drum->isPlaying());
    EXPECT_FALSE(host.on("/Engine/Deck1/PlayState"));
}

// A drum deck left playing is stopped when the deck switches back to it.
TEST(PadDeckHost, ADrumDeckStillPlayingStopsWhenTheDeckComesBack)
{
    QTemporaryDir folder;
    PadHost host("ULVODJ");
    host.load(touch(folder, "kit.jdrumset"));
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const ulvo::refptr<ZIRControl> drum = host.deck->zirControl();
    at<TwoStateTranslator>(host.map(), "/Engine/Deck1/Play")->toggle(true);
    ASSERT_TRUE(drum->isPlaying());

    const ulvo::refptr<StringListTranslator> type = at<StringListTranslator>(host.map(), "/Engine/Deck1/Type");
    type->setCurrentIdx(MixerChannelControl::Track);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    EXPECT_FALSE(host.on("/Engine/Deck1/Play"));
    type->setCurrentIdx(MixerChannelControl::ZIR);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    EXPECT_FALSE(host.on("/Engine/Deck1/Play"));
    EXPECT_FALSE(drum->isPlaying()) << "stopped as the deck switched to it";
    EXPECT_FALSE(host.on("/Engine/Deck1/ZIR/PlayState"));
    EXPECT_FALSE(host.on("/Engine/Deck1/PlayState"));
    EXPECT_FALSE(host.deck->isPlaying());
}

// An inactive pad deck refuses play, clear and load from anyone (a
// controller, a peer); the clip deck's global stop stops it.
TEST(PadDeckHost, AnInactivePadDeckRefusesPlayClearAndLoad)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    const QString other = touch(folder, "other.jdrumset");
    const QString clips = touch(folder, "loops.jclipset");
    PadHost host("ULVODJ");
    host.load(drums);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const ulvo::refptr<ZIRControl> drum = host.deck->zirControl();
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(MixerChannelControl::Track);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);

    at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/ZIR/Play")->trigger();
    EXPECT_FALSE(drum->isPlaying()) << "Play refused";
    EXPECT_FALSE(host.on("/Engine/Deck1/ZIR/PlayState"));
    at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/ZIR/ClearDeck")->trigger();
    EXPECT_TRUE(drum->somethingLoaded()) << "ClearDeck refused";
    at<StringTranslator>(host.map(), "/Engine/Deck1/ZIR/LoadAll")->setString(other);
    for (int tick = 0; tick < 3; ++tick)
        host.rig.idle();
    EXPECT_EQ(drum->loadedSet(), drums) << "LoadAll refused";

    host.load(clips);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::DivirOdodaz);
    const ulvo::refptr<DJSamplerControl> clip = host.deck->djSamplerControl();
    ASSERT_EQ(clip->loadedSet(), clips);
    at<TwoStateTranslator>(host.map(), "/Engine/Deck1/Play")->toggle(true);
    // The clip deck plays as its sampler does: here the sampler reports its pads started.
    ASSERT_NE(clip->sampler(), nullptr);
    clip->sampler()->setParameter(0, 1.0f);
    ASSERT_TRUE(clip->isPlaying());
    EXPECT_TRUE(host.on("/Engine/Deck1/PlayState"));
    at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/Sampler/GlobalStop")->trigger();
    clip->sampler()->setParameter(0, 0.0f);
    EXPECT_FALSE(clip->isPlaying()) << "stopped";
    EXPECT_FALSE(host.on("/Engine/Deck1/Sampler/GlobalPlayState"));
    EXPECT_FALSE(host.on("/Engine/Deck1/PlayState")) << "mirrored";
    EXPECT_FALSE(host.deck->isPlaying());
}

// A set path written on another thread is checked and loaded on the idle thread.
TEST(PadDeckHost, ASetPathFromAnotherThreadLoadsOnTheIdleThread)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    PadHost host("ULVODJ");
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(MixerChannelControl::ZIR);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const ulvo::refptr<ZIRControl> drum = host.deck->zirControl();
    std::thread writer([&] { at<StringTranslator>(host.map(), "/Engine/Deck1/ZIR/LoadAll")->setString(drums); });
    writer.join();
    EXPECT_TRUE(drum->loadedSet().isEmpty()) << "nothing loaded on the writer's thread";
    EXPECT_TRUE(host.idleUntil([&] { return drum->loadedSet() == drums; }));
}

// What one observed step of a type switch saw.
struct Step {
    std::string what;
    std::thread::id thread;
    bool oldActive = false;
    bool newActive = false;
};

class StepRecorder : public Property::Observer, public ulvo::refcounted
{
public:
    StepRecorder(ulvo::refptr<Property> property, std::string what, std::vector<Step>& steps, std::mutex& lock,
        const Deck* oldDeck, const Deck* newDeck)
        : m_property(std::move(property))
        , m_what(std::move(what))
        , m_steps(steps)
        , m_lock(lock)
        , m_old(oldDeck)
        , m_new(newDeck)
    {
        m_property->addObserver(this);
    }
    ~StepRecorder() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_steps.push_back({ m_what, std::this_thread::get_id(), m_old->isActive(), m_new->isActive() });
    }

private:
    const ulvo::refptr<Property> m_property;
    const std::string m_what;
    std::vector<Step>& m_steps;
    std::mutex& m_lock;
    const Deck* const m_old;
    const Deck* const m_new;
};

// A switch requested on another thread lands on the main thread, in the
// switch's order, and only then is the sub-mix told.
TEST(PadDeckHost, ATypeSwitchFromAnotherThreadLandsOnMainInOrder)
{
    PadHost host("ULVODJ");
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(2);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const Deck* const drum = host.deck->zirControl().get();
    const Deck* const track = host.rig.control.get();
    std::vector<Step> steps;
    std::mutex lock;
    std::vector<ulvo::refptr<StepRecorder>> recorders;
    for (const char* path : { "/Engine/Mixer/Channel1/DSPType", "/Engine/Deck1/Play", "/Engine/Deck1/PlayStatePath" }) {
        const std::string name(path);
        recorders.emplace_back(new StepRecorder(
            host.map()->findProperty(path), name.substr(name.rfind('/') + 1), steps, lock, drum, track));
    }
    steps.clear(); // an observer is told the current state when it starts

    std::thread controller([&] { at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(0); });
    controller.join();
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR) << "not at once";
    EXPECT_EQ(host.deck->subMixControl()->deckTypeIndex(), 2) << "the sub-mix is told on main";
    {
        const std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(steps.empty());
    }
    ASSERT_TRUE(host.idleUntil([&] { return host.deck->activeDeckType() == MixerChannelControl::Track; }));
    EXPECT_EQ(host.deck->subMixControl()->deckTypeIndex(), 0);
    std::size_t recorded = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        recorded = steps.size();
    }
    // The same type again only tells the sub-mix (put elsewhere first, so
    // the call is seen to reach it).
    host.deck->subMixControl()->onDeckTypeIndexChanged(2);
    ASSERT_EQ(host.deck->subMixControl()->deckTypeIndex(), 2);
    host.deck->onDeckTypeIndexChanged(0);
    EXPECT_EQ(host.deck->subMixControl()->deckTypeIndex(), 0) << "the sub-mix was told";
    recorders.clear();
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(steps.size(), recorded) << "nothing else changes";
    std::vector<std::string> order;
    for (const Step& step : steps) {
        order.push_back(step.what);
        EXPECT_EQ(step.thread, std::this_thread::get_id()) << step.what << " on the main thread";
        EXPECT_TRUE(step.oldActive && !step.newActive) << step.what << ": before the decks' activation";
    }
    EXPECT_EQ(order, (std::vector<std::string> { "DSPType", "Play", "PlayStatePath" }));
    EXPECT_FALSE(drum->isActive());
    EXPECT_TRUE(track->isActive());
    EXPECT_EQ(host.text("/Engine/Deck1/PlayStatePath"), "/Engine/Deck1/Track/PlayPauseLEDState");
}

// A drum set requested on a controller's thread reaches the drum deck once
// the switch has landed, not the track deck that was active when asked.
TEST(PadDeckHost, APadSetLoadedFromAnotherThreadFollowsItsSwitch)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    PadHost host("ULVODJ");
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(0);
    std::thread controller([&] { host.load(drums); });
    controller.join();
    ASSERT_TRUE(host.idleUntil([&] { return host.deck->zirControl()->loadedSet() == drums; }));
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
    EXPECT_TRUE(host.rig.text("TrackName").isEmpty()) << "nothing went to the track deck";
}

// A drum set then a track, both from a controller's thread before the idle
// tick: the track waits behind the drum deck's switch and reaches the track
// deck, which keeps it.
TEST(PadDeckHost, ATrackLoadedRightAfterADrumSetWaitsForItsSwitch)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    // A real file: a track that fails to load clears its name.
    const QString track = deckcontroltest::soxSine(folder, "song.wav", 1.0);
    ASSERT_FALSE(track.isEmpty());
    PadHost host("ULVODJ");
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(0);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    const ulvo::refptr<TextLog> trackNames(new TextLog(host.map()->findProperty("/Engine/Deck1/Track/TrackName")));
    std::thread controller([&] {
        host.load(drums);
        host.load(track);
    });
    controller.join();
    ASSERT_TRUE(host.idleUntil([&] {
        return host.deck->activeDeckType() == MixerChannelControl::Track && trackNames->saw(track)
            && host.rig.control->taskQueue().pendingCount() == 0;
    }));
    EXPECT_EQ(host.deck->zirControl()->loadedSet(), drums) << "the drum set reached the drum deck";
    for (int tick = 0; tick < 5; ++tick)
        host.rig.idle();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
    EXPECT_EQ(host.rig.text("TrackName"), track) << "still loaded after the switches";
}

// "LockPlayingDeck" holds when the load runs, one idle tick after the path
// was written: a deck that started playing meanwhile refuses it.
TEST(PadDeckHost, AQueuedLoadIsRefusedWhenTheDeckPlaysByThen)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    const QString other = touch(folder, "other.jdrumset");
    PadHost host("ULVODJ");
    host.load(drums);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    translatorOf<StringListTranslator>(host.rig.preferences.property(EnginePreference::LockPlayingDeck))
        ->setCurrentIdx(1);
    std::thread controller([&] { host.load(other); });
    controller.join();
    at<TwoStateTranslator>(host.map(), "/Engine/Deck1/Play")->toggle(true);
    ASSERT_TRUE(host.on("/Engine/Deck1/PlayState"));
    const ulvo::refptr<ZIRControl> drum = host.deck->zirControl();
    for (int tick = 0; tick < 5; ++tick) {
        QCoreApplication::processEvents();
        host.rig.idle();
    }
    EXPECT_EQ(drum->loadedSet(), drums) << "refused while playing";
    EXPECT_TRUE(drum->isPlaying());
}

// A load on the idle thread while a switch from a controller's load still
// waits queues behind it: the mp3 ends on the track deck, and "Type" agrees.
TEST(PadDeckHost, AnIdleThreadLoadWaitsForAQueuedSwitch)
{
    QTemporaryDir folder;
    const QString drums = touch(folder, "kit.jdrumset");
    // A real file: a track that fails to load clears its name.
    const QString track = deckcontroltest::soxSine(folder, "song.wav", 1.0);
    ASSERT_FALSE(track.isEmpty());
    PadHost host("ULVODJ");
    at<StringListTranslator>(host.map(), "/Engine/Deck1/Type")->setCurrentIdx(0);
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    const ulvo::refptr<TextLog> trackNames(new TextLog(host.map()->findProperty("/Engine/Deck1/Track/TrackName")));
    std::thread controller([&] { host.load(drums); });
    controller.join();
    host.load(track);
    ASSERT_TRUE(host.idleUntil([&] {
        return host.deck->zirControl()->loadedSet() == drums && trackNames->saw(track)
            && host.rig.control->taskQueue().pendingCount() == 0;
    }));
    for (int tick = 0; tick < 5; ++tick) {
        QCoreApplication::processEvents();
        host.rig.idle();
    }
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::Track);
    EXPECT_EQ(host.typeText(), QStringLiteral("Track Deck"));
    EXPECT_EQ(host.dspType(), MixerChannelControl::Track);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host.rig.control->taskQueue().pendingCount() == 0; }));
    EXPECT_EQ(host.rig.text("TrackName"), track) << "still loaded after the switches";
}

// A controller presses the drum deck's play on its own thread (the container
// mirrors the play state there) until main has finished switching the deck
// type: once quiet, the container's play state is the drum deck's.
TEST(PadDeckHost, PlayStateMirroredOnAControllerThreadWhileTheTypeSwitches)
{
    QTemporaryDir folder;
    PadHost host("ULVODJ");
    host.load(touch(folder, "kit.jdrumset"));
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    const ulvo::refptr<ActionTriggerTranslator> play
        = at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/ZIR/Play");
    const ulvo::refptr<StringListTranslator> type = at<StringListTranslator>(host.map(), "/Engine/Deck1/Type");
    std::atomic<bool> done { false };
    std::atomic<long> presses { 0 };
    std::thread controller([&] {
        while (!done.load()) {
            play->trigger();
            presses.fetch_add(1);
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return presses.load() > 0; }));
    for (int i = 0; i < 200; ++i)
        type->setCurrentIdx(i % 2 == 0 ? MixerChannelControl::Track : MixerChannelControl::ZIR);
    type->setCurrentIdx(MixerChannelControl::ZIR);
    done.store(true);
    controller.join();
    ASSERT_EQ(host.deck->activeDeckType(), MixerChannelControl::ZIR);
    // Nothing presses any more: the idle thread settles whatever the last
    // mirrors handed over.
    EXPECT_TRUE(host.idleUntil([&] {
        return host.on("/Engine/Deck1/PlayState") == host.on("/Engine/Deck1/ZIR/PlayState")
            && host.deck->isPlaying() == host.deck->zirControl()->isPlaying();
    }));
}

// Play pressed on a controller thread while main stops the drum deck (as
// leaving its type does): once both are done, the deck's "PlayState" says
// what the deck itself holds.
TEST(PadDeckHost, PlayAndStopFromTwoThreadsLeaveThePlayStateAsTheDeckHoldsIt)
{
    QTemporaryDir folder;
    PadHost host("ULVODJ");
    host.load(touch(folder, "kit.jdrumset"));
    const ulvo::refptr<ZIRControl> drums = host.deck->zirControl();
    ASSERT_TRUE(drums);
    const ulvo::refptr<ActionTriggerTranslator> play
        = at<ActionTriggerTranslator>(host.map(), "/Engine/Deck1/ZIR/Play");
    const ulvo::refptr<TwoStateTranslator> playState
        = at<TwoStateTranslator>(host.map(), "/Engine/Deck1/ZIR/PlayState");
    ASSERT_TRUE(play && playState);
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> done { false };
        std::thread controller([&] {
            while (!done.load())
                play->trigger();
        });
        for (int i = 0; i < 2000; ++i)
            (void)drums->activeStateChanged(i % 2 == 0);
        (void)drums->activeStateChanged(true);
        done.store(true);
        controller.join();
        ASSERT_EQ(playState->state(), drums->isPlaying()) << "round " << round;
    }
}

TEST(PadDeckHost, BeatInfoOnTheRenderThreadIsRealtimeSafeWhileTheTypeSwitches)
{
    PadHost host("ULVODJ");
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        ulvo::RealtimeScope scope;
        double sum = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            const DeckBeatInfo info = host.deck->beatInfo();
            sum += info.beat + info.tempo + (host.deck->isPlaying() ? 1.0 : 0.0);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
        EXPECT_TRUE(std::isfinite(sum));
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads.load() > 0; }));
    for (int i = 1; i <= 1000; ++i)
        host.deck->onDeckTypeIndexChanged(i % 3);
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_EQ(host.deck->activeDeckType(), MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(host.deck->activeDeck(), static_cast<Deck*>(host.deck->djSamplerControl().get()));
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits, "
                                << counts.logCalls << " log calls";
}

// The last networked host going away (its signal, from another thread)
// brings the external volume back to 1, on the container's thread.
TEST(PadDeckHost, ExternalVolumeReturnsToOneWhenNoHostRemains)
{
    PadHost host("ULVODJ");
    ASSERT_NE(host.deck->hostEnumerator(), nullptr) << "over the null network";
    const ulvo::refptr<NormalizedFloatTranslator> volume
        = at<NormalizedFloatTranslator>(host.map(), "/Engine/Deck1/ExternalMixerVolume");
    volume->setValue(0.25f);
    std::thread exchange([&] { emit host.deck->hostEnumerator()->hostEnumeratorEmpty(); });
    exchange.join();
    EXPECT_FLOAT_EQ(volume->unnormalized(), 0.25f) << "reset on the container's thread, not the sender's";
    ASSERT_TRUE(host.idleUntil([&] { return volume->unnormalized() == 1.0f; }));
}

} // namespace
