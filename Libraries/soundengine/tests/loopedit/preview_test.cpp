// The loop preview: a .wav plays through its stretcher from note 60, REX
// paths are refused as the content cache refuses them, a failed path is
// retried, starts wait for the next bar while synchronised, stops do not,
// Duck fades the slot's own signal, Out picks the stream's output pair, the
// inner players' requests stay inside the part, and render allocates,
// locks and logs nothing.
#include "loopeditrig.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/parts/synths/preview.h"
#include "soundengine/parts/synths/sliceplayer.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace loopedit;

namespace
{

bool load(Preview& preview, const std::string& path)
{
    return preview.setData(Preview::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
}

// A parent that records every request that reaches it.
class RecordingParent : public qkDSP
{
public:
    RecordingParent()
        : qkDSP(nullptr, nullptr)
    {
    }
    void parameterChanged(qkDSP* child, long index, float) override { asked.push_back({ child, index }); }
    struct Ask {
        qkDSP* child;
        long index;
    };
    std::vector<Ask> asked;
};

// A preview without a patch, playing into its own outputs.
struct PreviewRig {
    explicit PreviewRig(qkDSP_Parent* parent = nullptr)
    {
        stream.setSampleRate(static_cast<float>(kRate));
        preview = std::make_unique<Preview>(parent, &stream, nullptr, &voices, &content);
    }
    // Renders blocks of `slot` level in both channels; returns the left output.
    std::vector<float> render(long blocks, float slot = 0.0f)
    {
        std::vector<float> out;
        for (long b = 0; b < blocks; ++b) {
            std::fill(l.begin(), l.end(), slot);
            std::fill(r.begin(), r.end(), slot);
            float* buffers[2] = { l.data(), r.data() };
            long flags = 0;
            preview->render(buffers, buffers, kBlock, flags, 0);
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }
    std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);
    qkStreamInfo stream;
    ZqVoiceManager voices;
    ZqContent content;
    std::unique_ptr<Preview> preview;
};

float peakOf(const std::vector<float>& x, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

} // namespace

TEST(Preview, AWavPlaysThroughTheStretcherFromNote60AndRexIsRefused)
{
    QTemporaryDir dir;
    PreviewRig rig;
    EXPECT_EQ(rig.preview->numParameters(), 7);
    EXPECT_EQ(rig.preview->getNumParameters(false), 6);
    ASSERT_TRUE(load(*rig.preview, writeToneLoop(dir, 4)));
    EXPECT_FALSE(rig.preview->rex());
    const std::vector<float> out = rig.render(20);
    EXPECT_TRUE(rig.preview->playing()) << "a load starts playing (no transport: at once)";
    ASSERT_NE(rig.preview->stretcher().voices(), nullptr);
    EXPECT_EQ(ZqVoiceSlot::record<Stretcher::Voice>(rig.preview->stretcher().voices())->note, 60);
    EXPECT_GT(peakOf(out), 0.01f);
    long length = 0;
    const char* playing = rig.preview->getData(Preview::kPlaying, length);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(playing[0], 1);
    EXPECT_EQ(rig.preview->getData(Preview::kContent, length), nullptr) << "the path is not stored";

    // A REX file: the slice player refuses it, as the content cache does; nothing plays.
    const std::string rexPath = dir.filePath("beat.REX").toStdString();
    std::FILE* f = std::fopen(rexPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("CAT REX2 not really", f);
    std::fclose(f);
    EXPECT_TRUE(Preview::isRexPath(rexPath));
    EXPECT_FALSE(Preview::isRexPath(".rex"));
    EXPECT_FALSE(load(*rig.preview, rexPath));
    EXPECT_FALSE(rig.preview->rex());
    rig.render(40);
    EXPECT_FALSE(rig.preview->playing()) << "a refused load stops the preview";
    EXPECT_EQ(rig.preview->slicePlayer().sample(), nullptr);

    // A path that fails is not kept: the same text once the file exists loads.
    const std::string later = dir.filePath("later.wav").toStdString();
    EXPECT_FALSE(load(*rig.preview, later));
    ASSERT_EQ(writeToneLoop(dir, 2, 330.0, "later.wav"), later);
    EXPECT_TRUE(load(*rig.preview, later));
    rig.render(2);
    EXPECT_TRUE(rig.preview->playing());
    // The same path again only restarts it.
    EXPECT_TRUE(load(*rig.preview, later));
    rig.render(2);
    EXPECT_TRUE(rig.preview->playing());
}

TEST(Preview, SyncedStartsWaitForTheBarDuckFadesTheSlotAndOutThreeIsThePairAtIndexTwo)
{
    QTemporaryDir dir;
    const std::string path = writeToneLoop(dir, 4);
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(kRate));
    stream.setTempo(120.0);
    stream.setBeatsPerBar(4.0);
    stream.setReferenceBeat(0.0);
    stream.setCurrentBeat(1.0);
    stream.setTransportRunning(true);
    ZqStreamManager streams;
    streams.setHostOutputCount(6);
    ASSERT_TRUE(streams.reset(static_cast<int>(kBlock), 2, 0));
    ASSERT_TRUE(streams.outputChannelConnected(5, true)); // host 4 and 5: the third pair
    ZqVoiceManager voices;
    ZqContent content;
    Preview preview(nullptr, &stream, &streams, &voices, &content);
    preview.setParameter(Preview::kOut, 2.0f / 31.0f); // Out 3
    ASSERT_EQ(preview.outputPair(), 2);
    preview.setParameter(Preview::kDuck, 1.0f);

    std::array<std::vector<float>, 6> host;
    for (auto& c : host)
        c.resize(static_cast<std::size_t>(kBlock));
    std::vector<float> slotL(static_cast<std::size_t>(kBlock)), slotR(static_cast<std::size_t>(kBlock));
    long firstSound = -1;
    float mainPeak = 0.0f;
    float slotAfterDuck = 1.0f;
    const auto block = [&](long index) {
        float* hostPointers[6];
        for (int c = 0; c < 6; ++c) {
            std::fill(host[static_cast<std::size_t>(c)].begin(), host[static_cast<std::size_t>(c)].end(), 0.0f);
            hostPointers[c] = host[static_cast<std::size_t>(c)].data();
        }
        std::fill(slotL.begin(), slotL.end(), 0.5f); // the slot's own signal
        std::fill(slotR.begin(), slotR.end(), 0.5f);
        streams.preRender(nullptr, hostPointers, static_cast<int>(kBlock), 0);
        float* slot[2] = { slotL.data(), slotR.data() };
        long flags = 0;
        preview.render(slot, slot, kBlock, flags, 0);
        streams.postRender(nullptr, hostPointers, static_cast<int>(kBlock), 0);
        if (firstSound < 0 && peakOf(host[4]) > 1e-4f)
            firstSound = index;
        mainPeak = std::max({ mainPeak, peakOf(host[0]), peakOf(host[1]) });
        slotAfterDuck = std::fabs(slotL.back());
        stream.updateCurrentBeat(static_cast<int>(kBlock));
    };

    ASSERT_TRUE(load(preview, path));
    long index = 0;
    for (; index < 400; ++index)
        block(index);
    // Beat 1.0 to the bar line at beat 4.0: 3 beats of 22050 frames, then the first block that starts past it.
    const long barBlock = (3 * 22050 + kBlock - 1) / kBlock;
    EXPECT_NEAR(static_cast<double>(firstSound), static_cast<double>(barBlock), 1.0) << "from the next bar line";
    EXPECT_TRUE(preview.playing());
    EXPECT_EQ(mainPeak, 0.0f) << "nothing on the main pair";
    for (; index < 400 + 200; ++index)
        block(index);
    EXPECT_LT(slotAfterDuck, 1e-5f) << "the slot's own signal below -100 dBFS while previewing";

    // Play off stops at once, and the duck comes back up to 1.
    preview.setParameter(Preview::kPlay, 0.0f);
    block(index++);
    EXPECT_FALSE(preview.playing());
    for (int i = 0; i < 200; ++i)
        block(index++);
    EXPECT_FLOAT_EQ(slotAfterDuck, 0.5f);
    EXPECT_FLOAT_EQ(preview.duckGain(), 1.0f);
}

TEST(Preview, PitchSpansAnOctaveEachWayAndTheInnerPlayersRequestsStayInside)
{
    QTemporaryDir dir;
    RecordingParent parent;
    PreviewRig rig(&parent);
    const qkParameterType* innerPitch = rig.preview->stretcher().getParameterInfo(Stretcher::kPitch)->type;
    rig.preview->setParameter(Preview::kPitch, 0.0f);
    EXPECT_EQ(innerPitch->value2int(rig.preview->stretcher().getParameter(Stretcher::kPitch)), -12);
    EXPECT_FLOAT_EQ(rig.preview->slicePlayer().getParameter(SlicePlayer::kPitch), 0.25f);
    rig.preview->setParameter(Preview::kPitch, 1.0f);
    EXPECT_EQ(innerPitch->value2int(rig.preview->stretcher().getParameter(Stretcher::kPitch)), 12);
    rig.preview->setParameter(Preview::kSync, 0.0f);
    EXPECT_EQ(rig.preview->stretcher().mode(), Stretcher::kVarispeed);
    // Values that are not numbers are refused: nothing moves.
    rig.preview->setParameter(Preview::kOut, 2.0f / 31.0f);
    for (long p = 0; p < Preview::kPublicParameters; ++p)
        rig.preview->setParameter(p, std::nanf(""));
    EXPECT_EQ(rig.preview->outputPair(), 2);
    EXPECT_EQ(innerPitch->value2int(rig.preview->stretcher().getParameter(Stretcher::kPitch)), 12);
    EXPECT_FALSE(rig.preview->playing());
    EXPECT_FALSE(rig.preview->setData(Preview::kContent, nullptr, 4));
    EXPECT_FALSE(rig.preview->setData(Preview::kContent, "", 0));

    // A looped file makes the stretcher ask for Play Mode Looped: the preview applies it.
    ASSERT_TRUE(load(*rig.preview, writeToneLoop(dir, 4)));
    for (const RecordingParent::Ask& a : parent.asked)
        EXPECT_EQ(a.child, rig.preview.get()) << "an inner player's request reached the patch: " << a.index;
}

TEST(Preview, RenderNeitherAllocatesNorLocksNorLogs)
{
    QTemporaryDir dir;
    PreviewRig rig;
    rig.preview->setParameter(Preview::kDuck, 1.0f);
    ASSERT_TRUE(load(*rig.preview, writeToneLoop(dir, 4)));
    rig.render(4, 0.5f);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(kBlock) * 200);
    ulvo::RealtimeScope scope;
    for (int b = 0; b < 100; ++b) {
        std::fill(rig.l.begin(), rig.l.end(), 0.5f);
        float* buffers[2] = { rig.l.data(), rig.r.data() };
        long flags = 0;
        rig.preview->render(buffers, buffers, kBlock, flags, 0);
        for (float x : rig.l)
            ASSERT_TRUE(std::isfinite(x));
    }
    rig.preview->setParameter(Preview::kPlay, 0.0f);
    for (int b = 0; b < 20; ++b) {
        float* buffers[2] = { rig.l.data(), rig.r.data() };
        long flags = 0;
        rig.preview->render(buffers, buffers, kBlock, flags, 0);
    }
    const auto counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
