// The clip pads over the real clip patch: their properties and defaults, the
// sampler addresses each binds (traced by a recording sampler), and the
// play, start/stop and stretch modes they send.
#include "clipdecktestsupport.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <string>
#include <vector>

using clipdecktest::ClipDeckRig;
using clipdecktest::data;
using clipdecktest::parameter;
using clipdecktest::RecordingFactory;
using clipdecktest::Sent;
using clipdecktest::sentIn;
using clipdecktest::trace;

TEST(SamplerPadControl, PadElevenOfDeckTwoBindsItsOwnSamplerAddresses)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(2, &factory);
    ASSERT_NE(rig.deck->sampler(), nullptr);
    EXPECT_EQ(rig.deck->pads()[10]->path(), "/Engine/Deck2/Sampler/Pad11");

    // (property, value written, the sampler parameter it reaches)
    struct Row {
        const char* name;
        float value;
        long index;
    };
    const std::vector<Row> rows { { "Level", 0.25f, 53 }, { "Pitch", 0.75f, 85 }, { "BeatAlign", 1.0f, 133 },
        { "OneshotQuantize", 1.0f, 149 }, { "VelocitySensitive", 1.0f, 165 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ulvo::refptr<Property> property = rig.map->findProperty(rig.pad(11, row.name));
        ASSERT_TRUE(property);
        const ulvo::refptr<Translator> translator = property->translator();
        auto* side = dynamic_cast<ExternalControllerTranslator*>(translator.get());
        ASSERT_NE(side, nullptr);
        trace().clear();
        side->setValue(row.value, 0, 0);
        const std::vector<Sent> sent = sentIn(27, 298);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, row.index);
    }
    // "PlayPosition" shows the engine's value; its own changes never go back.
    trace().clear();
    rig.atPad<NormalizedFloatTranslator>(11, "PlayPosition")->setValue(0.5f, 0, 0);
    EXPECT_TRUE(sentIn(283, 298).empty());

    // The two clip paths are the data ids 310 and 326.
    trace().clear();
    rig.atPad<StringTranslator>(11, "SamplePath")->setString(QStringLiteral("/nowhere/kick.wav"));
    rig.atPad<StringTranslator>(11, "NewSamplePath")->setString(QStringLiteral("/nowhere/snare.wav"));
    const std::vector<Sent> texts = sentIn(300, 331, true);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front().id, 310);
    EXPECT_EQ(texts.back().id, 326);
}

TEST(SamplerPadControl, ANewPadStartsAsALoopWithKeylockAndTheStandardTempo)
{
    const ClipDeckRig rig(1);
    EXPECT_TRUE(rig.atPad<TwoStateTranslator>(1, "Loop")->state());
    EXPECT_TRUE(rig.atPad<TwoStateTranslator>(1, "Keylock")->state());
    EXPECT_EQ(rig.atPad<StringListTranslator>(1, "TimeStretchAlgorithm")->string(), "Drums/Perc");
    EXPECT_EQ(rig.atPad<StringListTranslator>(1, "OneshotTriggerMode")->string(), "Retrigger");
    EXPECT_EQ(rig.atPad<StringListTranslator>(1, "LoopTriggerMode")->string(), "Toggle");
    EXPECT_EQ(rig.atPad<StringListTranslator>(1, "BeatAlign")->string(), "1/4");
    EXPECT_EQ(rig.atPad<StringListTranslator>(1, "OneshotQuantize")->string(), "Off");
    EXPECT_FLOAT_EQ(rig.atPad<NormalizedFloatTranslator>(1, "BarLength")->value(), 0.015625f);
    EXPECT_FLOAT_EQ(rig.atPad<NormalizedFloatTranslator>(1, "BarLength")->unnormalized(), 1.0f);
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "Name")->string(), QString());
    EXPECT_EQ(rig.atPad<ColorTranslator>(1, "PadColor")->color().alpha(), 0);
    const ulvo::refptr<NormalizedFloatTranslator> tempo = rig.atPad<NormalizedFloatTranslator>(1, "OriginalTempo");
    EXPECT_NEAR(tempo->value(), 90.0f / 220.0f, 1e-6);
    EXPECT_EQ(tempo->getText(), "120.00");
    EXPECT_NEAR(rig.atPad<NormalizedFloatTranslator>(1, "Level")->value(), 0.501187f, 1e-6);
    EXPECT_FLOAT_EQ(rig.atPad<NormalizedFloatTranslator>(1, "Pitch")->value(), 0.5f);
    EXPECT_EQ(rig.deck->pads()[15]->path(), "/Engine/Deck1/Sampler/Pad16");
    // The flash is offered to mappings as an output only.
    const ulvo::refptr<Property> flash = rig.map->findProperty(rig.pad(1, "RejectedContentFlash"));
    ASSERT_TRUE(flash);
    EXPECT_FALSE(flash->isUserAssignableAsInput());
    EXPECT_TRUE(flash->isUserAssignableAsOutput());
}

