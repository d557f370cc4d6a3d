// The patch's own parameters: the shared table, what setting them does to the
// derived state (level gain, silence, LFO sources and depths, smart knobs),
// the per-patch descriptors and the Faltrin-free macros.
#include "soundengine/dsp/voice/modmatrix.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqstreammanager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using PP = ZqPatchParameters;

// The patch side as the parameters see it: values stored, effects applied.
struct ParameterHost : ZqPatchParameterHost {
    ParameterHost()
    {
        for (int i = 0; i < PP::kNumParameters; ++i)
            values[static_cast<size_t>(i)] = PP::s_getParameterInfo(i)->defaultValue;
    }
    void set(int index, float value)
    {
        if (index == PP::KeyLow || index == PP::KeyHigh)
            value = PP::limitKeyRange(index, value, values[PP::KeyLow], values[PP::KeyHigh]);
        values[static_cast<size_t>(index)] = value;
        params.apply(index, value);
    }
    float patchParameter(int index) const override { return values[static_cast<size_t>(index)]; }
    void reapplyParameter(int index, float value) override { set(index, value); }
    void setRouterParameter(int index, float value) noexcept override { router[static_cast<size_t>(index)] = value; }
    void runSmartKnob(int, float) noexcept override { ++knobRuns; }
    void queueAsyncMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        queued.push_back(status << 16 | data1 << 8 | data2);
    }

    std::array<float, PP::kNumParameters> values {};
    std::array<float, 20> router {};
    std::vector<int> queued;
    int knobRuns = 0;
    ZqPatchParameters params { *this };
};

TEST(PatchParameters, TheTableHoldsEveryParameterInOrder)
{
    EXPECT_EQ(PP::s_getParameterInfo(129), nullptr);
    EXPECT_EQ(PP::s_getParameterInfo(-1), nullptr);
    for (int i = 0; i < PP::kNumParameters; ++i)
        EXPECT_EQ(PP::s_getParameterInfo(i)->index, i);
    struct Row {
        int index;
        const char* name;
        float defaultValue;
        bool typed;
    };
    const Row rows[] = { { 0, "Mute", 0.0f, true }, { 3, "Level", 0.7072f, true }, { 5, "OutputBus", 0.03f, true },
        { 17, "Send4Level", 0.0f, true }, { 46, "Edit6", 0.5f, true }, { 51, "Mod1Trig", 0.0f, true },
        { 72, "Mod2Depth", 0.5f, true }, { 73, "MasterVolume", 0.5f, true }, { 86, "SoloActive", 0.0f, false },
        { 100, "MuteGroup8Poly", 0.0f, true }, { 108, "Name", 0.0f, false }, { 112, "UiGroup", 0.0f, true },
        { 113, "FFFiltMode", 1.0f, true }, { 127, "FFAmpVel", 0.5f, true }, { 128, "FFPartParamTable", 0.0f, false } };
    for (const Row& row : rows) {
        const qkParameterInfo* info = PP::s_getParameterInfo(row.index);
        EXPECT_STREQ(info->name, row.name);
        EXPECT_FLOAT_EQ(info->defaultValue, row.defaultValue) << row.name;
        EXPECT_EQ(info->type != nullptr, row.typed) << row.name;
    }
    EXPECT_EQ(PP::s_getParameterInfo(20)->flags, 3);
    EXPECT_EQ(PP::s_getParameterInfo(108)->kind, qkFourCC("text"));
    char text[kParameterTextSize];
    PP::P_SourceMix().value2string(text, 0.25f);
    EXPECT_STREQ(text, "75:25");
    int count = 0;
    PP::P_FilterModes().getItemText(count);
    EXPECT_EQ(count, 22);
}

