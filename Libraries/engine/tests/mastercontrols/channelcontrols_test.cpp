// A mixer channel's equaliser, crossfader side and effect bank switches in a
// real engine: what reaches the blocks, the texts, the exclusion of the two
// sides, the level after the crossfader and the reports to effect sync.
#include "masterhost.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/crossfadesendercontrol.h"
#include "engine/mixer/equalizercontrol.h"
#include "engine/mixer/fxbankswitcher.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/effectssynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncupdater.h"
#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/blocks/channelequalizer.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

using mastertest::EngineHost;

namespace
{

// Four decks: the mixer builds one channel per deck.
const std::map<std::string, std::string> kFullMixer { { "CrossFader", "True" }, { "Equalizer", "True" },
    { "FxBanks", "True" }, { "ChannelVolumeControl", "True" }, { "NumberOfDecks", "4" } };

MixerChannelControl* channel(EngineHost& host, int index)
{
    MixerControl* mixer = host.engine->mixer();
    return mixer ? mixer->channel(index) : nullptr;
}

QStringList crossovers(int divisor)
{
    const int hz[] = { 1000, 1100, 1300, 1400, 1600, 1800, 2000, 2200, 2500, 2800, 3200, 3600, 4000, 4500, 5000, 5600,
        6300, 7100, 8000 };
    QStringList list;
    for (int f : hz)
        list << QStringLiteral("%1 Hz").arg(f / divisor);
    return list;
}

} // namespace

TEST(EqualizerControl, KnobTextsAndWhatTheBlockReceives)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    EqualizerControl* eq = channel(host, 0)->equalizerControl();
    ASSERT_NE(eq, nullptr);
    struct Row {
        float knob;
        const char* text;
    };
    const Row rows[]
        = { { 0.0f, "-15.0 dB" }, { 0.25f, "-7.5 dB" }, { 0.5f, "0.0 dB" }, { 0.75f, "3.0 dB" }, { 1.0f, "6.0 dB" } };
    for (const Row& row : rows) {
        for (const char* band : { "EqHigh", "EqMid", "EqLow" })
            host.setValue(std::string("/Engine/Mixer/Channel1/Equalizer/") + band, row.knob);
        EXPECT_EQ(host.text("/Engine/Mixer/Channel1/Equalizer/EqHigh"), row.text) << row.knob;
        EXPECT_EQ(host.text("/Engine/Mixer/Channel1/Equalizer/EqLow"), row.text) << row.knob;
        EXPECT_FLOAT_EQ(eq->lastHighGain(), row.knob);
        EXPECT_FLOAT_EQ(eq->lastMidGain(), row.knob);
        EXPECT_FLOAT_EQ(eq->lastLowGain(), row.knob);
    }
    // A change that leaves the value alone is not applied; types up to 4 are.
    host.setValue("/Engine/Mixer/Channel1/Equalizer/EqHigh", 0.3f, 5);
    EXPECT_FLOAT_EQ(eq->lastHighGain(), 1.0f);
    host.setValue("/Engine/Mixer/Channel1/Equalizer/EqHigh", 0.3f, 4);
    EXPECT_FLOAT_EQ(eq->lastHighGain(), 0.3f);
    // The direct setters reach the sound only.
    eq->setEqHighGain(0.9f);
    EXPECT_FLOAT_EQ(eq->lastHighGain(), 0.9f);
    EXPECT_FLOAT_EQ(host.value("/Engine/Mixer/Channel1/Equalizer/EqHigh"), 0.3f);
}

TEST(EqualizerControl, PreferencesReachEveryChannelOnceRegistered)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    // The preferences register after the channels looked them up.
    host.property(EnginePreference::EqType)
        ->replace(TwoStateTranslator::createInitialState(true, true, "Isolate", "Norm", false), true);
    host.property(EnginePreference::EqLowCrossover)
        ->replace(StringListTranslator::createInitialState(7, 7, crossovers(10), 0, false), true);
    host.property(EnginePreference::EqHighCrossover)
        ->replace(StringListTranslator::createInitialState(7, 7, crossovers(1), 0, false), true);
    host.setIndex(EnginePreference::EqLowCrossover, 8);
    host.setIndex(EnginePreference::EqLowCrossover, 7);
    host.setIndex(EnginePreference::EqHighCrossover, 18);
    host.toggle(EnginePreference::EqType, false);
    for (int c = 0; c < MixerControl::kChannels; ++c) {
        ChannelEqualizer* block = channel(host, c)->equalizerControl()->equalizer();
        EXPECT_FLOAT_EQ(block->iso()->lowFrequency(), 7.0f / 18.0f) << c;
        EXPECT_FLOAT_EQ(block->iso()->highFrequency(), 1.0f) << c;
        EXPECT_FALSE(block->eqType()) << c;
    }
    host.toggle(EnginePreference::EqType, true);
    EXPECT_TRUE(channel(host, 3)->equalizerControl()->equalizer()->eqType());
    // A list of one entry sends 0.
    host.property(EnginePreference::EqLowCrossover)
        ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "100 Hz" }, 0, false), true);
    EXPECT_FLOAT_EQ(channel(host, 1)->equalizerControl()->equalizer()->iso()->lowFrequency(), 0.0f);
}

