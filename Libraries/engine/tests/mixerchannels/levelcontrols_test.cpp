#include "mixerchannelstestsupport.h"

#include "engine/mixer/dualfiltercontrol.h"
#include "engine/mixer/trimcontrol.h"
#include "engine/mixer/volumecontrol.h"
#include "playback/mixer/blocks/channeldualfilter.h"
#include "playback/mixer/blocks/channelvolume.h"

#include <cmath>
#include <vector>

namespace
{

using namespace mixerchannelstest;

TEST(VolumeControl, TheMixerFaderLaw)
{
    const float knee = std::pow(10.0f, -14.0f / 20.0f);
    const struct {
        float position;
        float gain;
    } rows[] = {
        { -1.0f, 0.0f },
        { 0.0f, 0.0f },
        { 0.008f, 0.0f },
        { 0.0081f, 0.0081f * 4.0f * knee },
        { 0.125f, 0.5f * knee },
        { 0.25f, knee },
        { 0.625f, std::pow(10.0f, 0.375f * -18.666666f / 20.0f) },
        { 1.0f, 1.0f },
        { 2.0f, 1.0f },
        { NAN, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR(VolumeControl::gainOf(row.position), row.gain, 1e-5f) << row.position;
    EXPECT_NEAR(VolumeControl::gainOf(0.25f), 0.1995f, 1e-4f);
    EXPECT_NEAR(VolumeControl::gainOf(0.0081f), 0.0081f * 0.798f, 1e-5f);
}

TEST(VolumeControl, LevelReachesTheBlockAndResetsToItsDefault)
{
    ControlRig rig;
    const ulvo::refptr<ChannelVolume> block(new ChannelVolume);
    const ulvo::refptr<VolumeControl> volume(new VolumeControl(rig.mixer.get(), rig.map.get(), block.get(), 0.8f));
    rig.setValue("/Engine/Mixer/Volume/Level", 0.25f);
    EXPECT_NEAR(block->targetVolume(), 0.1995f, 1e-4f);
    EXPECT_FLOAT_EQ(volume->volume(), 0.25f);
    rig.setValue("/Engine/Mixer/Volume/Level", 1.0f, 6);
    EXPECT_NEAR(block->targetVolume(), 0.1995f, 1e-4f) << "a change of type 6 is ignored";
    volume->resetNode();
    EXPECT_FLOAT_EQ(rig.value("/Engine/Mixer/Volume/Level"), 0.8f);
    EXPECT_NEAR(block->targetVolume(), VolumeControl::gainOf(0.8f), 1e-6f);
    volume->cleanForDestruction(true);
}

struct TrimRig : ControlRig {
    TrimRig(bool autoGain)
    {
        preferences.property(EnginePreference::AutoGain)
            ->replace(TwoStateTranslator::createInitialState(autoGain, false, "Off", "On", false), true);
        control = ulvo::refptr<TrimControl>(new TrimControl(mixer.get(), map.get(), preferences, block.get()));
    }
    ~TrimRig() { control->cleanForDestruction(true); }
    int knob() const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<IntegerTranslator>("/Engine/Mixer/Trim/Knob", holder);
        return t ? t->getUnnormalized() : -1;
    }
    ulvo::refptr<ChannelVolume> block { new ChannelVolume };
    ulvo::refptr<TrimControl> control;
};

TEST(TrimControl, AutoGainAimsAtTheDefaultLoudness)
{
    const struct {
        float maxRms;
        int knob;
    } rows[] = {
        // A track at the default loudness stays about where it is; louder
        // ones are cut, quieter ones raised, by their own difference.
        { 0.3f, 63 },
        { 1.0f, 39 },
        { 0.15f, 95 },
        { 0.01f, 127 },
        { 0.0f, TrimControl::kDefaultKnob },
        { -0.5f, TrimControl::kDefaultKnob },
        { NAN, TrimControl::kDefaultKnob },
    };
    for (const auto& row : rows) {
        TrimRig rig(true);
        rig.control->setMaxRMS(row.maxRms);
        EXPECT_EQ(rig.knob(), row.knob) << row.maxRms;
        if (row.knob != TrimControl::kDefaultKnob)
            EXPECT_FLOAT_EQ(rig.block->targetVolume(), TrimControl::gainOfKnob(row.knob)) << row.maxRms;
        else
            EXPECT_FLOAT_EQ(rig.block->targetVolume(), 1.0f) << "the block keeps its unity gain";
    }
    TrimRig off(false);
    off.control->setMaxRMS(0.3f);
    EXPECT_EQ(off.knob(), TrimControl::kDefaultKnob);
    EXPECT_NEAR(20.0f * std::log10(TrimControl::gainOfKnob(63)), -1.0f / 6.0f, 1e-3f);
    EXPECT_NEAR(20.0f * std::log10(TrimControl::gainOfKnob(TrimControl::kDefaultKnob)), 0.0f, 0.1f)
        << "the default knob plays the channel at its own level";
    // A target equal to a table gain selects that knob.
    EXPECT_EQ(TrimControl::knobForGain(TrimControl::gainOfKnob(100)), 100);
}

TEST(TrimControl, EveryChangeTypeMovesTheTrim)
{
    TrimRig rig(false);
    ulvo::refptr<Translator> holder;
    auto* knob = rig.as<IntegerTranslator>("/Engine/Mixer/Trim/Knob", holder);
    ASSERT_NE(knob, nullptr);
    knob->setValue(100.0f / 127.0f, 0, 6);
    EXPECT_EQ(rig.knob(), 100);
    EXPECT_FLOAT_EQ(rig.block->targetVolume(), TrimControl::gainOfKnob(100));
}

TEST(DualFilterControl, CutoffAndThePreferencesReachTheFilter)
{
    ControlRig rig;
    rig.property(EnginePreference::DualFilterResonance)
        ->replace(NormalizedFloatTranslator::createInitialState(0.3f, 0.3f, 0.0f, 15.0f, 1.0f, "%.0f", 0), true);
    rig.property(EnginePreference::FilterExtremeType)
        ->replace(TwoStateTranslator::createInitialState(false, false, "Kill", "Bleed", false), true);
    const ulvo::refptr<ChannelDualFilter> filter(new ChannelDualFilter);
    const ulvo::refptr<DualFilterControl> control(
        new DualFilterControl(rig.mixer.get(), rig.map.get(), rig.preferences, filter.get()));
    EXPECT_FLOAT_EQ(rig.value("/Engine/Mixer/DualFilter/Cutoff"), 0.5f);
    rig.setValue("/Engine/Mixer/DualFilter/Cutoff", 0.2f);
    rig.setValue("/Engine/Mixer/DualFilter/Cutoff", 0.9f, 6);
    EXPECT_FLOAT_EQ(rig.value("/Engine/Mixer/DualFilter/Cutoff"), 0.9f);
    rig.setState(EnginePreference::FilterExtremeType, true);
    rig.setValue(EnginePreference::DualFilterResonance, 0.6f);
    // The block sounds like one given the cutoff before the ignored change,
    // the resonance and the extreme type directly.
    const auto filtered = [](ChannelDualFilter& block) {
        qkStreamInfo info = mixeroutputtest::streamAt(44100.0f, 512);
        EXPECT_TRUE(block.reset(&info));
        std::vector<float> left(512), right(512);
        std::vector<float> out;
        for (int b = 0; b < 8; ++b) {
            for (size_t i = 0; i < left.size(); ++i) {
                const double t = static_cast<double>(static_cast<size_t>(b) * left.size() + i) / 44100.0;
                left[i] = right[i] = static_cast<float>(
                    0.3 * std::sin(2.0 * M_PI * 150.0 * t) + 0.3 * std::sin(2.0 * M_PI * 6000.0 * t));
            }
            float* io[2] = { left.data(), right.data() };
            long status = 0;
            block.audio(2, io, 2, io, 512, status, 0);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    };
    const auto reference = [&](float cutoff) {
        const ulvo::refptr<ChannelDualFilter> block(new ChannelDualFilter);
        block->setCutoff(cutoff);
        block->setResonance(0.6f);
        block->setExtremeType(1u);
        return filtered(*block);
    };
    const std::vector<float> heard = filtered(*filter);
    EXPECT_EQ(heard, reference(0.2f));
    EXPECT_NE(heard, reference(0.9f)) << "the ignored change would sound different";
    control->resetNode();
    EXPECT_FLOAT_EQ(rig.value("/Engine/Mixer/DualFilter/Cutoff"), 0.5f);
    EXPECT_FALSE(rig.state(EnginePreference::FilterExtremeType));
    EXPECT_FLOAT_EQ(rig.value(EnginePreference::DualFilterResonance), 0.3f);
    control->cleanForDestruction(true);
}

} // namespace