TEST(SamplerPadControl, PlayModesSendTheirStartStopAndStretchValues)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    const int p = 2; // pad 3
    const long start = 171 + p, stop = 187 + p, sync = 107 + p, algo = 203 + p;
    const auto loop = rig.atPad<TwoStateTranslator>(p + 1, "Loop");
    const auto keylock = rig.atPad<TwoStateTranslator>(p + 1, "Keylock");
    const auto loopMode = rig.atPad<StringListTranslator>(p + 1, "LoopTriggerMode");
    const auto oneshotMode = rig.atPad<StringListTranslator>(p + 1, "OneshotTriggerMode");
    const auto algorithm = rig.atPad<StringListTranslator>(p + 1, "TimeStretchAlgorithm");
    const auto pitch = rig.atPad<NormalizedFloatTranslator>(p + 1, "Pitch");

    // One-shot "Retrigger" 1/1, never stretched.
    trace().clear();
    loop->toggle(false);
    EXPECT_EQ(sentIn(start, start), std::vector<Sent> { parameter(start, 1.0f) });
    EXPECT_EQ(sentIn(stop, stop), std::vector<Sent> { parameter(stop, 1.0f) });
    EXPECT_EQ(sentIn(sync, sync), std::vector<Sent> { parameter(sync, 0.0f) });
    EXPECT_EQ(sentIn(algo, algo), std::vector<Sent> { parameter(algo, 0.0f) });
    EXPECT_TRUE(pitch->editable());
    // One-shot "Hold" 1/0, and the pad stops.
    trace().clear();
    oneshotMode->setCurrentIdx(1);
    EXPECT_EQ(sentIn(start, stop), (std::vector<Sent> { parameter(start, 1.0f), parameter(stop, 0.0f) }));
    EXPECT_EQ(sentIn(27 + p, 27 + p), std::vector<Sent> { parameter(27 + p, 0.0f) });
    // Loop "Toggle" 1/0.5 with the stretch of "Drums/Perc".
    trace().clear();
    loop->toggle(true);
    EXPECT_EQ(sentIn(start, stop), (std::vector<Sent> { parameter(start, 1.0f), parameter(stop, 0.5f) }));
    EXPECT_EQ(sentIn(sync, sync), std::vector<Sent> { parameter(sync, 1.0f) });
    EXPECT_EQ(sentIn(algo, algo), std::vector<Sent> { parameter(algo, 2.0f / 3.0f + 0.01f) });
    // Loop "Hold" 0/0.
    trace().clear();
    loopMode->setCurrentIdx(1);
    EXPECT_EQ(sentIn(start, stop), (std::vector<Sent> { parameter(start, 0.0f), parameter(stop, 0.0f) }));
    loopMode->setCurrentIdx(0);

    // The three algorithms with keylock on; keylock off resamples and fixes the pitch.
    const std::vector<float> algos { 0.3433333f, 0.6766667f, 1.0f };
    for (int i = 0; i < 3; ++i) {
        trace().clear();
        algorithm->setCurrentIdx(i);
        const std::vector<Sent> sent = sentIn(algo, algo);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NEAR(sent[0].value, algos[static_cast<std::size_t>(i)], 1e-6);
        EXPECT_FLOAT_EQ(SamplerPadControl::algorithmValue(i), sent[0].value);
    }
    trace().clear();
    keylock->toggle(false);
    EXPECT_EQ(sentIn(algo, algo), std::vector<Sent> { parameter(algo, 0.0f) });
    EXPECT_FALSE(pitch->editable());
}