TEST(CrossfadeSenderControl, SidesStartByChannelAndExcludeEachOther)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    for (int c = 0; c < MixerControl::kChannels; ++c) {
        const std::string node = "/Engine/Mixer/Channel" + std::to_string(c + 1) + "/Crossfader/";
        const bool left = c == 0 || c == 2;
        EXPECT_EQ(host.state(node + "SendLeft"), left) << c;
        EXPECT_EQ(host.state(node + "SendRight"), !left) << c;
        CrossfadeSenderControl* side = channel(host, c)->crossfadeSenderControl();
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->crossfadeLeft(), left);
        EXPECT_EQ(side->sender()->sendsLeft(), left);
        EXPECT_EQ(side->sender()->sendsRight(), !left);
    }
    const std::string node = "/Engine/Mixer/Channel1/Crossfader/";
    CrossfadeSenderControl* side = channel(host, 0)->crossfadeSenderControl();
    host.toggle(node + "SendRight", true);
    EXPECT_FALSE(host.state(node + "SendLeft"));
    EXPECT_TRUE(host.state(node + "SendRight"));
    EXPECT_FALSE(side->sender()->sendsLeft());
    EXPECT_TRUE(side->sender()->sendsRight());
    EXPECT_FALSE(side->crossfadeLeft());

    // Invert moves the channel to the other side and back; its return to idle changes nothing.
    ulvo::refptr<Translator> holder;
    auto* invert = host.as<ActionTriggerTranslator>("/Engine/Mixer/Crossfader/Invert", holder);
    ASSERT_NE(invert, nullptr);
    invert->trigger();
    EXPECT_TRUE(host.state(node + "SendLeft"));
    EXPECT_FALSE(host.state(node + "SendRight"));
    invert->trigger();
    EXPECT_FALSE(host.state(node + "SendLeft"));
    EXPECT_TRUE(host.state(node + "SendRight"));
    host.toggle(node + "SendRight", false);
    invert->trigger();
    EXPECT_FALSE(host.state(node + "SendLeft"));
    EXPECT_FALSE(host.state(node + "SendRight"));

    // Change types of 5 and up are ignored.
    host.setValue(node + "SendLeft", 1.0f, 5);
    EXPECT_FALSE(side->crossfadeLeft());
    EXPECT_FALSE(side->sender()->sendsLeft());
}

TEST(CrossfadeSenderControl, BothSidesRestoredOnKeepTheRightOne)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    const std::string node = "/Engine/Mixer/Channel1/Crossfader/";
    for (const char* name : { "SendLeft", "SendRight" })
        host.map->registerProperty(
            node + name, TwoStateTranslator::createInitialState(true, true, "Inactive", "Active", false), true);
    host.init();
    CrossfadeSenderControl* side = channel(host, 0)->crossfadeSenderControl();
    ASSERT_NE(side, nullptr);
    EXPECT_FALSE(host.state(node + "SendLeft"));
    EXPECT_TRUE(host.state(node + "SendRight"));
    EXPECT_FALSE(side->crossfadeLeft());
    EXPECT_TRUE(side->crossfadeRight());
    EXPECT_FALSE(side->sender()->sendsLeft());
    EXPECT_TRUE(side->sender()->sendsRight());
}

namespace
{

// Channel 1's fader, registered as a stand-in where the channel has no volume control.
std::string channelOneFader(EngineHost& host)
{
    const std::string level = "/Engine/Mixer/Channel1/Volume/Level";
    if (!host.translator(level))
        host.map->registerProperty(
            level, NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, -60.0f, 0.0f, 0.0f, "%.1f dB", 0), true);
    return level;
}

} // namespace

