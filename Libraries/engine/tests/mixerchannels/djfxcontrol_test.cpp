#include "mixerchannelstestsupport.h"

#include "engine/mixer/djfxcontrol.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace
{

using namespace mixerchannelstest;
using namespace ChannelDJFxEvents;

// Hears every event the block hears, in order, as text.
struct EventLog {
    void onFx(EffectChange* e) { entries.push_back("Effect " + std::to_string(e->value)); }
    void onMix(MixChange* e) { entries.push_back("Mix " + text(e->value)); }
    void onAmount(AmountChange* e) { entries.push_back("Amount " + text(e->value)); }
    void onRate(RateChange* e) { entries.push_back("Rate " + text(e->tempo) + " " + text(e->beats)); }
    static std::string text(float v)
    {
        std::ostringstream s;
        s << v;
        return s.str();
    }
    std::vector<std::string> entries;
};

struct DJFxRig : ControlRig {
    // `deferring`: a map that, like the program's, holds back the changes a
    // mapping makes on its own thread for the main thread's idle work.
    explicit DJFxRig(float bpm = 120.0f, bool deferring = false)
    {
        if (deferring) {
            mixer->cleanForDestruction(true);
            engine->cleanForDestruction(true);
            map = ulvo::refptr<StateMap>(new DeferringStateMap);
            map->captureIdleThreadId();
            engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
            mixer = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(engine.get(), "Mixer", map.get(), false));
            engine->addChildNode(mixer.get());
        }
        map->registerProperty("/Engine/Deck1/CurrentMixerBPM",
            NormalizedFloatTranslator::createInitialState((bpm - 60.0f) / 180.0f, 0.5f, 60.0f, 240.0f, 0.0f, "%.2f", 0),
            true);
        control = ulvo::refptr<DJFxControl>(new DJFxControl(mixer.get(), map.get(), 0));
        EventManager& events = *control->getDJFx()->eventManager();
        events.subscribe(&log, &EventLog::onFx, EventManager::Side::Audio);
        events.subscribe(&log, &EventLog::onMix, EventManager::Side::Audio);
        events.subscribe(&log, &EventLog::onAmount, EventManager::Side::Audio);
        events.subscribe(&log, &EventLog::onRate, EventManager::Side::Audio);
    }
    ~DJFxRig()
    {
        control->getDJFx()->eventManager()->removeAllListeners();
        control->cleanForDestruction(true);
    }
    // What reached the block since the last call; the queue is emptied.
    std::vector<std::string> delivered()
    {
        EventManager& events = *control->getDJFx()->eventManager();
        events.processAudioEvents();
        events.idle();
        control->idle();
        events.processAudioEvents();
        events.idle();
        std::vector<std::string> out;
        out.swap(log.entries);
        return out;
    }
    EventLog log;
    ulvo::refptr<DJFxControl> control;
};

using Log = std::vector<std::string>;

TEST(DJFxControl, ANewControlSendsOneEffectChangeNone)
{
    DJFxRig rig;
    EXPECT_EQ(rig.delivered(), Log { "Effect 0" });
    EXPECT_EQ(rig.control->getDJFx()->eventManager()->capacity(), 128u);
}

TEST(DJFxControl, SelectingATypeSendsItsSettingsInOrder)
{
    DJFxRig rig;
    (void)rig.delivered();
    rig.setState("/Engine/Mixer/DJFx/Active", true);
    rig.setValue("/Engine/Mixer/DJFx/Amount", 0.8f);
    rig.setEntry("/Engine/Mixer/DJFx/Rate", "1/4");
    EXPECT_EQ(rig.delivered(), (Log { "Mix 0.5", "Amount 0.8", "Rate 120 0.25" }));
    rig.setEntry("/Engine/Mixer/DJFx/Type", "Delay");
    EXPECT_EQ(rig.delivered(), (Log { "Effect 1", "Mix 0", "Amount 0.5", "Rate 120 1" }));
    EXPECT_FALSE(rig.state("/Engine/Mixer/DJFx/Active"));
    EXPECT_EQ(rig.text("/Engine/Mixer/DJFx/Rate"), QStringLiteral("1"));
    rig.setEntry("/Engine/Mixer/DJFx/Type", "Delay");
    EXPECT_EQ(rig.delivered(), Log {});
}

