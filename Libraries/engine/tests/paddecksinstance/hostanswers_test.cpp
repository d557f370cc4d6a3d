// The program's instance as the host of its patches: a poly step sequencer
// in it follows the Master groove part of its deck's patch and the host's
// record quantise, which the user's quantise preferences set; the default
// note velocity; and the audio thread reads the answers without allocating
// or locking.
#include "engine/paddecks/paddeckhostsettings.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/enginepreferences.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/midi/tarkelmastergroove.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"
#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Seq = PolyStepSequencer;

constexpr int kFrames = 256;

// A program instance holding the patch of a groove, a poly step sequencer and its instrument.
struct HostRig {
    HostRig()
        : instance(new ZqVantorInstance(ZqStreamInfo { 2, 2 }, 10, nullptr, nullptr))
    {
        stream.setSampleRate(48000.0f);
        stream.setMaxFrames(kFrames);
        stream.setNumInputChannels(2);
        stream.setNumOutputChannels(2);
        (void)instance->resetBlock(&stream);
        const std::string text = "<ZqPatch><ZqPart Type='TarkelMasterGroove' Name='groove'/>"
                                 "<ZqPart Type='PolyStepSequencer' Name='seq' Children='1'/>"
                                 "<ZqPart Type='TestSynth' Name='synth'/></ZqPatch>";
        std::unique_ptr<ZqPatch> made = instance->createPatch(text.c_str(), static_cast<long>(text.size() + 1));
        if (!made)
            return;
        patch = made.get();
        groove = dynamic_cast<TarkelMasterGroove*>(made->getPartPointer(0));
        seq = dynamic_cast<Seq*>(made->getPartPointer(1));
        ok = groove && seq && instance->setPatchSlot(0, std::move(made), false, true);
        block();
        instance->idle();
    }
    void block()
    {
        float* pair[2] = { left.data(), right.data() };
        long status = 0;
        instance->audio(2, pair, 2, pair, kFrames, status, 0);
    }
    void render(long frames)
    {
        for (long done = 0; done < frames; done += kFrames)
            block();
    }
    void preset(int index)
    {
        const std::int32_t value = index;
        ASSERT_TRUE(groove->setData(TarkelMasterGroove::kPresetData, &value, sizeof value));
    }
    // The 16 offsets the patch answers its parts for "mgrv" (empty when none).
    std::vector<float> masterGroove()
    {
        long size = 0;
        const char* answer = patch->getData(ZqPatch::kMasterGrooveId, size);
        std::vector<float> values(answer && size == 64 ? 16 : 0);
        if (!values.empty())
            std::memcpy(values.data(), answer, 64);
        return values;
    }

    qkStreamInfo stream;
    ulvo::refptr<ZqVantorInstance> instance;
    ZqPatch* patch = nullptr;
    TarkelMasterGroove* groove = nullptr;
    Seq* seq = nullptr;
    bool ok = false;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
};

} // namespace

TEST(InstanceHost, APolyStepSequencerFollowsTheMasterGroovePartOfItsDeck)
{
    HostRig rig;
    ASSERT_TRUE(rig.ok);
    rig.seq->setParameter(Seq::kGrooveMode, 0.0f); // Master
    // "1/8 Swing" at full depth, then "Laid Back": the sequencer's master
    // groove is the part's scaled template, from the next idle pass on.
    rig.groove->setParameter(1, 1.0f);
    for (const int preset : { 1, 3 }) {
        rig.preset(preset);
        rig.instance->idle();
        const std::vector<float> offsets = rig.masterGroove();
        ASSERT_EQ(offsets.size(), 16u) << preset;
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            const float expected = rig.groove->scaled()[static_cast<std::size_t>(sixteenth)];
            EXPECT_FLOAT_EQ(offsets[static_cast<std::size_t>(sixteenth)], expected) << preset << " " << sixteenth;
            EXPECT_FLOAT_EQ(rig.seq->getGroove(0.25 * sixteenth), expected) << preset << " " << sixteenth;
        }
    }
    EXPECT_GT(rig.seq->getGroove(0.25), 0.01f); // Laid Back's second sixteenth is late
    // Its depth at the centre scales the template to nothing.
    rig.groove->setParameter(1, 0.5f);
    rig.instance->idle();
    EXPECT_FLOAT_EQ(rig.seq->getGroove(0.25), 0.0f);
}

