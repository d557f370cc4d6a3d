// The conditional group: key ranges with fades and wrapped ranges, the
// trigger modes (key-up decay, note-off under the pedal, condition A
// becoming true), the legato-interval condition, pass-through with the
// transpose, blocks beyond the prepared maximum and a clean audio thread.
#include "midirig2.h"

#include "soundengine/parts/midi/filtergroup.h"

#include "ulvo/realtimescope.h"

#include <cmath>
#include <vector>

using namespace midiparts;

namespace
{

struct GroupRig : Rig<FilterGroup> {
    GroupRig() { part().setParameter(FilterGroup::kFiltering, 1.0f); }
    void range(int condition, int low, int high, int fadeLow = 0, int fadeHigh = 0)
    {
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kRangeLow), low / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kRangeHigh), high / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kFadeLow), fadeLow / 127.0f);
        part().setParameter(FilterGroup::parameterOf(condition, FilterGroup::kFadeHigh), fadeHigh / 127.0f);
    }
    std::vector<ZqNoteOn> records() const
    {
        std::vector<ZqNoteOn> out;
        for (const Recorder::Message& m : const_cast<GroupRig*>(this)->recorder().messages)
            if (m.bytes[0] == ZqNoteOn::kStatus)
                out.push_back(readRecord(m));
        return out;
    }
    void clear() { recorder().messages.clear(); }
};

TEST(FilterGroup, KeyRangesWithFadesAndWraps)
{
    // (low, high, fade low, note, level; -1 dropped)
    struct Case {
        int low, high, fadeLow, note;
        float level;
    };
    const std::vector<Case> cases = {
        { 36, 48, 0, 36, 1.0f },
        { 36, 48, 0, 48, 1.0f },
        { 36, 48, 0, 49, -1.0f },
        { 36, 48, 0, 35, -1.0f },
        { 36, 48, 12, 36, -1.0f },
        { 36, 48, 12, 42, 0.5f },
        { 36, 48, 12, 48, 1.0f },
        { 60, 48, 0, 40, 1.0f }, // wrapped: outside the gap passes
        { 60, 48, 0, 70, 1.0f },
        { 60, 48, 0, 55, -1.0f },
    };
    for (const Case& c : cases) {
        GroupRig rig;
        rig.range(0, c.low, c.high, c.fadeLow);
        (void)sendNoteOn(rig.part(), c.note, 100);
        const auto got = rig.records();
        if (c.level < 0.0f) {
            EXPECT_TRUE(got.empty()) << c.low << ".." << c.high << " note " << c.note;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.note;
        EXPECT_EQ(got[0].note, c.note);
        EXPECT_EQ(got[0].velocity, 100);
        EXPECT_NEAR(got[0].gain, c.level, 1e-5f) << c.low << ".." << c.high << " note " << c.note;
        EXPECT_EQ(got[0].oneShot, 0);
    }
}

TEST(FilterGroup, KeyUpReissuesWithDecayedLevel)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnKeyUp);
    rig.part().setParameter(FilterGroup::kHoldTimeToLevel, 0.5f); // 1 s on the 0.01..100 s law
    (void)sendNoteOn(rig.part(), 60, 100);
    EXPECT_TRUE(rig.records().empty());
    rig.render(44100);
    (void)sendRaw(rig.part(), 0x80, 60, 0);
    const auto got = rig.records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].gain, 0.2f, 1e-3f);
    EXPECT_EQ(got[0].oneShot, 1);
    EXPECT_EQ(got[0].velocity, 99); // 100 s velocity decay
    // A key-up of a note the group does not hold is dropped.
    EXPECT_EQ(sendRaw(rig.part(), 0x80, 61, 0), 0);
    EXPECT_EQ(rig.records().size(), 1u);
}

TEST(FilterGroup, NoteOffsWaitWhileTheSustainPedalIsDown)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnNoteOff);
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 64);
    (void)sendRaw(rig.part(), 0xB0, 64, 127);
    (void)sendRaw(rig.part(), 0x80, 60, 0);
    (void)sendRaw(rig.part(), 0x80, 64, 0);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 64, 0);
    const auto got = rig.records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].note, 64); // the last deferred first
    EXPECT_EQ(got[1].note, 60);
    EXPECT_EQ(got[0].oneShot, 1);
    // With the pedal up a note-off sounds at once.
    (void)sendNoteOn(rig.part(), 67);
    (void)sendRaw(rig.part(), 0x80, 67, 0);
    EXPECT_EQ(rig.records().size(), 3u);
}

