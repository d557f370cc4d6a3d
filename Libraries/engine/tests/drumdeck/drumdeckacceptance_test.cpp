// A hit on a drum pad of a built drum deck, played by the real sequencer on
// the real drum module: the pad's sample goes to the module through the
// pad's "SamplePath", a pad note reaches the live sequencer, and the instance
// adds the drum sound to the channel's bus; the offline patch stays silent.
#include "drumdecktestsupport.h"

#include "../zqinstanceplayer.h"

#include "engine/paddecks/zqvantorinstance.h"
#include "engine/zqvantorpathhandler.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/zirlanetranslator.h"
#include "testsupport/waituntil.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

using drumdecktest::DrumDeckRig;
using drumdecktest::onsets;
using drumdecktest::writeTone;
using paddecktest::InstancePlayer;

namespace
{

TEST(DrumDeckAcceptance, APadHitSoundsThroughTheLivePatchOnly)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    QTemporaryDir folder;
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(writeTone(kick, kRate / 2, kRate));

    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    ZqVantorInstance& instance = *deck.zqInstance();
    rig.at<StringTranslator>("Pad1/SamplePath")->setString(kick);
    long size = 0;
    const char* held = deck.liveDrumModule()->getData(1302, size);
    ASSERT_TRUE(held && size > 0);
    EXPECT_EQ(QString::fromUtf8(held), kick) << "the pad's sample is the module's";
    held = deck.offlineDrumModule()->getData(1302, size);
    EXPECT_TRUE(!held || size <= 1 || held[0] == 0) << "the offline module is left alone";

    InstancePlayer player(instance, kRate, kBlock);
    ASSERT_TRUE(player.reset());
    const auto render = [&](int blocks) { return player.peakOver(blocks); };
    EXPECT_EQ(render(8), 0.0) << "silent before a hit";
    // The note the pad's hit sends: lane 0 at velocity 127, no erase.
    const unsigned char hit[4] = { 0x90, ZIRSequencer::kPadNoteBase + 0, 127, 0 };
    // The offline patch, with the same sample and the same hit, adds nothing.
    const QByteArray path = kick.toUtf8();
    ASSERT_TRUE(deck.offlineDrumModule()->setData(1302, path.constData(), path.size() + 1));
    (void)deck.offlineSequencer()->midi(hit);
    EXPECT_EQ(render(40), 0.0) << "the offline patch never sounds in real time";
    (void)deck.liveSequencer()->midi(hit);
    EXPECT_GT(render(40), 0.01) << "the kick sounds";
    instance.idle();
}

// The pad's own "TriggerPad" sounds its lane, and the deck's next idle tick
// shows the hit on that pad only, once.
TEST(DrumDeckAcceptance, TriggerPadSoundsAndTheNextIdleTickShowsTheHit)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    QTemporaryDir folder;
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(writeTone(kick, kRate / 2, kRate));
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    ZqVantorInstance& instance = *deck.zqInstance();
    rig.at<StringTranslator>("Pad2/SamplePath")->setString(kick);
    InstancePlayer player(instance, kRate, kBlock);
    ASSERT_TRUE(player.reset());
    const auto render = [&](int blocks) { return player.peakOver(blocks); };
    const auto triggered
        = [&](const char* pad) { return rig.at<TwoStateTranslator>(std::string(pad) + "/SampleTriggered")->state(); };
    EXPECT_EQ(render(4), 0.0);
    rig.at<IntegerTranslator>("Pad2/TriggerPad")->setUnnormalized(100);
    EXPECT_GT(render(1), 0.01) << "sounds within the next block";
    deck.idle();
    EXPECT_TRUE(triggered("Pad2"));
    EXPECT_FALSE(triggered("Pad1"));
    deck.idle();
    EXPECT_FALSE(triggered("Pad2")) << "no hit since the last tick";
    rig.at<IntegerTranslator>("Pad2/TriggerPad")->setUnnormalized(0);
    instance.idle();
}

// The instance played in blocks of silent stereo input; the left output kept whole.
std::vector<float> recordLeft(ZqVantorInstance& instance, int rate, int block, int blocks)
{
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(rate));
    stream.setMaxFrames(block);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    std::vector<float> recorded;
    if (!instance.resetBlock(&stream))
        return recorded;
    std::vector<float> left(static_cast<std::size_t>(block)), right(left.size()), in(left.size());
    float* outputs[] = { left.data(), right.data() };
    float* inputs[] = { in.data(), in.data() };
    // The instance leads its own sync group, as a deck playing alone does.
    const ulvo::refptr<ulvo::SyncInfo> group(new ulvo::SyncInfo);
    for (int b = 0; b < blocks; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        instance.requestMasterSyncInfo(group);
        instance.sync(group, true, block);
        long status = 0;
        instance.audio(2, inputs, 2, outputs, block, status, 0);
        instance.postAudioSync(group, true, block);
        recorded.insert(recorded.end(), left.begin(), left.end());
    }
    return recorded;
}

