#include "mixeroutputtestsupport.h"

#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/cuechannelcontrol.h"
#include "engine/mixer/cuemetronomecontrol.h"
#include "engine/mixer/cuemixcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelmetronome.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/blocks/cuemix.h"
#include "playback/mixer/crossfader.h"

#include <cmath>
#include <list>

namespace
{

using namespace mixeroutputtest;

// Slots 0 to 6: 'c' cue mix, 'x' crossfader, 's' side chain, 't' metronome,
// 'v' volume, 'l' limiter, 'm' meter, '-' nothing.
std::string slotLetters(ulvo::DspChain& chain)
{
    std::string letters;
    for (unsigned int slot = 0; slot <= 6; ++slot) {
        ulvo::Dsp* dsp = chain.dspInSlot(slot);
        letters += !dsp                              ? '-'
            : dynamic_cast<CueMix*>(dsp)             ? 'c'
            : dynamic_cast<Crossfader*>(dsp)         ? 'x'
            : dynamic_cast<ChannelMetronome*>(dsp)   ? 't'
            : dynamic_cast<ChannelLimiter*>(dsp)     ? 'l'
            : dynamic_cast<ChannelMeter*>(dsp)       ? 'm'
            : dynamic_cast<ChannelVolume*>(dsp)      ? 'v'
            : dynamic_cast<ulvo::SideChainDsp*>(dsp) ? 's'
                                                     : '?';
    }
    return letters;
}

TEST(CueChannelControl, FillsItsSlotsByTheConfiguration)
{
    const struct {
        const char* what;
        std::vector<const char*> on;
        const char* limiterActive;
        const char* children;
        const char* letters;
    } rows[] = {
        { "nothing configured", {}, nullptr, "CueMix", "c-s----" },
        { "metronome", { "Metronome" }, nullptr, "CueMix Metronome", "c-st---" },
        { "limiter, constant off", { "Limiter" }, "false", "CueMix", "c-s----" },
        { "everything", { "Metronome", "ChannelVolumeControl", "Limiter", "Meter" }, nullptr,
            "CueMix Metronome Volume Limiter Meter", "c-stvlm" },
    };
    for (const auto& row : rows) {
        ControlRig rig;
        for (const char* key : row.on)
            rig.setConfiguration(key, true);
        if (row.limiterActive)
            rig.setConstant("LimiterActive", row.limiterActive);
        const ulvo::refptr<CueChannel> chain(new CueChannel);
        const ulvo::refptr<CueChannelControl> cue(new CueChannelControl(rig.mixer.get(), rig.map.get(), chain.get()));
        EXPECT_EQ(childIds(*cue), row.children) << row.what;
        EXPECT_EQ(slotLetters(*chain), row.letters) << row.what;
        const ulvo::refptr<Crossfader> crossfader(new Crossfader);
        cue->setupCrossfader(crossfader.get());
        EXPECT_EQ(chain->dspInSlot(CueChannel::kCrossfaderSlot), crossfader.get()) << row.what;
        const ulvo::refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
        cue->setupSync(updater);
        cue->idle();
    }
}

TEST(CueChannelControl, BlendIsEqualPowerAndShownAroundTheCentre)
{
    ControlRig rig;
    const ulvo::refptr<CueChannel> chain(new CueChannel);
    const ulvo::refptr<CueChannelControl> cue(new CueChannelControl(rig.mixer.get(), rig.map.get(), chain.get()));
    rig.mixer->addChildNode(cue.get());
    auto* mix = dynamic_cast<CueMix*>(chain->dspInSlot(CueChannel::kCueMixSlot));
    ASSERT_NE(mix, nullptr);
    const std::string blend = "/Engine/Mixer/Cue/CueMix/Blend";
    EXPECT_FLOAT_EQ(rig.value(blend), 0.0f);
    const struct {
        float value;
        const char* text;
    } rows[] = { { 0.5f, "0.00 %" }, { 0.0f, "-100.00 %" }, { 1.0f, "100.00 %" }, { 0.75f, "50.00 %" } };
    for (const auto& row : rows) {
        rig.setValue(blend, row.value);
        EXPECT_EQ(rig.text(blend), QString::fromLatin1(row.text)) << row.value;
        EXPECT_FLOAT_EQ(mix->blend(), row.value);
        const CueMix::Gains gains = CueMix::targetsFor(mix->blend(), false);
        EXPECT_NEAR(gains.mainLeft, std::sqrt(row.value), 1e-5f) << row.value;
        EXPECT_NEAR(gains.cueLeft, std::sqrt(1.0f - row.value), 1e-5f) << row.value;
    }
    EXPECT_NEAR(CueMix::cueFactor(2.0f), std::pow(10.0f, -3.0f / 20.0f), 1e-5f);
    rig.setState("/Engine/Mixer/Cue/CueMix/Split", true);
    EXPECT_TRUE(mix->splitCue());
}

TEST(CueMetronomeControl, ShowsItsSettingsAndPassesThemOn)
{
    ControlRig rig;
    rig.setConfiguration("Metronome", true);
    const ulvo::refptr<CueChannel> chain(new CueChannel);
    const ulvo::refptr<CueChannelControl> cue(new CueChannelControl(rig.mixer.get(), rig.map.get(), chain.get()));
    rig.mixer->addChildNode(cue.get());
    auto* metronome = dynamic_cast<ChannelMetronome*>(chain->dspInSlot(CueChannel::kMetronomeSlot));
    ASSERT_NE(metronome, nullptr);
    const std::string node = "/Engine/Mixer/Cue/Metronome/";
    EXPECT_EQ(rig.text(node + "Pitch"), QStringLiteral("1000.00"));
    EXPECT_FALSE(rig.state(node + "On"));
    EXPECT_EQ(rig.text(node + "On"), QStringLiteral("No"));
    EXPECT_FLOAT_EQ(rig.value(node + "Accent"), 0.2f);
    EXPECT_FALSE(metronome->enabled());

    rig.setState(node + "On", true);
    EXPECT_TRUE(metronome->enabled());
    rig.setValue(node + "Level", 0.5f);
    rig.setValue(node + "Level", 0.8f);
    EXPECT_NEAR(metronome->level(), 0.64f, 1e-5f);
    rig.setValue(node + "Accent", 1.0f);
    EXPECT_NEAR(metronome->accent(), 0.7f, 1e-5f);

    // Only "Level" is listed.
    std::vector<std::string> listed;
    for (const ulvo::refptr<Property>& property : cue->metronomeControl()->listedProperties())
        listed.push_back(property->path());
    EXPECT_EQ(listed, std::vector<std::string> { node + "Level" });
}

TEST(MixerControl, TheCueChannelTakesTheMixersCueMixAndTheCueCrossfader)
{
    ControlRig rig;
    for (const char* key : { "CrossFader", "CueChannel", "Limiter", "Meter" })
        rig.setConfiguration(key, true);
    const ulvo::refptr<MixerControl> mixer(new MixerControl(rig.engine.get(), rig.map.get(), rig.preferences, nullptr));
    mixer->setup();
    ASSERT_NE(mixer->cueChannelControl(), nullptr);
    CueChannel* cue = mixer->mixer()->cueChannel();
    EXPECT_EQ(cue->dspInSlot(CueChannel::kCrossfaderSlot), mixer->crossfaderControl()->cueCrossfader());
    EXPECT_EQ(slotLetters(*cue), "cxs--lm");
    EXPECT_TRUE(rig.exists("/Engine/Mixer/Cue/Limiter/Threshold"));
    EXPECT_TRUE(rig.exists("/Engine/Mixer/Cue/Meter/VolumeMeter"));
    mixer->idle();
}

} // namespace
