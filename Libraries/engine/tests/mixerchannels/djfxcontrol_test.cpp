#include "mixerchannelstestsupport.h"

#include "engine/mixer/djfxcontrol.h"

#include <chrono>
#include <sstream>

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
    explicit DJFxRig(float bpm = 120.0f)
    {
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
    rig.setEntry("/Engine/Mixer/DJFx/Rate", "1/8");
    for (const std::string& entry : rig.delivered())
        EXPECT_EQ(entry.rfind("Rate 0", 0), std::string::npos) << entry;
}

TEST(DJFxControl, ThreeHundredEventsInOneIdlePeriodNeverBlock)
{
    DJFxRig rig;
    (void)rig.delivered();
    rig.setState("/Engine/Mixer/DJFx/Active", true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 300; ++i)
        rig.setValue("/Engine/Mixer/DJFx/Amount", static_cast<float>(i) / 300.0f);
    // Far below the event manager's send limit, had any send waited for room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(rig.control->getDJFx()->eventManager()->counts().dropped, 0);
    EXPECT_EQ(rig.control->pendingEvents(), 1) << "the amounts coalesced into the latest";
    const Log log = rig.delivered();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Amount 1");
    EXPECT_EQ(rig.control->pendingEvents(), 0);
}

} // namespace
