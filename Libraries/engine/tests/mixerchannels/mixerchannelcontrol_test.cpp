#include "mixerchannelstestsupport.h"

#include "engine/paddecks/zqvantorinstance.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/sidechaindsp.h"
#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/blocks/cuemix.h"

#include "testsupport/waituntil.h"

#include <atomic>
#include <stdexcept>
#include <thread>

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

ulvo::SideChainSenderDsp* cueSend(MixerChannelControl& channel)
{
    return dynamic_cast<ulvo::SideChainSenderDsp*>(channel.mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
}

TEST(MixerChannelControl, EveryChannelsCueSendReachesTheCueChannelsFirstBlock)
{
    const struct {
        std::vector<const char*> switches;
        bool cue;
    } configurations[] = {
        { { "CrossFader", "CueChannel", "Limiter" }, true },
        { { "CueChannel", "ChannelVolumeControl", "Meter" }, true },
        { { "CrossFader", "Limiter" }, false },
    };
    for (const auto& configuration : configurations) {
        MixerRig rig(configuration.switches, 4);
        MixerControl& control = rig.build();
        CueChannel* cue = configuration.cue ? control.mixer()->cueChannel() : nullptr;
        for (int c = 0; c < control.channelCount(); ++c) {
            MixerChannelControl& channel = *control.channel(c);
            EXPECT_EQ(channel.cueChannel(), cue) << c;
            ulvo::SideChainSenderDsp* send = cueSend(channel);
            EXPECT_EQ(send != nullptr, configuration.cue) << c;
            if (send) {
                EXPECT_NE(send->receiver(), nullptr) << c;
                EXPECT_EQ(send->receiver(), cue->dspInSlot(CueChannel::kCueMixSlot)) << c;
            }
        }
    }
}

// A controller thread presses channel 1's "PFL" while the main thread
// switches the crossfader's PFL, both at once, round after round: the send
// always ends as the two properties say (heard through the crossfader, so
// off, while that is on), counted once or not at all in the cue mix.
TEST(MixerChannelControl, PflAndCrossfaderPflFromTwoThreadsAtOnceLeaveTheSendAsThePropertiesSay)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    auto* mix = dynamic_cast<ulvo::SideChainDsp*>(control.mixer()->cueChannel()->dspInSlot(CueChannel::kCueMixSlot));
    ASSERT_NE(mix, nullptr);
    ulvo::SideChainSenderDsp* const send = cueSend(channel);
    ASSERT_NE(send, nullptr);
    // Away from the centre, where the crossfader's PFL can be switched;
    // channel 1 stays on the left side, where it starts.
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);
    rig.setState("/Engine/Mixer/CueExclusive", false);
    const std::string pfl = channelPath(1, "PFL");
    const std::string crossfaderPfl = "/Engine/Mixer/Crossfader/PFL";
    constexpr int kRounds = 2000;
    std::atomic<int> round { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<bool> stop { false };
    std::thread controller([&] {
        for (int r = 1; r <= kRounds; ++r) {
            while (round.load() < r && !stop.load())
                std::this_thread::yield();
            if (stop.load())
                return;
            rig.setState(pfl, r % 2 == 1);
            finished.store(r);
        }
    });
    for (int r = 1; r <= kRounds; ++r) {
        round.store(r);
        rig.setState(crossfaderPfl, (r / 2) % 2 == 1);
        // A failure ends the loop instead of returning: the controller thread
        // must be joined below.
        if (!testsupport::waitUntil([&] { return finished.load() == r; })) {
            ADD_FAILURE() << "round " << r << ": the controller thread never pressed";
            break;
        }
        const bool heard = rig.state(pfl) && !rig.state(crossfaderPfl);
        if (send->isSending() != heard || mix->senderCount() != (heard ? 1 : 0)) {
            ADD_FAILURE() << "round " << r << ": PFL " << rig.state(pfl) << ", crossfader PFL "
                          << rig.state(crossfaderPfl) << ", sending " << send->isSending() << ", counted "
                          << mix->senderCount();
            break;
        }
    }
    stop.store(true);
    controller.join();
}