TEST(InstanceHost, RecordingQuantisesAsTheHostSays)
{
    struct Row {
        bool quantize;
        bool onTheGrid;
    };
    for (const Row& row : { Row { true, true }, Row { false, false } }) {
        HostRig rig;
        ASSERT_TRUE(rig.ok);
        rig.instance->setRecordQuantize(row.quantize);
        rig.instance->idle();
        const unsigned char on[1] = { 1 };
        ASSERT_TRUE(rig.seq->setData(Seq::kRecordCommand, on, 1));
        const unsigned char start[4] = { 0x90, 50, 110, 0 };
        (void)rig.seq->midi(start);
        // 12800 frames at 120 BPM, 48 kHz: a third past step 4 (an eighth of a beat each).
        rig.render(50 * kFrames);
        const unsigned char late[4] = { 0x90, 49, 90, 0 };
        (void)rig.seq->midi(late);
        rig.render(2 * kFrames);
        int steps = 0;
        for (const Seq::DrumPattStep& step : rig.seq->pattern(0).lanes[1].steps) {
            if (!step.hasNote())
                continue;
            ++steps;
            EXPECT_EQ(step.timing == 0.0f, row.onTheGrid) << row.quantize << " timing " << step.timing;
        }
        EXPECT_EQ(steps, 1) << row.quantize;
        EXPECT_TRUE(rig.seq->pattern(0).lanes[1].steps[4].hasNote()) << row.quantize;
    }
}

TEST(InstanceHost, ThePreferencesSetTheRecordQuantiseAndTheVelocityIsTheDefault)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const EnginePreferences preferences(map.get());
    const ulvo::refptr<ZqVantorInstance> instance(new ZqVantorInstance(ZqStreamInfo { 2, 2 }, 10, nullptr, nullptr));
    const auto answer = [&instance](long id) {
        long size = 0;
        const char* bytes = instance->getData(id, size);
        std::int32_t value = -1;
        if (bytes && size == 1)
            value = bytes[0];
        else if (bytes && size == 4)
            std::memcpy(&value, bytes, 4);
        return value;
    };
    EXPECT_EQ(answer(ZqVantorInstance::kDefaultVelocityId), ZqVantorInstance::kDefaultNoteVelocity);
    const ulvo::refptr<Property> enabled = preferences.property(EnginePreference::QuantizeEnabled);
    ASSERT_TRUE(enabled);
    for (const bool on : { false, true, false }) {
        PropertyValues::setOn(enabled, on);
        const ulvo::refptr<PadDeckHostSettings> settings(new PadDeckHostSettings(preferences, map.get(), { instance }));
        EXPECT_EQ(settings->recordQuantize(), on);
        instance->idle();
        EXPECT_EQ(answer(ZqVantorInstance::kRecordQuantizeId), on ? 1 : 0);
        // A change of the preference reaches the instance at its next idle pass.
        PropertyValues::setOn(enabled, !on);
        instance->idle();
        EXPECT_EQ(answer(ZqVantorInstance::kRecordQuantizeId), on ? 0 : 1);
    }
    instance->setDefaultNoteVelocity(64);
    instance->idle();
    EXPECT_EQ(answer(ZqVantorInstance::kDefaultVelocityId), 64);
}

// The render reads the host's answers (the groove every block) while the
// idle side moves the groove and the quantise: nothing allocated or locked.
TEST(InstanceHost, TheAudioThreadReadsTheAnswersWithoutAllocating)
{
    HostRig rig;
    ASSERT_TRUE(rig.ok);
    rig.seq->setParameter(Seq::kGrooveMode, 0.0f);
    rig.groove->setParameter(1, 1.0f);
    rig.preset(2);
    rig.instance->idle();
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        float sum = 0.0f;
        for (int i = 0; i < 64; ++i) {
            sum += rig.seq->getGroove(0.25 * (i % 16));
            long size = 0;
            (void)rig.instance->getData(ZqVantorInstance::kRecordQuantizeId, size);
            (void)rig.patch->getData(ZqPatch::kMasterGrooveId, size);
        }
        counts = scope.counts();
        EXPECT_TRUE(std::isfinite(sum));
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
