#include "mixeroutputtestsupport.h"

#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/riserfxdsp.h"
#include "engine/mixer/zonechannelcontrol.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelrecorder.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/sync/syncgroup.h"

#include "ulvo/realtimescope.h"

#include <list>

namespace
{

using namespace mixeroutputtest;

// What each of slots 1 to 7 of a chain holds: '-' nothing, 'x' crossfader,
// 'v' volume, 'l' limiter, 'r' recorder, 'm' meter, '?' anything else.
std::string slotLetters(ulvo::DspChain& chain)
{
    std::string letters;
    for (unsigned int slot = 1; slot <= 7; ++slot) {
        ulvo::Dsp* dsp = chain.dspInSlot(slot);
        letters += !dsp                           ? '-'
            : dynamic_cast<Crossfader*>(dsp)      ? 'x'
            : dynamic_cast<ChannelLimiter*>(dsp)  ? 'l'
            : dynamic_cast<ChannelMeter*>(dsp)    ? 'm'
            : dynamic_cast<ChannelRecorder*>(dsp) ? 'r'
            : dynamic_cast<ChannelVolume*>(dsp)   ? 'v'
                                                  : '?';
    }
    return letters;
}

// A main channel control over `chain`, its blocks set up from the rig's configuration.
ulvo::refptr<MainChannelControl> setUpMain(ControlRig& rig, MainChannel& chain)
{
    const ulvo::refptr<MainChannelControl> main(
        new MainChannelControl(rig.mixer.get(), rig.map.get(), nullptr, &chain));
    main->setupAudio();
    return main;
}

// A main channel configured with its risers.
struct MainWithRisers {
    MainWithRisers()
    {
        rig.setConfiguration("Riser", true);
        main = setUpMain(rig, *chain);
    }
    ControlRig rig;
    const ulvo::refptr<MainChannel> chain { new MainChannel };
    ulvo::refptr<MainChannelControl> main;
};

TEST(MainChannelControl, FillsTheSlotsTheConfigurationAsksFor)
{
    const struct {
        const char* what;
        std::vector<const char*> on;
        const char* limiterActive;
        const char* children;
        const char* letters;
    } rows[] = {
        { "every setting off", {}, nullptr, "", "-------" },
        { "volume", { "ChannelVolumeControl" }, nullptr, "Volume", "---v---" },
        { "limiter", { "Limiter" }, nullptr, "Limiter", "----l--" },
        { "limiter, constant off", { "Limiter" }, "false", "", "-------" },
        { "limiter, constant True", { "Limiter" }, "True", "Limiter", "----l--" },
        { "meter", { "Meter" }, nullptr, "Meter", "------m" },
        { "recorder", { "Recorder" }, nullptr, "Recorder", "-----r-" },
        { "all but risers", { "ChannelVolumeControl", "Limiter", "Recorder", "Meter" }, nullptr,
            "Volume Limiter Recorder Meter", "---vlrm" },
    };
    for (const auto& row : rows) {
        ControlRig rig;
        for (const char* key : row.on)
            rig.setConfiguration(key, true);
        if (row.limiterActive)
            rig.setConstant("LimiterActive", row.limiterActive);
        const ulvo::refptr<MainChannel> chain(new MainChannel);
        const ulvo::refptr<MainChannelControl> main = setUpMain(rig, *chain);
        EXPECT_EQ(childIds(*main), row.children) << row.what;
        EXPECT_EQ(slotLetters(*chain), row.letters) << row.what;
        EXPECT_EQ(main->riserZqInstance(0), nullptr);
        EXPECT_EQ(main->riserSyncable(0), nullptr);
        EXPECT_EQ(main->riserSyncable(1), nullptr);
        main->idle();
    }
}

TEST(MainChannelControl, RiserSyncablesAreTheRisersInSlotsTwoAndThree)
{
    const MainWithRisers risers;
    const ulvo::refptr<MainChannel>& chain = risers.chain;
    const ulvo::refptr<MainChannelControl>& main = risers.main;
    const struct {
        int index;
        unsigned int slot;
    } rows[] = { { 0, 2 }, { 1, 3 }, { 7, 3 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        auto* const inSlot = dynamic_cast<RiserFXDSP*>(chain->dspInSlot(row.slot));
        ASSERT_NE(inSlot, nullptr);
        EXPECT_EQ(main->riserSyncable(row.index).get(), static_cast<ulvo::Syncable*>(inSlot));
        EXPECT_EQ(main->riserZqInstance(row.index), inSlot);
    }
    EXPECT_NE(main->riserSyncable(0), main->riserSyncable(1));
}

// A riser in a sync group follows the group's tempo and beat in a stream of
// its own: the main channel's stream, shared by every block, is left alone.
TEST(MainChannelControl, ARiserFollowsItsSyncGroupInItsOwnStream)
{
    const MainWithRisers risers;
    const ulvo::refptr<MainChannel>& chain = risers.chain;
    const ulvo::refptr<MainChannelControl>& main = risers.main;
    qkStreamInfo info = streamAt(44100.0f, 512);
    (void)chain->reset(&info);
    const double chainTempo = info.getBeatsPerMinute();
    const ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
    group->syncInfo()->setBeatsPerMinute(128.0);
    group->addSlave(main->riserSyncable(0));
    RiserFXDSP* const riser = main->riserDsp(0);
    EXPECT_EQ(riser->parentGroup(), group);

    std::vector<float> left(512, 0.25f);
    std::vector<float> right(512, 0.25f);
    float* io[2] = { left.data(), right.data() };
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 100; ++block) {
            group->updateSync(512, 44100.0f);
            long status = 0;
            chain->audio(2, io, 2, io, 512, status, 0);
            group->updatePostAudioSync(512);
        }
        counts = scope.counts();
    }
    EXPECT_DOUBLE_EQ(riser->tempo(), 128.0);
    EXPECT_DOUBLE_EQ(riser->ownStreamInfo().getBeatsPerMinute(), 128.0);
    // 100 blocks of 512 frames at 128 BPM.
    EXPECT_NEAR(riser->ownStreamInfo().getCurrentBeat(), 100.0 * 512.0 * 128.0 / (60.0 * 44100.0), 0.05);
    EXPECT_NEAR(riser->ownStreamInfo().getCurrentBeat(), group->groupBeat(), 0.05);
    EXPECT_DOUBLE_EQ(info.getBeatsPerMinute(), chainTempo) << "the chain's stream is not the riser's";
    EXPECT_DOUBLE_EQ(main->riserDsp(1)->tempo(), ZqVantorInstance::kDefaultBpm) << "riser B is in no group";
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
    group->removeSlave(main->riserSyncable(0));
}

