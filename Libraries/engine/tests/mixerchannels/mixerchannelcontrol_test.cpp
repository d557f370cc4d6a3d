#include "mixerchannelstestsupport.h"

#include "engine/dsp/buffersourcedsp.h"
#include "engine/dsp/sidechaindsp.h"
#include "engine/mixer/blocks/channelcrossfadesender.h"

#include <stdexcept>

namespace
{

using namespace mixerchannelstest;

ulvo::refptr<ulvo::Dsp> source()
{
    return ulvo::refptr<ulvo::Dsp>(new ulvo::BufferSourceDsp(std::vector<float>(64), std::vector<float>(64)));
}

struct TypeLog : MixerChannelControl::Observer {
    void notifyDspTypeChange(MixerChannelControl::DspType type) override { types.push_back(type); }
    std::vector<int> types;
};

// Deck 1's two triggers, pressed by the channel as it leaves a type.
struct DeckTriggers {
    explicit DeckTriggers(const MixerRig& rig)
        : rig(rig)
    {
        rig.registerTrigger("/Engine/Deck1/Track/Unload");
        rig.registerTrigger("/Engine/Deck1/Sampler/GlobalStop");
        for (const char* path : { "/Engine/Deck1/Track/Unload", "/Engine/Deck1/Sampler/GlobalStop" })
            rig.map->findProperty(path)->addObserver(counter.get());
    }
    ~DeckTriggers()
    {
        for (const char* path : { "/Engine/Deck1/Track/Unload", "/Engine/Deck1/Sampler/GlobalStop" })
            rig.map->findProperty(path)->removeObserver(counter.get());
    }
    struct Counter : Property::Observer, ulvo::refcounted {
        void stateChanged(Property* p) override { presses.push_back(p->path()); }
        std::vector<std::string> presses;
    };
    const ulvo::refptr<Counter> counter { new Counter };
    const MixerRig& rig;
};

TEST(MixerChannelControl, DspTypeSwitchesTellTheDeckAndTheObservers)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const DeckTriggers triggers(rig);
    TypeLog log;
    channel.addObserver(&log);
    channel.addObserver(&log);
    const ulvo::refptr<ulvo::Dsp> track = source();
    const ulvo::refptr<ulvo::Dsp> clips = source();
    const ulvo::refptr<ulvo::Dsp> drums = source();
    channel.registerDsp(MixerChannelControl::Track, track.get());
    channel.registerDsp(MixerChannelControl::DivirOdodaz, clips.get());
    channel.registerDsp(MixerChannelControl::ZIR, drums.get());
    // A second source for a type keeps the first.
    channel.registerDsp(MixerChannelControl::Track, source().get());
    ulvo::DspChain& chain = *channel.mixerChannel();
    EXPECT_EQ(chain.dspInSlot(MixerChannel::kSourceSlot), nullptr) << "registering does not switch";

    const struct {
        int select;
        ulvo::Dsp* inSlot;
        std::vector<std::string> presses;
        std::vector<int> told;
    } rows[] = {
        // The first source: Track to Track with an empty slot still unloads.
        { 0, track.get(), { "/Engine/Deck1/Track/Unload" }, { 0 } },
        { 0, track.get(), {}, {} },
        { 1, clips.get(), { "/Engine/Deck1/Track/Unload" }, { 1 } },
        { 2, drums.get(), { "/Engine/Deck1/Sampler/GlobalStop" }, { 2 } },
        { 0, track.get(), {}, { 0 } },
    };
    for (const auto& row : rows) {
        triggers.counter->presses.clear();
        log.types.clear();
        rig.setListIndex(channelPath(1, "DSPType"), row.select);
        EXPECT_EQ(chain.dspInSlot(MixerChannel::kSourceSlot), row.inSlot) << row.select;
        EXPECT_EQ(channel.dspType(), row.select);
        EXPECT_EQ(triggers.counter->presses, row.presses) << row.select;
        EXPECT_EQ(log.types, row.told) << row.select;
    }
    channel.removeObserver(&log);
    log.types.clear();
    rig.setListIndex(channelPath(1, "DSPType"), 2);
    EXPECT_TRUE(log.types.empty());
}

TEST(MixerChannelControl, AnUnregisteredTypeFallsBackToTrack)
{
    MixerRig rig({ "CrossFader" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(1);
    const ulvo::refptr<ulvo::Dsp> track = source();
    channel.registerDsp(MixerChannelControl::Track, track.get());
    for (const int type : { 1, 2 }) {
        rig.setListIndex(channelPath(2, "DSPType"), type);
        EXPECT_EQ(rig.listIndex(channelPath(2, "DSPType")), 0) << type;
        EXPECT_EQ(channel.dspType(), MixerChannelControl::Track);
        EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), track.get());
    }
}