TEST(SamplerPadControl, PressesFollowTheTriggerModes)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("Kick 01.wav"));
    ASSERT_TRUE(clipdecktest::writeClip(clip, 2.4, 100.0));
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    SamplerPadControl& pad = *rig.deck->pads()[0];
    const auto play = rig.atPad<IntegerTranslator>(1, "Play");
    const auto playing = [&rig] { return rig.deck->sampler()->getParameter(27) > 0.5f; };

    // Nothing loaded: a press does nothing.
    trace().clear();
    play->setUnnormalized(100);
    EXPECT_TRUE(sentIn(27, 27).empty());
    play->setUnnormalized(0);

    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(clip);
    ASSERT_TRUE(pad.somethingLoaded());
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "Name")->string(), "Kick 01");
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "SamplePath")->string(), clip);
    EXPECT_TRUE(rig.atPad<TwoStateTranslator>(1, "Loop")->state());

    // A "Toggle" loop: a press starts it (asking for master), the next stops it; releases do nothing.
    trace().clear();
    play->setUnnormalized(127);
    EXPECT_EQ(sentIn(27, 27), std::vector<Sent> { parameter(27, 1.0f) });
    EXPECT_TRUE(playing());
    play->setUnnormalized(0);
    EXPECT_EQ(sentIn(27, 27).size(), 1u);
    pad.setPadWasPlaying(false);
    trace().clear();
    play->setUnnormalized(64);
    EXPECT_EQ(sentIn(27, 27), std::vector<Sent> { parameter(27, 0.0f) });
    play->setUnnormalized(0);

    // A "Retrigger" one-shot pressed while playing restarts through data 332.
    rig.atPad<TwoStateTranslator>(1, "Loop")->toggle(false);
    play->setUnnormalized(90);
    play->setUnnormalized(0);
    ASSERT_TRUE(playing());
    trace().clear();
    play->setUnnormalized(90);
    EXPECT_EQ(sentIn(332, 332, true), std::vector<Sent> { data(332, 4.0f) });
    EXPECT_TRUE(sentIn(27, 27).empty());
    play->setUnnormalized(0);

    // "Hold" (switching to it stops the pad) plays while held and stops at the release.
    trace().clear();
    rig.atPad<StringListTranslator>(1, "OneshotTriggerMode")->setCurrentIdx(1);
    EXPECT_EQ(sentIn(27, 27), std::vector<Sent> { parameter(27, 0.0f) });
    trace().clear();
    play->setUnnormalized(127);
    play->setUnnormalized(0);
    EXPECT_EQ(sentIn(27, 27), (std::vector<Sent> { parameter(27, 1.0f), parameter(27, 0.0f) }));

    // With global play off a was-playing pad's press only takes it out of the resume set.
    pad.setPadWasPlaying(true);
    ASSERT_TRUE(pad.padWasPlaying());
    trace().clear();
    play->setUnnormalized(127);
    EXPECT_TRUE(sentIn(27, 27).empty());
    EXPECT_FALSE(pad.padWasPlaying());
    play->setUnnormalized(0);

    // Eject stops and empties the pad (once the deck's idle pass has taken up the load).
    rig.deck->idle();
    play->setUnnormalized(127);
    trace().clear();
    rig.atPad<ActionTriggerTranslator>(1, "Eject")->toggle(true);
    EXPECT_FALSE(pad.somethingLoaded());
    EXPECT_EQ(rig.atPad<StringTranslator>(1, "SamplePath")->string(), QString());
    EXPECT_FALSE(rig.atPad<TwoStateTranslator>(1, "Filled")->state());
    EXPECT_FALSE(sentIn(27, 27).empty());
    EXPECT_EQ(sentIn(27, 27).back(), parameter(27, 0.0f));
    EXPECT_EQ(rig.atPad<ColorTranslator>(1, "PadColor")->color().alpha(), 0);
}

TEST(SamplerPadControl, AnExclusiveStartCancelsTheColumnsPendingStartsInTheOtherRows)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    SamplerPadControl& pad = *rig.deck->pads()[5];
    ASSERT_TRUE(rig.at<TwoStateTranslator>("BusExclusive")->state());
    trace().clear();
    pad.setPadPlaying(true, 127);
    EXPECT_EQ(sentIn(428, 443, true), (std::vector<Sent> { data(429), data(437), data(441) }));
    trace().clear();
    pad.setPadPlaying(false, 0);
    EXPECT_TRUE(sentIn(428, 443, true).empty());
    rig.at<TwoStateTranslator>("BusExclusive")->toggle(false);
    trace().clear();
    pad.setPadPlaying(true, 127);
    EXPECT_TRUE(sentIn(428, 443, true).empty());
}