TEST(MainChannelControl, TakesOverTheBlocksAlreadyPlacedAndAddsTheCrossfader)
{
    ControlRig rig;
    for (const char* key : { "ChannelVolumeControl", "Limiter", "Meter" })
        rig.setConfiguration(key, true);
    const ulvo::refptr<MainChannel> chain(new MainChannel);
    const ulvo::refptr<ChannelLimiter> placed(new ChannelLimiter);
    chain->setDspToSlot(placed.get(), MainChannel::kLimiterSlot);
    const ulvo::refptr<MainChannelControl> main = setUpMain(rig, *chain);
    EXPECT_EQ(chain->dspInSlot(MainChannel::kLimiterSlot), placed.get());
    const ulvo::refptr<Crossfader> crossfader(new Crossfader);
    main->setupCrossfader(crossfader.get());
    EXPECT_EQ(slotLetters(*chain), "x--vl-m");
    EXPECT_NEAR(static_cast<ChannelVolume*>(chain->dspInSlot(MainChannel::kVolumeSlot))->targetVolume(), 1.0f, 1e-6f);
    EXPECT_NEAR(placed->getThresh(), 0.9975f, 1e-5f) << "the limiter control set it up";
}

TEST(MixerControl, TheMixersMainChannelUsesTheCrossfaderControlsCrossfader)
{
    ControlRig rig;
    for (const char* key : { "CrossFader", "CueChannel", "Limiter" })
        rig.setConfiguration(key, true);
    const ulvo::refptr<MixerControl> mixer(new MixerControl(rig.engine.get(), rig.map.get(), rig.preferences, nullptr));
    mixer->setup();
    ASSERT_NE(mixer->crossfaderControl(), nullptr);
    MainChannel* main = mixer->mixer()->mainChannel();
    EXPECT_EQ(main->dspInSlot(MainChannel::kCrossfaderSlot), mixer->crossfaderControl()->mainCrossfader());
    EXPECT_NE(mixer->mainChannel()->limiterControl(), nullptr);
    EXPECT_EQ(mixer->zoneChannelControl(), nullptr);
    EXPECT_TRUE(rig.exists("/Engine/Mixer/Crossfader/Position"));
    EXPECT_TRUE(rig.exists("/Engine/Mixer/Main/Limiter/Threshold"));
}

TEST(ZoneChannelControl, TheZonePlayerWaitsForActive)
{
    ControlRig rig;
    const ulvo::refptr<ZoneChannel> chain(new ZoneChannel);
    const ulvo::refptr<ZoneChannelControl> zone(new ZoneChannelControl(rig.mixer.get(), rig.map.get(), chain.get()));
    rig.mixer->addChildNode(zone.get());
    EXPECT_FALSE(rig.state("/Engine/Mixer/Zone/Active"));
    EXPECT_TRUE(rig.state("/Engine/Mixer/Zone/SendMainMixToZoneOut"));
    rig.setState("/Engine/Mixer/Zone/Active", true);
    EXPECT_EQ(chain->dspInSlot(ZoneChannel::kZonePlayerSlot), nullptr) << "switching without a player changes nothing";

    rig.setState("/Engine/Mixer/Zone/Active", false);
    const ulvo::refptr<ZonePlayer> player(new ZonePlayer(std::make_shared<EventManager>()));
    zone->setZonePlayer(player);
    EXPECT_EQ(chain->dspInSlot(ZoneChannel::kZonePlayerSlot), player.get());
    EXPECT_FALSE(player->isActive());
    rig.setState("/Engine/Mixer/Zone/Active", true);
    EXPECT_TRUE(player->isActive());
    rig.setState("/Engine/Mixer/Zone/Active", false);
    EXPECT_FALSE(player->isActive());
    zone->setZonePlayer({});
    EXPECT_EQ(chain->dspInSlot(ZoneChannel::kZonePlayerSlot), nullptr);
}

} // namespace