TEST(PatchParameters, LevelMuteAndSoloSetTheGain)
{
    ParameterHost host;
    host.set(PP::Level, 0.7072f);
    EXPECT_NEAR(host.router[0], 1.0f, 1e-3);
    EXPECT_NEAR(host.params.levelGain(), 1.0f, 1e-3);

    host.set(PP::Mute, 1.0f);
    EXPECT_EQ(host.router[0], 0.0f);
    EXPECT_EQ(host.params.state().partSendsGain, 0.0f);
    host.set(PP::Mute, 1.0f);
    ASSERT_EQ(host.queued.size(), 1u); // one all-sound-off only
    EXPECT_EQ(host.queued[0], 0xB07800);
    host.set(PP::Mute, 0.0f);
    EXPECT_NEAR(host.router[0], 1.0f, 1e-3);
    EXPECT_EQ(host.params.state().partSendsGain, 1.0f);

    // A master insert patch keeps passing the master bus while muted.
    host.set(PP::AuxEffectPatch, 0.2f);
    EXPECT_EQ(host.params.routingMode(), 1);
    host.set(PP::Mute, 1.0f);
    EXPECT_NEAR(host.router[0], 1.0f, 1e-3);

    // Another patch soloed silences this one unless it is solo-safe.
    ParameterHost other;
    other.set(PP::SoloActive, 1.0f);
    EXPECT_TRUE(other.params.silenced());
    other.set(PP::SoloSafe, 1.0f);
    EXPECT_FALSE(other.params.silenced());
}

TEST(PatchParameters, RangesTuningAndSimpleFields)
{
    ParameterHost host;
    host.set(PP::KeyHigh, 0.5f);
    host.set(PP::KeyLow, 0.8f);
    EXPECT_FLOAT_EQ(host.values[PP::KeyLow], 0.5f);
    EXPECT_EQ(host.params.keyRange().low(), host.params.keyRange().high());

    host.set(PP::Octave, 1.0f);
    EXPECT_EQ(host.params.transpose(), ZqParameterTypes::P_Octave().value2int(1.0f) * 12);
    const std::uint32_t pitch = host.params.pitchCounter();
    host.set(PP::FineTune, 1.0f); // +1 semitone
    EXPECT_FLOAT_EQ(host.params.finePitch(), 1.0f);
    EXPECT_GT(host.params.pitchCounter(), pitch);
    host.set(PP::GlideTime, 0.5f);
    EXPECT_FLOAT_EQ(host.params.state().glideTime, 1.0f);
    host.set(PP::MasterVolume, 0.5f);
    EXPECT_FLOAT_EQ(host.router[18], 1.0f);
    host.set(PP::MidiChannel, 1.0f);
    EXPECT_EQ(host.params.midiChannel(), 16);
    EXPECT_TRUE(host.params.channelChanged().load());
    host.set(PP::CurrentKeyswitch, 0.5f);
    EXPECT_EQ(host.params.state().currentKeyswitch, 15); // -1 + 0.5 x 32
}

TEST(PatchParameters, LfoSourcesAndDepthsFollowTheirDestination)
{
    ParameterHost host;
    host.set(PP::Mod1Source, 0.25f);
    EXPECT_EQ(host.params.state().lfo1PrimarySource, 1);
    EXPECT_EQ(host.params.state().lfo1SecondarySource, 10);
    EXPECT_FLOAT_EQ(host.params.state().lfo1SourceMix, 0.75f);
    host.set(PP::Mod1Source, 0.75f);
    EXPECT_EQ(host.params.state().lfo1PrimarySource, 10);
    EXPECT_EQ(host.params.state().lfo1SecondarySource, 1);
    EXPECT_FLOAT_EQ(host.params.state().lfo1SourceMix, 0.75f);
    host.set(PP::Mod2Source, 0.75f);
    EXPECT_EQ(host.params.state().lfo2PrimarySource, 8);

    host.set(PP::Mod1Dest, 0.2f); // "Pitch"
    EXPECT_EQ(host.params.state().lfo1Destination, 2);
    host.set(PP::Mod1Depth, 0.8f);
    EXPECT_FLOAT_EQ(host.params.state().lfo1Depth, ModMatrixRow::PitchDepth(0.8f));
    EXPECT_EQ(host.params.getParameterInfo(PP::Mod1Depth, nullptr, nullptr)->type, &ModMatrixRow::P_PitchDepth());
    host.set(PP::Mod1Dest, 0.4f); // "Cutoff"
    EXPECT_FLOAT_EQ(host.params.state().lfo1Depth, ModMatrixRow::CutoffDepth(0.8f));
    EXPECT_EQ(host.params.getParameterInfo(PP::Mod1Depth, nullptr, nullptr)->type, &ZqParameterTypes::P_Bipolar());
    // The shared table is never changed by one patch's display.
    EXPECT_EQ(PP::s_getParameterInfo(PP::Mod1Depth)->type, &ZqParameterTypes::P_Bipolar());
    EXPECT_EQ(host.params.getParameterInfo(PP::Mod1Rate, nullptr, nullptr)->type, &host.params.lfo(0).getRateDisplay());
}