TEST(CrossfadeSenderControl, LevelAfterTheCrossfaderIsTheFaderTimesTheSide)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    const std::string level = channelOneFader(host);
    const std::string post = "/Engine/Mixer/Channel1/Crossfader/PostCrossfadeLevel";
    host.setValue(level, 0.8f);
    host.setValue("/Engine/Mixer/Crossfader/VolumeLeft", 0.5f);
    host.toggle("/Engine/Mixer/Channel1/Crossfader/SendLeft", true);
    EXPECT_NEAR(host.value(post), 0.4f, 1e-6);
    EXPECT_NEAR(host.value("/Engine/Deck1/ExternalMixerVolume"), 0.4f, 1e-6) << "the deck mirrors the level";
    host.setValue("/Engine/Mixer/Crossfader/VolumeRight", 0.1f);
    EXPECT_NEAR(host.value(post), 0.4f, 1e-6) << "the other side's volume is not this channel's";
    host.toggle("/Engine/Mixer/Channel1/Crossfader/SendLeft", false);
    EXPECT_NEAR(host.value(post), 0.8f, 1e-6) << "unassigned: the fader alone";
    host.setValue(level, 0.5f);
    EXPECT_EQ(host.text(post), "-30.0 dB");
    host.setValue(level, 0.2f, 6);
    EXPECT_EQ(host.text(post), "-30.0 dB") << "a fader change of type 6 is ignored";
    host.setValue(level, 0.2f, 4);
    EXPECT_NEAR(host.value(post), 0.2f, 1e-6) << "one of type 4 is not";
}

namespace
{

// Lets changes through while `accept` holds; counts the modifications it judged.
class CountingFilter : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType type, const State&) override
    {
        if (type == StateChannel::Modify)
            modifications.fetch_add(1);
        return accept.load();
    }
    std::atomic<bool> accept { true };
    std::atomic<int> modifications { 0 };
};

} // namespace

TEST(CrossfadeSenderControl, AFilterOnTheLevelAfterTheCrossfaderJudgesItsChanges)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    const std::string level = channelOneFader(host);
    const std::string post = "/Engine/Mixer/Channel1/Crossfader/PostCrossfadeLevel";
    host.toggle("/Engine/Mixer/Channel1/Crossfader/SendLeft", false);
    host.setValue(level, 0.6f);
    ASSERT_NEAR(host.value(post), 0.6f, 1e-6);

    const ulvo::refptr<Property> property = host.map->findProperty(post);
    ASSERT_TRUE(property);
    const ulvo::refptr<CountingFilter> filter(new CountingFilter);
    property->addFilter(filter.get());
    host.setValue(level, 0.7f);
    EXPECT_NEAR(host.value(post), 0.7f, 1e-6);
    EXPECT_EQ(filter->modifications.load(), 1) << "the filter saw the change";
    filter->accept.store(false);
    host.setValue(level, 0.3f);
    EXPECT_NEAR(host.value(post), 0.7f, 1e-6) << "and may refuse it";
    EXPECT_NEAR(host.value("/Engine/Deck1/ExternalMixerVolume"), 0.7f, 1e-6);
    property->removeFilter(filter.get());
    host.setValue(level, 0.3f);
    EXPECT_NEAR(host.value(post), 0.3f, 1e-6) << "without filters it is stored directly again";
    EXPECT_NEAR(host.value("/Engine/Deck1/ExternalMixerVolume"), 0.3f, 1e-6);
}

TEST(CrossfadeSenderControl, AChannelWithoutAFaderPlaysAtTheSideVolumeNotMuted)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    const std::string level = "/Engine/Mixer/Channel1/Volume/Level";
    ulvo::refptr<Translator> holder;
    if (host.as<NormalizedFloatTranslator>(level, holder))
        GTEST_SKIP() << "the channel has its fader";
    const std::string post = "/Engine/Mixer/Channel1/Crossfader/PostCrossfadeLevel";
    const float left = host.value("/Engine/Mixer/Crossfader/VolumeLeft");
    EXPECT_GT(left, 0.0f) << "the crossfader starts centred";
    EXPECT_NEAR(host.value(post), left, 1e-6) << "from the start";
    EXPECT_NEAR(host.value("/Engine/Deck1/ExternalMixerVolume"), left, 1e-6) << "the deck is not muted";
    host.setValue("/Engine/Mixer/Crossfader/VolumeLeft", 0.5f);
    EXPECT_NEAR(host.value(post), 0.5f, 1e-6);
    EXPECT_NEAR(host.value("/Engine/Deck1/ExternalMixerVolume"), 0.5f, 1e-6);
    host.toggle("/Engine/Mixer/Channel1/Crossfader/SendLeft", false);
    EXPECT_NEAR(host.value(post), 1.0f, 1e-6) << "unassigned: full level";
}