// A sample loaded by "NewSamplePath" names the pad after its file; "Play"
// plays lane 1's steps on the beats of pattern 1 at 120 BPM, half a second
// apart within one block.
TEST(DrumDeckAcceptance, APatternOnTheBeatsAt120BpmSoundsEveryHalfSecond)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    QTemporaryDir folder;
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(writeTone(kick, kRate / 10, kRate));
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    rig.at<StringTranslator>("Pad1/NewSamplePath")->setString(kick);
    EXPECT_EQ(rig.text("Pad1/Name"), "kick");
    // Steps 1, 9, 17 and 25 of 32 (an eighth of a beat each): the four beats of the bar.
    std::vector<char> steps(1024, 0);
    for (int beat = 0; beat < 4; ++beat) {
        steps[static_cast<std::size_t>(64 * beat)] = 1;
        steps[static_cast<std::size_t>(64 * beat + 4)] = 100;
    }
    (void)rig.property("Pad1/Lane1")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    deck.zqInstance()->setBeatsPerMinute(120.0);
    rig.at<ActionTriggerTranslator>("Play")->trigger();
    ASSERT_TRUE(deck.isPlaying());
    const std::vector<float> left = recordLeft(*deck.zqInstance(), kRate, kBlock, kRate * 3 / kBlock);
    const std::vector<std::size_t> hits = onsets(left, kRate / 5);
    ASSERT_GE(hits.size(), 5u);
    for (std::size_t i = 1; i < hits.size(); ++i) {
        const double apart = static_cast<double>(hits[i] - hits[i - 1]) / kRate;
        EXPECT_NEAR(apart, 0.5, static_cast<double>(kBlock) / kRate) << "hit " << i;
    }
    deck.zqInstance()->idle();
}

// "OfflineRenderPattern" renders the pattern into a WAV in the rendered-loops
// folder, whose path "RenderedDrumLoopPath" then names.
TEST(DrumDeckAcceptance, TheOfflineRenderWritesTheLoopThePathNames)
{
    constexpr int kRate = 44100;
    QTemporaryDir folder;
    const QString loops = folder.filePath("RenderedDrumLoops");
    ASSERT_TRUE(QDir().mkpath(loops));
    ZqPathHandler::setZqPathHandler(&ZqVantorPathHandler::newZqPathHandler);
    {
        DrumDeckRig rig(1, 60.0f, 180.0f, nullptr, [&](StateMap& map) {
            map.registerProperty("/Client/Locations/RenderedDrumLoopsPath",
                StringTranslator::createInitialState(loops.toStdString(), false), true);
        });
        ZIRControl& deck = *rig.deck;
        const QString kick = folder.filePath("kick.wav");
        ASSERT_TRUE(writeTone(kick, kRate / 10, kRate));
        rig.at<StringTranslator>("Pad3/NewSamplePath")->setString(kick);
        std::vector<char> steps(1024, 0);
        steps[0] = 1;
        steps[4] = 110;
        (void)rig.property("Pad2/Lane3")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
        rig.at<StringTranslator>("SetName")->setString("Breaks");
        // The render runs at the stream's rate and tempo.
        deck.zqInstance()->setBeatsPerMinute(120.0);
        ASSERT_FALSE(recordLeft(*deck.zqInstance(), kRate, 512, 2).empty());
        rig.at<ActionTriggerTranslator>("Pad2/OfflineRenderPattern")->toggle(true);
        EXPECT_FALSE(rig.at<ActionTriggerTranslator>("Pad2/OfflineRenderPattern")->state());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                deck.zqInstance()->idle();
                deck.offlineSequencer()->idle();
                return !rig.text("RenderedDrumLoopPath").isEmpty();
            },
            std::chrono::seconds(20)));
        const QString written = rig.text("RenderedDrumLoopPath");
        EXPECT_TRUE(written.startsWith(loops + "/Breaks-")) << written.toStdString();
        EXPECT_TRUE(written.endsWith(".wav"));
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(4), QByteArray("RIFF"));
        EXPECT_GT(file.size(), 44);
        EXPECT_GT(rig.at<DoubleTranslator>("RenderTempo")->value(), 0.0);
    }
    ZqPathHandler::setZqPathHandler(nullptr);
}

} // namespace