// A part with a mute knob, for a smart knob aimed at it.
struct KnobHost : ZqAssignmentHost {
    KnobHost()
    {
        chain.part
            = std::make_unique<qkDSP>(std::vector<qkParameterInfo> { { "Cut", 0.5f, &ZqParameterTypes::P_Percent() } });
        chain.initKnobPositions();
    }
    ZqPartChain* assignmentPatchChain() override { return nullptr; }
    ZqPartChain* assignmentPartChain(int) override { return &chain; }
    int assignmentNumParts() const override { return 1; }
    void setAssignmentDestination(ZqPartChain* c, long param, float value) noexcept override
    {
        ZqPatchAssignments::setKnobPosition(*c, param, value, false);
    }
    ZqPartChain chain;
    ZqPatchAssignments assigned { *this };
};

TEST(PatchParameters, SmartKnobsRunOnceAndShowTheirDestination)
{
    ParameterHost host;
    host.set(PP::Edit1, 0.7f);
    host.set(PP::Edit1, 0.7f);
    EXPECT_EQ(host.knobRuns, 1);
    EXPECT_EQ(host.params.state().editChangeCount, 1);
    host.params.setParametersApplied(false);
    host.set(PP::Edit1, 0.2f);
    EXPECT_EQ(host.knobRuns, 1);

    KnobHost a;
    a.assigned.createAssignment(AssignEdit, 0, 0, ZqAssignment::kMute, ZqAssignment::ModeNormal);
    host.set(PP::Edit1Display, 0.0f); // "Value"
    char text[kParameterTextSize];
    const qkParameterInfo* info
        = host.params.getParameterInfo(PP::Edit1, a.assigned.getFirstAssignment(AssignEdit, 0), &a);
    info->type->value2string(text, 0.0f);
    EXPECT_STREQ(text, "On");
    a.setAssignmentDestination(&a.chain, ZqAssignment::kMute, 0.8f);
    info = host.params.getParameterInfo(PP::Edit1, a.assigned.getFirstAssignment(AssignEdit, 0), &a);
    info->type->value2string(text, 0.0f);
    EXPECT_STREQ(text, "Mute");
    host.set(PP::Edit1Display, 1.0f); // "Bipolar"
    EXPECT_EQ(host.params.getParameterInfo(PP::Edit1, nullptr, nullptr)->type, &ZqParameterTypes::P_Bipolar());
    host.params.resetSmartKnobTypes();
    EXPECT_EQ(PP::s_getParameterInfo(PP::Edit1)->type, &ZqParameterTypes::P_Percent());
}

// A sampler-like part: 101 parameters, the last of kind 'offs'.
std::vector<qkParameterInfo> samplerTable()
{
    std::vector<qkParameterInfo> rows(101, qkParameterInfo("", 0.5f, &ZqParameterTypes::P_Percent()));
    rows[100].kind = qkFourCC("offs");
    return rows;
}