TEST(DJFxControl, MixWaitsForActiveAndTheDeckTempoRetimesTheDelay)
{
    DJFxRig rig;
    (void)rig.delivered();
    rig.setValue("/Engine/Mixer/DJFx/Mix", 0.7f);
    EXPECT_EQ(rig.delivered(), Log {});
    rig.setState("/Engine/Mixer/DJFx/Active", true);
    rig.setState("/Engine/Mixer/DJFx/Active", false);
    EXPECT_EQ(rig.delivered(), (Log { "Mix 0.7", "Mix 0" }));
    rig.setEntry("/Engine/Mixer/DJFx/Rate", "1/4");
    ulvo::refptr<Translator> holder;
    auto* tempo = rig.as<NormalizedFloatTranslator>("/Engine/Deck1/CurrentMixerBPM", holder);
    ASSERT_NE(tempo, nullptr);
    tempo->setUnnormalized(150.0f);
    EXPECT_EQ(rig.delivered(), (Log { "Rate 120 0.25", "Rate 150 0.25" }));
}

TEST(DJFxControl, ATempoAtOrBelowZeroIsNeverSent)
{
    DJFxRig rig(60.0f);
    (void)rig.delivered();
    ulvo::refptr<Translator> holder;
    auto* tempo = rig.as<NormalizedFloatTranslator>("/Engine/Deck1/CurrentMixerBPM", holder);
    ASSERT_NE(tempo, nullptr);
    rig.map->registerProperty("/Engine/Deck1/CurrentMixerBPM",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 240.0f, 0.0f, "%.2f", 0), true);
    tempo = rig.as<NormalizedFloatTranslator>("/Engine/Deck1/CurrentMixerBPM", holder);
    ASSERT_NE(tempo, nullptr);
    ASSERT_EQ(tempo->unnormalized(), 0.0f);
    rig.setEntry("/Engine/Mixer/DJFx/Rate", "1/8");
    EXPECT_EQ(rig.delivered(), Log {}) << "no tempo: the delay keeps its last timing";
    tempo->setUnnormalized(128.0f);
    EXPECT_EQ(rig.delivered(), Log { "Rate 128 0.125" });
}

// A mapping writes from its own thread; the control allocates, locks and logs
// only on the main thread, in its idle work.
TEST(DJFxControl, AMappingThreadsWritesAreHandledOnTheMainThread)
{
    DJFxRig rig(120.0f, true);
    (void)rig.delivered();
    EventManager& events = *rig.control->getDJFx()->eventManager();
    ulvo::refptr<Translator> holder;
    auto* tempo = rig.as<NormalizedFloatTranslator>("/Engine/Deck1/CurrentMixerBPM", holder);
    ASSERT_NE(tempo, nullptr);
    std::thread mapping([&] {
        rig.setEntry("/Engine/Mixer/DJFx/Type", "Delay");
        rig.setState("/Engine/Mixer/DJFx/Active", true);
        rig.setValue("/Engine/Mixer/DJFx/Mix", 0.7f);
        tempo->setUnnormalized(150.0f);
    });
    mapping.join();
    events.processAudioEvents();
    EXPECT_TRUE(rig.log.entries.empty()) << "nothing is sent from the mapping's thread";
    EXPECT_EQ(rig.control->pendingEvents(), 0);

    rig.map->sendQueuedStateChanges();
    const Log log = rig.delivered();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Effect 1");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Effect 1"), 1);
    EXPECT_EQ(log.back(), "Rate 150 1") << "the tempo is taken up in idle";
}

TEST(DJFxControl, ThreeHundredEventsInOneIdlePeriodNeverBlock)
{
    DJFxRig rig;
    (void)rig.delivered();
    rig.setState("/Engine/Mixer/DJFx/Active", true);
    for (int i = 1; i <= 300; ++i)
        rig.setValue("/Engine/Mixer/DJFx/Amount", static_cast<float>(i) / 300.0f);
    EXPECT_EQ(rig.control->getDJFx()->eventManager()->counts().dropped, 0);
    EXPECT_EQ(rig.control->pendingEvents(), 1) << "the amounts coalesced into the latest";
    const Log log = rig.delivered();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Amount 1");
    EXPECT_EQ(rig.control->pendingEvents(), 0);
}

} // namespace