TEST(MixerChannelControl, DspTypeWrittenFromAnotherThreadSwitchesOnTheIdleThread)
{
    MixerRig rig({ "CrossFader" }, 2, true);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ulvo::Dsp> track = source();
    const ulvo::refptr<ulvo::Dsp> drums = source();
    channel.registerDsp(MixerChannelControl::Track, track.get());
    channel.registerDsp(MixerChannelControl::ZIR, drums.get());
    std::thread mapping([&] { rig.setListIndex(channelPath(1, "DSPType"), 2); });
    mapping.join();
    EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), nullptr);
    rig.map->sendQueuedStateChanges();
    EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), drums.get());
}

// A mapping's ignored write and a handled one in the same idle period: each
// is judged by its own change type, whichever came last.
TEST(MixerChannelControl, AnIgnoredDspTypeWriteDoesNotHideAHandledOneBeforeIdle)
{
    MixerRig rig({ "CrossFader" }, 2, true);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ulvo::Dsp> track = source();
    const ulvo::refptr<ulvo::Dsp> drums = source();
    channel.registerDsp(MixerChannelControl::Track, track.get());
    channel.registerDsp(MixerChannelControl::ZIR, drums.get());
    channel.setDspType(MixerChannelControl::Track);
    std::thread mapping([&] {
        rig.setListIndex(channelPath(1, "DSPType"), 2);
        rig.setListIndex(channelPath(1, "DSPType"), 0, 6);
    });
    mapping.join();
    rig.map->sendQueuedStateChanges();
    EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), drums.get());

    // An ignored write alone changes nothing.
    std::thread ignored([&] { rig.setListIndex(channelPath(1, "DSPType"), 0, 6); });
    ignored.join();
    rig.map->sendQueuedStateChanges();
    EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), drums.get());
}

TEST(MixerChannelControl, PflDrivesTheCueSendUnlessTheCrossfaderCarriesTheCue)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(
        control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
    ASSERT_NE(send, nullptr);
    // Away from the centre, where the crossfader's PFL can be switched.
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);
    // Channel 1 on the crossfader's left side, where it starts; channel 2
    // taken off its side.
    auto* sender = dynamic_cast<ChannelCrossfadeSender*>(
        control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kCrossfadeSenderSlot));
    ASSERT_NE(sender, nullptr);
    EXPECT_NE(sender->cueCrossfader(), nullptr);
    EXPECT_TRUE(sender->sendsLeft());
    rig.setState(channelPath(2, "Crossfader/SendRight"), false);
    auto* unassigned = dynamic_cast<ulvo::SideChainSenderDsp*>(
        control.channel(1)->mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
    ASSERT_NE(unassigned, nullptr);
    rig.setState(channelPath(2, "PFL"), true);
    const struct {
        const char* path;
        bool on;
        bool sendActive;
    } steps[] = {
        { "/Engine/Mixer/Channel1/PFL", true, true },
        { "/Engine/Mixer/Crossfader/PFL", true, false },
        { "/Engine/Mixer/Crossfader/PFL", false, true },
        { "/Engine/Mixer/Channel1/PFL", false, false },
        { "/Engine/Mixer/Crossfader/PFL", true, false },
        // Switched on while the crossfader carries the cue: stays off.
        { "/Engine/Mixer/Channel1/PFL", true, false },
        { "/Engine/Mixer/Crossfader/PFL", false, true },
    };
    rig.setState("/Engine/Mixer/CueExclusive", false);
    for (const auto& step : steps) {
        rig.setState(step.path, step.on);
        EXPECT_EQ(send->isActive(), step.sendActive) << step.path << " " << step.on;
        EXPECT_EQ(sender->sendsToCueCrossfader(), rig.state("/Engine/Mixer/Crossfader/PFL"));
    }
    EXPECT_TRUE(unassigned->isActive()) << "a channel off the crossfader keeps its own cue send";
}

TEST(MixerChannelControl, TheCrossfaderSidesStartOnTheBlocksAsTheirPropertiesSay)
{
    MixerRig rig({ "CrossFader" }, 4);
    MixerControl& control = rig.build();
    for (int c = 1; c <= 4; ++c) {
        const auto* sender = dynamic_cast<const ChannelCrossfadeSender*>(
            control.channel(c - 1)->mixerChannel()->dspInSlot(MixerChannel::kCrossfadeSenderSlot));
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(sender->sendsLeft(), rig.state(channelPath(c, "Crossfader/SendLeft"))) << c;
        EXPECT_EQ(sender->sendsRight(), rig.state(channelPath(c, "Crossfader/SendRight"))) << c;
        EXPECT_NE(sender->sendsLeft(), sender->sendsRight()) << "every channel starts on one side";
    }
    const auto* first = dynamic_cast<const ChannelCrossfadeSender*>(
        control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kCrossfadeSenderSlot));
    rig.setState(channelPath(1, "Crossfader/SendRight"), true);
    EXPECT_FALSE(first->sendsLeft());
    EXPECT_TRUE(first->sendsRight());
}