TEST(SamplerPadControl, TempoEqualityAndClipNames)
{
    // (a, b, same)
    struct Row {
        double a, b;
        bool same;
    };
    for (const Row& row : { Row { 120.0, 120.001, true }, Row { 120.0, 120.01, false }, Row { 0.0, 1e-8, true },
             Row { 0.0, 1e-6, false } }) {
        EXPECT_EQ(SamplerPadControl::sameTempo(row.a, row.b), row.same) << row.a << " " << row.b;
    }
    EXPECT_EQ(SamplerPadControl::nameOfClip(QStringLiteral("/a/Kick 01.wav")), "Kick 01");
    EXPECT_EQ(SamplerPadControl::nameOfClip(QStringLiteral("/a/my.loop.wav")), "my.loop");
    EXPECT_EQ(SamplerPadControl::nameOfClip(QStringLiteral("/a/kick.")), "kick");
    EXPECT_EQ(SamplerPadControl::nameOfClip(QStringLiteral("/a/plain")), "plain");
}

TEST(SamplerPadControl, ChangesOutsideTheClipDeckTypeOnlyStopOrFollowExclusivity)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory, false);
    SamplerPadControl& pad = *rig.deck->pads()[0];
    pad.setSomethingLoaded(true);
    trace().clear();
    rig.atPad<IntegerTranslator>(1, "Play")->setUnnormalized(127);
    EXPECT_TRUE(sentIn(27, 27).empty());
    rig.atPad<ActionTriggerTranslator>(1, "Stop")->toggle(true);
    EXPECT_EQ(sentIn(27, 27), std::vector<Sent> { parameter(27, 0.0f) });
    EXPECT_FALSE(rig.atPad<ActionTriggerTranslator>(1, "Stop")->state());
}

TEST(SamplerPadControl, BarLengthWaitsForTheFirstIdleTickAndKeepsTheTempoInItsLimits)
{
    const RecordingFactory factory;
    const ClipDeckRig rig(1, &factory);
    const auto bars = rig.atPad<NormalizedFloatTranslator>(1, "BarLength");
    trace().clear();
    bars->setUnnormalized(2.0f);
    EXPECT_TRUE(sentIn(235, 235).empty()) << "ignored before the first idle tick";
    rig.deck->idle();
    // No clip: its length counts as 2 s, so at least 30 * 2 / 240 bars.
    trace().clear();
    bars->setUnnormalized(0.1f);
    EXPECT_FLOAT_EQ(bars->unnormalized(), 0.25f);
    EXPECT_EQ(sentIn(235, 235), std::vector<Sent> { parameter(235, 0.25f / 64.0f) });
    // At most 250 * 2 / 240 bars.
    bars->setUnnormalized(8.0f);
    EXPECT_NEAR(bars->unnormalized(), 250.0f * 2.0f / 240.0f, 1e-4);
}

TEST(SamplerPadControl, HalvingAndDoublingAreOfferedOnlyWithinTheTempoLimits)
{
    const ClipDeckRig rig(1);
    const auto tempo = rig.atPad<NormalizedFloatTranslator>(1, "OriginalTempo");
    const auto halve = rig.atPad<ActionTriggerTranslator>(1, "HalveOriginalTempo");
    const auto doubled = rig.atPad<ActionTriggerTranslator>(1, "DoubleOriginalTempo");
    tempo->setUnnormalized(200.0f);
    EXPECT_TRUE(halve->editable());
    EXPECT_FALSE(doubled->editable());
    halve->toggle(true);
    EXPECT_NEAR(tempo->unnormalized(), 100.0f, 1e-3);
    EXPECT_FALSE(halve->state());
    EXPECT_NEAR(rig.deck->sampler()->getParameter(219), 0.1f, 1e-6) << "the engine's tempo follows";
    tempo->setUnnormalized(40.0f);
    EXPECT_FALSE(halve->editable());
    EXPECT_TRUE(doubled->editable());
}

TEST(SamplerPadControl, WithGlobalPlayOffThePadsThatWillResumeBlink)
{

    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("loop.wav"));
    ASSERT_TRUE(clipdecktest::writeClip(clip, 2.4, 100.0));
    const ClipDeckRig rig(1);
    rig.atPad<StringTranslator>(1, "NewSamplePath")->setString(clip);
    rig.atPad<StringTranslator>(2, "NewSamplePath")->setString(clip);
    rig.deck->pads()[0]->setPadWasPlaying(true);
    rig.deck->idle();
    const auto first = rig.atPad<TwoStateTranslator>(1, "PlayState");
    const auto second = rig.atPad<TwoStateTranslator>(2, "PlayState");
    EXPECT_TRUE(first->state());
    EXPECT_TRUE(first->flashing());
    EXPECT_FALSE(second->state());
    EXPECT_FALSE(second->flashing());
    rig.deck->pads()[0]->setPadWasPlaying(false);
    rig.deck->idle();
    EXPECT_FALSE(first->state());
    EXPECT_FALSE(first->flashing());
}