TEST(FilterGroup, ConditionATrueReissuesHeldNotesOnceOnEnteringTheRange)
{
    GroupRig rig;
    rig.choose(FilterGroup::kSendNoteOn, FilterGroup::kOnConditionATrue);
    rig.choose(FilterGroup::parameterOf(0, FilterGroup::kType), FilterGroup::kModWheel);
    rig.range(0, 64, 127);
    (void)sendNoteOn(rig.part(), 60);
    (void)sendNoteOn(rig.part(), 64);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 1, 30);
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0xB0, 1, 100);
    auto got = rig.records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].note, 60);
    EXPECT_EQ(got[1].note, 64);
    (void)sendRaw(rig.part(), 0xB0, 1, 110); // moving within the range
    EXPECT_EQ(rig.records().size(), 2u);
    (void)sendRaw(rig.part(), 0xB0, 1, 10);
    (void)sendRaw(rig.part(), 0xB0, 1, 90);
    EXPECT_EQ(rig.records().size(), 4u);
    long size = 0;
    const char* inputs = rig.part().getData(FilterGroup::kLastInputsData, size);
    ASSERT_EQ(size, 12);
    float a = 0.0f;
    std::memcpy(&a, inputs, 4);
    EXPECT_NEAR(a, 90.0f / 127.0f, 1e-6f);
}

TEST(FilterGroup, LegatoIntervalNeedsAnotherNote)
{
    GroupRig rig;
    rig.choose(FilterGroup::parameterOf(0, FilterGroup::kType), FilterGroup::kLegatoInterval);
    (void)sendNoteOn(rig.part(), 60);
    EXPECT_TRUE(rig.records().empty());
    EXPECT_EQ(rig.part().conditionFactor(0), 0.0f);
    // A note that passed (the condition switched off for it) is one to step from.
    const long active = FilterGroup::parameterOf(0, FilterGroup::kActive);
    rig.part().setParameter(active, 0.0f);
    (void)sendNoteOn(rig.part(), 62);
    rig.part().setParameter(active, 1.0f);
    (void)sendNoteOn(rig.part(), 66);
    ASSERT_EQ(rig.records().size(), 2u);
    EXPECT_EQ(rig.records()[1].note, 66);
    EXPECT_EQ(rig.part().conditionFactor(0), 1.0f);
}

TEST(FilterGroup, PassesThroughWithTheTransposeAndNoteOffsInNoteOnMode)
{
    GroupRig rig;
    rig.choose(FilterGroup::kTranspose, 2);
    rig.choose(FilterGroup::kOctave, 1);
    rig.part().setParameter(FilterGroup::kFiltering, 0.0f);
    (void)sendNoteOn(rig.part(), 60, 90, 1);
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].keyOffset, 15);
    rig.part().setParameter(FilterGroup::kFiltering, 1.0f);
    rig.range(0, 0, 50);
    (void)sendNoteOn(rig.part(), 40, 90, 1);
    ASSERT_EQ(rig.records().size(), 2u);
    EXPECT_EQ(rig.records()[1].keyOffset, 15);
    (void)sendRaw(rig.part(), 0x80, 40, 0);
    (void)sendRaw(rig.part(), 0x80, 70, 0); // outside the range: still passed as a note-off
    EXPECT_EQ(rig.recorder().noteOffs().size(), 2u);
}

TEST(FilterGroup, BlocksBeyondThePreparedMaximumGoInPiecesAndStayClean)
{
    GroupRig rig;
    rig.recorder().record = false;
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int block = 0; block < 20; ++block) {
            for (int k = 0; k < 8; ++k) {
                (void)sendNoteOn(rig.part(), 40 + (block + k) % 30);
                (void)sendRaw(rig.part(), 0x80, 40 + (block + k + 3) % 30, 0);
            }
            rig.render(512);
        }
        rig.render(10000, 10000); // beyond the stream's 4096
        counts = scope.counts();
    }
    EXPECT_EQ(rig.recorder().rendered, 512 + 20 * 512 + 10000);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"