// A send that is on moves its place from one cue mix to the next; taken off
// every cue channel it is off.
TEST(MixerChannelControl, AnotherCueChannelTakesOverASendThatIsOn)
{
    MixerRig rig({ "CrossFader", "CueChannel" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    auto* first = dynamic_cast<ulvo::SideChainDsp*>(control.mixer()->cueChannel()->dspInSlot(CueChannel::kCueMixSlot));
    ASSERT_NE(first, nullptr);
    rig.setState(channelPath(1, "PFL"), true);
    ASSERT_EQ(first->senderCount(), 1);
    const ulvo::refptr<CueChannel> other(new CueChannel);
    const ulvo::refptr<CueMix> otherMix(new CueMix(1));
    other->setDspToSlot(otherMix.get(), CueChannel::kCueMixSlot);

    channel.setCueChannel(other.get());
    EXPECT_EQ(cueSend(channel)->receiver(), otherMix.get());
    EXPECT_EQ(first->senderCount(), 0);
    EXPECT_EQ(otherMix->senderCount(), 1);
    channel.setCueChannel(other.get()); // the same again counts nothing twice
    EXPECT_EQ(otherMix->senderCount(), 1);

    channel.setCueChannel(nullptr);
    EXPECT_EQ(cueSend(channel)->receiver(), nullptr);
    EXPECT_EQ(otherMix->senderCount(), 0);
    EXPECT_FLOAT_EQ(cueSend(channel)->targetGain(), 0.0f);
    // Back on the mixer's cue channel, the send that is still on sends again
    // at once, and the next press still counts once.
    channel.setCueChannel(control.mixer()->cueChannel());
    EXPECT_EQ(first->senderCount(), 1);
    EXPECT_FLOAT_EQ(cueSend(channel)->targetGain(), 1.0f);
    EXPECT_FALSE(cueSend(channel)->shouldBypass());
    rig.setState(channelPath(1, "PFL"), false);
    EXPECT_EQ(first->senderCount(), 0);
    rig.setState(channelPath(1, "PFL"), true);
    EXPECT_EQ(first->senderCount(), 1);
    EXPECT_TRUE(cueSend(channel)->isActive());
}

ulvo::refptr<ZqVantorInstance> sampler(const MixerRig& rig)
{
    return ulvo::refptr<ZqVantorInstance>(new ZqVantorInstance(ZqStreamInfo { 2, 2 }, 1, nullptr, rig.map.get()));
}

TEST(MixerChannelControl, TheSamplerGetsTheChannelsBypassReceiverAndSendsItsCueToTheCueMix)
{
    MixerRig rig({ "CrossFader", "CueChannel", "ChannelVolumeControl" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ulvo::Dsp> track = source();
    const ulvo::refptr<ZqVantorInstance> clips = sampler(rig);
    channel.registerDsp(MixerChannelControl::Track, track.get());
    channel.registerDsp(MixerChannelControl::DivirOdodaz, clips.get());
    ulvo::DspChain& chain = *channel.mixerChannel();
    auto* bypass = dynamic_cast<ulvo::SideChainDsp*>(chain.dspInSlot(MixerChannel::kFxBypassReceiverSlot));
    auto* cueMix = dynamic_cast<ulvo::SideChainDsp*>(control.mixer()->cueChannel()->dspInSlot(CueChannel::kCueMixSlot));
    ASSERT_NE(bypass, nullptr);
    ASSERT_NE(cueMix, nullptr);
    const int bypassRefs = bypass->refCount();
    const int cueMixRefs = cueMix->refCount();

    channel.setDspType(MixerChannelControl::Track);
    EXPECT_EQ(clips->fxBypassReceiver(), nullptr) << "nothing before the sampler plays";
    EXPECT_EQ(clips->receiver(), nullptr);
    for (int round = 0; round < 2; ++round) {
        rig.setListIndex(channelPath(1, "DSPType"), MixerChannelControl::DivirOdodaz);
        rig.map->sendQueuedStateChanges();
        ASSERT_EQ(chain.dspInSlot(MixerChannel::kSourceSlot), static_cast<ulvo::Dsp*>(clips.get())) << round;
        EXPECT_EQ(clips->fxBypassReceiver(), bypass) << round;
        EXPECT_EQ(clips->receiver(), cueMix) << round;
        EXPECT_EQ(bypass->refCount(), bypassRefs + 1) << round;
        EXPECT_EQ(cueMix->refCount(), cueMixRefs + 1) << round;
        // Back to the track: the sampler keeps its receivers, each held once.
        rig.setListIndex(channelPath(1, "DSPType"), MixerChannelControl::Track);
        rig.map->sendQueuedStateChanges();
        EXPECT_EQ(chain.dspInSlot(MixerChannel::kSourceSlot), track.get()) << round;
        EXPECT_EQ(chain.dspInSlot(MixerChannel::kFxBypassReceiverSlot), bypass) << round;
        EXPECT_EQ(clips->fxBypassReceiver(), bypass) << round;
        EXPECT_EQ(clips->receiver(), cueMix) << round;
        EXPECT_EQ(bypass->refCount(), bypassRefs + 1) << round;
        EXPECT_EQ(cueMix->refCount(), cueMixRefs + 1) << round;
    }
    // A new receiver releases the previous one.
    const ulvo::refptr<ulvo::SideChainDsp> elsewhere(new ulvo::SideChainDsp(1));
    clips->setFxBypassReceiver(elsewhere.get());
    EXPECT_EQ(bypass->refCount(), bypassRefs);
    clips->setFxBypassReceiver(nullptr);
    EXPECT_EQ(elsewhere->refCount(), 1);
}

// A sampler already playing follows the channel's cue channel, is taken off
// when there is none, and sends nothing into the cue mix until its cue is on.
TEST(MixerChannelControl, APlayingSamplerFollowsTheCueChannel)
{
    MixerRig rig({ "CrossFader", "CueChannel", "ChannelVolumeControl" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ZqVantorInstance> clips = sampler(rig);
    channel.registerDsp(MixerChannelControl::DivirOdodaz, clips.get());
    channel.setDspType(MixerChannelControl::DivirOdodaz);
    auto* cueMix = dynamic_cast<ulvo::SideChainDsp*>(control.mixer()->cueChannel()->dspInSlot(CueChannel::kCueMixSlot));
    ASSERT_EQ(clips->receiver(), cueMix);

    std::vector<float> left(256, 0.5f);
    std::vector<float> right(256, 0.5f);
    float* io[] = { left.data(), right.data() };
    long status = 0;
    clips->audio(2, io, 2, io, 256, status, 0);
    EXPECT_FALSE(cueMix->received(0)) << "a silent cue is not sent";
    EXPECT_TRUE(cueMix->isSilentOnSilence());

    const ulvo::refptr<CueChannel> other(new CueChannel);
    const ulvo::refptr<CueMix> otherMix(new CueMix(1));
    other->setDspToSlot(otherMix.get(), CueChannel::kCueMixSlot);
    const int held = otherMix->refCount();
    channel.setCueChannel(other.get());
    EXPECT_EQ(clips->receiver(), otherMix.get());
    EXPECT_EQ(clips->fxBypassReceiver(), channel.mixerChannel()->dspInSlot(MixerChannel::kFxBypassReceiverSlot));
    channel.setCueChannel(nullptr);
    EXPECT_EQ(clips->receiver(), nullptr);
    EXPECT_EQ(otherMix->refCount(), held) << "released by the cue send and the sampler";
    channel.setCueChannel(control.mixer()->cueChannel());
    EXPECT_EQ(clips->receiver(), cueMix);
}

TEST(MixerChannelControl, WithoutACueChannelTheSamplerIsLeftUnconnected)
{
    MixerRig rig({ "CrossFader", "ChannelVolumeControl" }, 2);
    MixerControl& control = rig.build();
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ZqVantorInstance> clips = sampler(rig);
    channel.registerDsp(MixerChannelControl::DivirOdodaz, clips.get());
    channel.setDspType(MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(channel.mixerChannel()->dspInSlot(MixerChannel::kSourceSlot), static_cast<ulvo::Dsp*>(clips.get()));
    EXPECT_EQ(clips->fxBypassReceiver(), nullptr);
    EXPECT_EQ(clips->receiver(), nullptr);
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