// With the crossfader carrying the cue, a channel's side decides whether its
// PFL is heard through the cue crossfader or its own send: never both, never
// neither.
TEST(MixerChannelControl, ASideChangedWhileTheCrossfaderCarriesTheCueMovesTheCue)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(
        control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
    ASSERT_NE(send, nullptr);
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);
    rig.setState("/Engine/Mixer/CueExclusive", false);
    rig.setState(channelPath(1, "PFL"), true);
    rig.setState("/Engine/Mixer/Crossfader/PFL", true);
    ASSERT_FALSE(send->isActive()) << "on the left: through the cue crossfader";
    const struct {
        const char* side;
        bool on;
        bool sendActive;
    } steps[] = {
        { "SendLeft", false, true }, // on neither side: its own send
        { "SendRight", true, false }, { "SendRight", false, true }, { "SendLeft", true, false },
        { "SendRight", true, false }, // the exclusion moves it, still carried
    };
    for (const auto& step : steps) {
        rig.setState(channelPath(1, std::string("Crossfader/") + step.side), step.on);
        EXPECT_EQ(send->isActive(), step.sendActive) << step.side << " " << step.on;
    }
}

TEST(MixerChannelControl, ControllerChangesAboveTypeFourAreIgnored)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(
        control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
    ASSERT_NE(send, nullptr);
    for (const unsigned int type : { 5u, 6u }) {
        rig.setState(channelPath(1, "PFL"), true, type);
        EXPECT_FALSE(send->isActive()) << type;
        rig.setState(channelPath(1, "PFL"), false);
        rig.setState(channelPath(1, "Line"), true, type);
        EXPECT_FALSE(control.channel(0)->mixerChannel()->lineIn()) << type;
    }
    rig.setState(channelPath(1, "Line"), false);
    rig.setState(channelPath(1, "Line"), true, 4);
    EXPECT_TRUE(control.channel(0)->mixerChannel()->lineIn());
    // A deck type a mapping sends with change type 6 switches nothing.
    const ulvo::refptr<ulvo::Dsp> track = source();
    const ulvo::refptr<ulvo::Dsp> drums = source();
    control.channel(0)->registerDsp(MixerChannelControl::Track, track.get());
    control.channel(0)->registerDsp(MixerChannelControl::ZIR, drums.get());
    control.channel(0)->setDspType(MixerChannelControl::Track);
    rig.setListIndex(channelPath(1, "DSPType"), 2, 6);
    EXPECT_EQ(control.channel(0)->dspType(), MixerChannelControl::Track);
    EXPECT_EQ(control.channel(0)->mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), track.get());
    // Nothing registers for a type outside the list, nor a missing source.
    control.channel(0)->registerDsp(static_cast<MixerChannelControl::DspType>(7), drums.get());
    control.channel(0)->registerDsp(MixerChannelControl::DivirOdodaz, nullptr);
    control.channel(0)->setDspType(static_cast<MixerChannelControl::DspType>(7));
    EXPECT_EQ(control.channel(0)->dspType(), MixerChannelControl::Track);
    EXPECT_EQ(rig.listIndex(channelPath(1, "DSPType")), 0);
}

TEST(MixerChannelControl, FxRoutingPlacesTheEffectChainAtSetupAndOnChange)
{
    const auto fxSlots = [](MixerChannelControl& channel) {
        return std::pair { channel.mixerChannel()->dspInSlot(MixerChannel::kFxPreFaderSlot) != nullptr,
            channel.mixerChannel()->dspInSlot(MixerChannel::kFxPostFaderSlot) != nullptr };
    };
    MixerRig rig({ "CrossFader", "FxBanks" }, 2);
    // A restored "Pre Fader" places the chain before the fader at once.
    rig.map->registerProperty("/Engine/Mixer/FxRouting",
        TwoStateTranslator::createInitialState(false, true, "Pre Fader", "Post Fader", false), true);
    MixerControl& control = rig.build();
    EXPECT_EQ(fxSlots(*control.channel(0)), std::pair(true, false));
    rig.setState("/Engine/Mixer/FxRouting", true);
    EXPECT_EQ(fxSlots(*control.channel(0)), std::pair(false, true));
    EXPECT_EQ(fxSlots(*control.channel(1)), std::pair(false, true));
    rig.setState("/Engine/Mixer/FxRouting", false);
    EXPECT_EQ(fxSlots(*control.channel(1)), std::pair(true, false));
}

TEST(MixerChannelControl, WithoutAFaderTheVolumeIsUnity)
{
    MixerRig desktop({ "CrossFader", "CueChannel", "Limiter" }, 2);
    EXPECT_FLOAT_EQ(desktop.build().channel(0)->volume(), 1.0f);
    MixerRig faders({ "ChannelVolumeControl" }, 2);
    MixerControl& control = faders.build();
    EXPECT_FLOAT_EQ(control.channel(0)->volume(), MixerChannelControl::kDefaultFaderLevel);
    faders.setValue(channelPath(1, "Volume/Level"), 0.3f);
    EXPECT_FLOAT_EQ(control.channel(0)->volume(), 0.3f);
}

} // namespace
