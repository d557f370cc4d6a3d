// A hit on a drum pad of a built drum deck, played by the real sequencer on
// the real drum module: the pad's sample goes to the module through the
// pad's "SamplePath", a pad note reaches the live sequencer, and the instance
// adds the drum sound to the channel's bus; the offline patch stays silent.
#include "drumdecktestsupport.h"

#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/zirsequencer.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

using drumdecktest::DrumDeckRig;
using drumdecktest::writeTone;

namespace
{

// The deck's instance played in blocks of silent stereo input; each run of
// blocks gives the loudest sample of either output channel.
class InstancePlayer
{
public:
    InstancePlayer(ZqVantorInstance& instance, int rate, int block)
        : instance_(instance)
        , block_(block)
        , left_(static_cast<std::size_t>(block))
        , right_(static_cast<std::size_t>(block))
        , in_(static_cast<std::size_t>(block))
    {
        stream_.setSampleRate(static_cast<float>(rate));
        stream_.setMaxFrames(block);
        stream_.setNumInputChannels(2);
        stream_.setNumOutputChannels(2);
    }
    [[nodiscard]] bool reset() { return instance_.resetBlock(&stream_); }
    double peakOver(int blocks)
    {
        float* outputs[] = { left_.data(), right_.data() };
        float* inputs[] = { in_.data(), in_.data() };
        double peak = 0.0;
        for (int b = 0; b < blocks; ++b) {
            std::fill(left_.begin(), left_.end(), 0.0f);
            std::fill(right_.begin(), right_.end(), 0.0f);
            long status = 0;
            instance_.audio(2, inputs, 2, outputs, block_, status, 0);
            for (std::size_t i = 0; i < left_.size(); ++i)
                peak = std::max(
                    { peak, std::fabs(static_cast<double>(left_[i])), std::fabs(static_cast<double>(right_[i])) });
        }
        return peak;
    }

private:
    ZqVantorInstance& instance_;
    const int block_;
    qkStreamInfo stream_;
    std::vector<float> left_, right_, in_;
};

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

} // namespace