TEST(PatchParameters, FaltrinFreeMacrosScaleEverySamplerLikePart)
{
    qkDSP first(samplerTable());
    qkDSP second(samplerTable());
    qkDSP plain(std::vector<qkParameterInfo>(4, qkParameterInfo("", 0.5f, &ZqParameterTypes::P_Percent())));
    first.setParameter(46, 1.0f / 21.0f);
    second.setParameter(46, 2.0f / 21.0f);
    first.setParameter(47, 0.4f);
    second.setParameter(47, 0.6f);
    std::vector<qkDSP*> parts { &first, &second, &plain };
    float filterMode = 0.0f;
    const std::vector<unsigned char> table = PP::createFaltrinFreePartParamTable(parts, filterMode);
    EXPECT_EQ(table.size(), 60u * 3 + 8);
    EXPECT_FLOAT_EQ(filterMode, 1.0f); // "Multiple"

    auto setPart = [](void* context, int part, long param, float value) {
        (*static_cast<std::vector<qkDSP*>*>(context))[static_cast<size_t>(part)]->setParameter(param, value);
    };
    PP::setFaltrinFreeParam(1, 0.5f, table.data(), static_cast<long>(table.size()), setPart, &parts);
    EXPECT_FLOAT_EQ(first.getParameter(47), 0.4f);
    EXPECT_FLOAT_EQ(second.getParameter(47), 0.6f);
    PP::setFaltrinFreeParam(1, 0.0f, table.data(), static_cast<long>(table.size()), setPart, &parts);
    EXPECT_FLOAT_EQ(first.getParameter(47), 0.0f);
    EXPECT_FLOAT_EQ(second.getParameter(47), 0.0f);
    PP::setFaltrinFreeParam(1, 1.0f, table.data(), static_cast<long>(table.size()), setPart, &parts);
    EXPECT_FLOAT_EQ(first.getParameter(47), 1.0f);
    EXPECT_FLOAT_EQ(second.getParameter(47), 1.0f);
    EXPECT_FLOAT_EQ(plain.getParameter(1), 0.5f);
    // A short or foreign table changes nothing.
    PP::setFaltrinFreeParam(1, 0.0f, table.data(), 20, setPart, &parts);
    EXPECT_FLOAT_EQ(first.getParameter(47), 1.0f);
    std::vector<unsigned char> foreign = table;
    foreign[0] = 2;
    PP::setFaltrinFreeParam(1, 0.0f, foreign.data(), static_cast<long>(foreign.size()), setPart, &parts);
    EXPECT_FLOAT_EQ(first.getParameter(47), 1.0f);
}

} // namespace

namespace
{

// The patch's own parameters as a rendering patch applies them.
TEST(PatchParameters, APatchAppliesItsParametersAndAnswersItsMeters)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setMaxFrames(256);
    ZqStreamManager streams;
    ASSERT_TRUE(streams.reset(256, 2, 0));
    const std::string text = "<ZqPatch><ZqPart Type='ZqPart'/></ZqPatch>";
    std::unique_ptr<ZqPatch> patch = ZqPatch::fromText(
        text.c_str(), static_cast<long>(text.size()), ZqPartFactory::builtIn(), nullptr, &stream, &streams);
    ASSERT_TRUE(patch);
    patch->reset(&stream);
    long size = 0;
    const char* mono = patch->getData(131, size);
    ASSERT_EQ(size, 4);
    float value = -1.0f;
    std::memcpy(&value, mono, sizeof value);
    EXPECT_EQ(value, 0.0f); // silence
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* buffers[ZqStreamManager::kSlots] = { left.data(), right.data() };
    long flags = qkDSP::kFlagOutputSilent; // live input
    patch->render(nullptr, buffers, 256, flags, 0);
    mono = patch->getData(131, size);
    std::memcpy(&value, mono, sizeof value);
    EXPECT_FLOAT_EQ(value, 1.0f); // a peak of 1.0

    // Muting queues one All Sound Off; a second mute none.
    patch->setParameter(PP::Mute, 1.0f);
    patch->setParameter(PP::Mute, 1.0f);
    EXPECT_EQ(patch->allSoundOffQueued(), 1);
    // The knob position stays where it was set; the descriptor of a smart knob is the patch's own.
    patch->setParameter(PP::KeyHigh, 0.25f);
    patch->setParameter(PP::KeyLow, 0.75f);
    EXPECT_FLOAT_EQ(patch->getParameter(PP::KeyLow), 0.25f);
    EXPECT_NE(patch->getParameterInfo(PP::Edit1), PP::s_getParameterInfo(PP::Edit1));
    EXPECT_EQ(patch->getParameterInfo(PP::Mute), PP::s_getParameterInfo(PP::Mute));
}

} // namespace