TEST(CrossfadeSenderControl, BothSidesSwitchedOnAtOnceFromTwoThreadsNeverStayBothOn)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    const std::string node = "/Engine/Mixer/Channel1/Crossfader/";
    CrossfadeSenderControl* side = channel(host, 0)->crossfadeSenderControl();
    ASSERT_NE(side, nullptr);
    constexpr int kRounds = 1000;
    std::atomic<int> round { 0 };
    std::atomic<int> done { 0 };
    auto press = [&](const std::string& name) {
        for (int r = 1; r <= kRounds; ++r) {
            while (round.load() < r)
                std::this_thread::yield();
            host.setValue(node + name, 1.0f, 1);
            done.fetch_add(1);
        }
    };
    std::thread left(press, "SendLeft");
    std::thread right(press, "SendRight");
    int bothOn = 0;
    int mismatched = 0;
    for (int r = 1; r <= kRounds; ++r) {
        host.toggle(node + "SendLeft", false);
        host.toggle(node + "SendRight", false);
        round.store(r);
        ASSERT_TRUE(testsupport::waitUntil([&] { return done.load() == 2 * r; })) << r;
        const bool l = host.state(node + "SendLeft");
        const bool rt = host.state(node + "SendRight");
        bothOn += l && rt;
        bothOn += side->sender()->sendsLeft() && side->sender()->sendsRight();
        mismatched += l != side->crossfadeLeft() || rt != side->crossfadeRight();
        mismatched += l != side->sender()->sendsLeft() || rt != side->sender()->sendsRight();
    }
    left.join();
    right.join();
    EXPECT_EQ(bothOn, 0);
    EXPECT_EQ(mismatched, 0) << "the switches, the flags and the block agree";
}

TEST(FxBankSwitcher, SendTakesTheBankOutOfBypassAndReportsItsSlot)
{
    const QTemporaryDir folder;
    EngineHost host(folder.path(), kFullMixer);
    host.init();
    MixerChannelControl* second = channel(host, 1);
    const ulvo::refptr<FxBankSwitcher> switcher = second->fxBankSwitcher(0);
    ASSERT_NE(switcher->bankDsp(), nullptr);
    EXPECT_TRUE(switcher->bankDsp()->shouldBypass()) << "the start announcement bypasses an off send";

    // Before effect sync is attached the block alone follows.
    host.toggle("/Engine/Mixer/Channel2/FxSend1", true);
    EXPECT_FALSE(switcher->bankDsp()->shouldBypass());
    host.toggle("/Engine/Mixer/Channel2/FxSend1", false);

    const ulvo::refptr<EffectsSyncControl> sync(new EffectsSyncControl(nullptr, nullptr, host.map, nullptr, {}));
    for (int c = 0; c < MixerControl::kChannels; ++c) {
        for (unsigned b = 0; b < 2; ++b)
            channel(host, c)->fxBankSwitcher(b)->setEffectsSyncControl(sync);
    }
    host.toggle("/Engine/Mixer/Channel2/FxSend1", true);
    EXPECT_FALSE(switcher->bankDsp()->shouldBypass());
    EXPECT_TRUE(sync->slotEnabled(2));
    for (unsigned s = 0; s < sync->slotCount(); ++s)
        EXPECT_EQ(sync->slotEnabled(s), s == 2) << s;
    host.toggle("/Engine/Mixer/Channel2/FxSend1", false);
    EXPECT_TRUE(switcher->bankDsp()->shouldBypass());
    EXPECT_FALSE(sync->slotEnabled(2));

    // A change type of 5 and up changes neither.
    host.setValue("/Engine/Mixer/Channel2/FxSend1", 1.0f, 5);
    EXPECT_TRUE(switcher->bankDsp()->shouldBypass());
    EXPECT_FALSE(sync->slotEnabled(2));
    EXPECT_THROW(second->fxBankSwitcher(2), std::runtime_error);
    try {
        second->fxBankSwitcher(2);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tried to access not existing FxBankSwitcher!");
    }
}

TEST(FxBankSwitcher, SendsStartOffWhateverWasSaved)
{
    const QTemporaryDir folder;
    {
        EngineHost first(folder.path(), kFullMixer);
        first.init();
        first.toggle("/Engine/Mixer/Channel1/FxSend2", true);
        first.toggle("/Engine/Mixer/Channel1/Crossfader/SendRight", true);
    }
    EngineHost second(folder.path(), kFullMixer);
    second.init();
    EXPECT_FALSE(second.state("/Engine/Mixer/Channel1/FxSend2"));
    EXPECT_TRUE(second.state("/Engine/Mixer/Channel1/Crossfader/SendRight")) << "a saved side is restored";
    EXPECT_FALSE(second.state("/Engine/Mixer/Channel1/Crossfader/SendLeft"));
}
