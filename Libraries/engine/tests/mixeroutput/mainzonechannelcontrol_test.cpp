#include "mixeroutputtestsupport.h"

#include "engine/mixer/blocks/channellimiter.h"
#include "engine/mixer/blocks/channelmeter.h"
#include "engine/mixer/blocks/channelrecorder.h"
#include "engine/mixer/blocks/channelvolume.h"
#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/zonechannelcontrol.h"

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
        const ulvo::refptr<MainChannelControl> main(
            new MainChannelControl(rig.mixer.get(), rig.map.get(), nullptr, chain.get()));
        main->setupAudio();
        EXPECT_EQ(childIds(*main), row.children) << row.what;
        EXPECT_EQ(slotLetters(*chain), row.letters) << row.what;
        EXPECT_EQ(main->riserZqInstance(0), nullptr);
        main->idle();
    }
}

TEST(MainChannelControl, TakesOverTheBlocksAlreadyPlacedAndAddsTheCrossfader)
{
    ControlRig rig;
    for (const char* key : { "ChannelVolumeControl", "Limiter", "Meter" })
        rig.setConfiguration(key, true);
    const ulvo::refptr<MainChannel> chain(new MainChannel);
    const ulvo::refptr<ChannelLimiter> placed(new ChannelLimiter);
    chain->setDspToSlot(placed.get(), MainChannel::kLimiterSlot);
    const ulvo::refptr<MainChannelControl> main(
        new MainChannelControl(rig.mixer.get(), rig.map.get(), nullptr, chain.get()));
    main->setupAudio();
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
    const ulvo::refptr<MixerControl> mixer(new MixerControl(rig.engine.get(), rig.map.get(), nullptr));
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