namespace
{

using PP = ZqPatchParameters;

// A patch holding one conditional group, reset and rendered once.
struct PatchRig {
    PatchRig()
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(64);
        patch = std::make_unique<ZqPatch>(nullptr, &stream, nullptr, nullptr, nullptr, &ZqPartFactory::builtIn());
        EXPECT_TRUE(patch->setPartTree({ { "FilterGroup", "group", 0 } }));
        patch->reset(&stream);
        render();
    }
    FilterGroup& group() { return *dynamic_cast<FilterGroup*>(patch->getPartPointer(0)); }
    void render()
    {
        long flags = qkDSP::kFlagInputsSilent;
        patch->render(nullptr, channels, 64, flags, 0);
    }
    qkStreamInfo stream;
    std::unique_ptr<ZqPatch> patch;
    std::array<float, 64> left {}, right {};
    float* channels[2] = { left.data(), right.data() };
};

TEST(FilterGroup, ThePatchStateRecordBringsTheSmartKnobsAndTheKeyswitch)
{
    // The record a patch hands its parts, not a record of the group's own.
    PatchRig rig;
    ASSERT_NE(&rig.group(), nullptr);
    rig.patch->setParameter(PP::Edit1 + 2, 0.8f);
    rig.render();
    EXPECT_FLOAT_EQ(rig.group().smartKnob(2), 0.8f);
    EXPECT_EQ(rig.group().keyswitch(), -1);

    // Smart Knob 3 as condition A, 0.7..1: the knob at 0.8 lets notes through, at 0.3 not.
    GroupRig g;
    g.part().setParameter(FilterGroup::parameterOf(0, FilterGroup::kType),
        FilterGroup::PI()[FilterGroup::parameterOf(0, FilterGroup::kType)].type->int2value(
            FilterGroup::kSmartKnob1 + 2));
    g.part().setParameter(FilterGroup::parameterOf(0, FilterGroup::kRangeLow), 0.7f);
    g.part().setParameter(FilterGroup::parameterOf(0, FilterGroup::kRangeHigh), 1.0f);
    g.part().setParameter(FilterGroup::parameterOf(1, FilterGroup::kActive), 0.0f);
    ZqPatchState state;
    state.editValues[2] = 0.8f;
    state.editChangeCount = 1;
    ASSERT_TRUE(g.part().setData(qkFourCC("Zqps"), &state, sizeof state));
    g.render(64);
    EXPECT_FLOAT_EQ(g.part().conditionFactor(0), 1.0f);
    (void)sendNoteOn(g.part(), 60);
    EXPECT_EQ(g.records().size(), 1u);
    state.editValues[2] = 0.3f;
    state.editChangeCount = 2;
    ASSERT_TRUE(g.part().setData(qkFourCC("Zqps"), &state, sizeof state));
    g.render(64);
    EXPECT_FLOAT_EQ(g.part().conditionFactor(0), 0.0f);
    (void)sendNoteOn(g.part(), 62);
    EXPECT_EQ(g.records().size(), 1u);
    // A record shorter than the patch's is refused and changes nothing.
    EXPECT_FALSE(g.part().setData(qkFourCC("Zqps"), &state, 48));
    state.currentKeyswitch = 4;
    ASSERT_TRUE(g.part().setData(qkFourCC("Zqps"), &state, sizeof state));
    EXPECT_EQ(g.part().keyswitch(), 4);
}

TEST(FilterGroup, AReceivedPatchIsConvertedAtTheNextNodeAndTheHoldingPatchKeepsTheValues)
{
    // (key low, key high, vel low, Active1, Active2): a full range switches its condition off.
    struct Case {
        float keyLow, keyHigh, velLow;
        bool a, b;
    };
    for (const Case& c : std::vector<Case> { { 36.0f / 127.0f, 48.0f / 127.0f, 0.0f, true, false },
             { 0.0f, 1.0f, 64.0f / 127.0f, false, true }, { 0.0f, 1.0f, 0.0f, false, false } }) {
        PatchRig rig;
        FilterGroup& group = rig.group();
        std::array<float, FilterGroup::kPatchSettingsCount> settings {};
        for (int i = 0; i < FilterGroup::kPatchSettingsCount; ++i)
            settings[static_cast<std::size_t>(i)] = PP::s_getParameterInfo(i)->defaultValue;
        settings[PP::Level] = 0.3f;
        settings[PP::Pan] = 0.25f;
        settings[PP::OutputBus] = 0.5f;
        settings[PP::Octave] = 0.75f;
        settings[PP::LiveTranspose] = 0.9f;
        settings[PP::FineTune] = 0.6f;
        settings[PP::BendRangeDown] = 0.2f;
        settings[PP::KeyLow] = c.keyLow;
        settings[PP::KeyHigh] = c.keyHigh;
        settings[PP::VelLow] = c.velLow;
        ASSERT_TRUE(group.setData(FilterGroup::kReceivePatchFourCC, settings.data(), sizeof settings));
        EXPECT_TRUE(group.conversionPending());
        EXPECT_FALSE(group.setData(FilterGroup::kReceivePatchData, settings.data(), 8));
        ASSERT_TRUE(group.setData(ZqMidiPart::kNodeData, group.node(), 0));
        EXPECT_FALSE(group.conversionPending());
        const auto value = [&](long index) { return rig.patch->getPartParameter(0, index); };
        EXPECT_FLOAT_EQ(value(FilterGroup::kLevel), 0.3f);
        EXPECT_FLOAT_EQ(group.getParameter(FilterGroup::kLevel), 0.3f);
        EXPECT_FLOAT_EQ(value(FilterGroup::kPan), 0.25f);
        EXPECT_FLOAT_EQ(value(FilterGroup::kOutputBus), 0.0f); // "Patch"
        EXPECT_FLOAT_EQ(value(FilterGroup::kOctave), 0.75f);
        EXPECT_FLOAT_EQ(value(FilterGroup::kFineTune), 0.6f); // not the live transpose
        EXPECT_FLOAT_EQ(value(FilterGroup::kBendRangeDown), 0.2f);
        EXPECT_EQ(value(FilterGroup::kFiltering) >= 0.5f, c.a || c.b);
        EXPECT_EQ(value(FilterGroup::parameterOf(0, FilterGroup::kActive)) >= 0.5f, c.a);
        EXPECT_EQ(value(FilterGroup::parameterOf(1, FilterGroup::kActive)) >= 0.5f, c.b);
        if (c.a) {
            EXPECT_FLOAT_EQ(value(FilterGroup::parameterOf(0, FilterGroup::kRangeLow)), c.keyLow);
            EXPECT_FLOAT_EQ(value(FilterGroup::parameterOf(0, FilterGroup::kRangeHigh)), c.keyHigh);
        }
        if (c.b) {
            EXPECT_FLOAT_EQ(value(FilterGroup::parameterOf(1, FilterGroup::kRangeLow)), c.velLow);
            EXPECT_FLOAT_EQ(value(FilterGroup::parameterOf(1, FilterGroup::kType)), 0.069f);
        }
    }
}

TEST(FilterGroup, TheConvertedKeyRangeFiltersNotes)
{
    GroupRig rig;
    rig.part().setParameter(FilterGroup::kFiltering, 0.0f);
    std::array<float, FilterGroup::kPatchSettingsCount> settings {};
    for (int i = 0; i < FilterGroup::kPatchSettingsCount; ++i)
        settings[static_cast<std::size_t>(i)] = PP::s_getParameterInfo(i)->defaultValue;
    settings[PP::KeyLow] = 36.0f / 127.0f;
    settings[PP::KeyHigh] = 48.0f / 127.0f;
    ASSERT_TRUE(rig.part().setData(FilterGroup::kReceivePatchData, settings.data(), sizeof settings));
    ASSERT_TRUE(rig.part().setData(ZqMidiPart::kNodeData, rig.nodes.data(), 0));
    for (int note : { 35, 36, 48, 49 })
        (void)sendNoteOn(rig.part(), note);
    std::vector<int> passed;
    for (const ZqNoteOn& r : rig.records())
        passed.push_back(r.note);
    EXPECT_EQ(passed, (std::vector<int> { 36, 48 }));
}

} // namespace
