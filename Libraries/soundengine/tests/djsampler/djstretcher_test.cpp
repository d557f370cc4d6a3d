#include "soundengine/parts/dj/djstretcher.h"

#include "padsupport.h"
#include "soundengine/framework/sample.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using padtest::Rig;

namespace
{

bool loadPad(DJStretcher& pad, const std::string& path, long id = DJStretcher::kIdLoadFromFile)
{
    const bool loaded = pad.setData(id, path.c_str(), static_cast<long>(path.size() + 1));
    pad.idle();
    return loaded;
}

std::vector<char> regionBlock(double marker, const double (&values)[4], bool reversed)
{
    std::vector<char> block(104, 0);
    const double all[] = { marker, values[0], values[1], values[2], values[3] };
    for (int i = 0; i < 5; ++i) {
        char bytes[8];
        std::memcpy(bytes, &all[i], 8);
        if (reversed)
            std::reverse(bytes, bytes + 8);
        std::memcpy(block.data() + 8 * i, bytes, 8);
    }
    return block;
}

double blockValue(DJStretcher& pad, int index)
{
    long length = 0;
    const char* block = pad.getData(DJStretcher::kViewData, length);
    double value = 0.0;
    std::memcpy(&value, block + 8 * index, 8);
    return value;
}

} // namespace

TEST(DJStretcher, ParameterTableAndDefaults)
{
    DJStretcher pad;
    EXPECT_EQ(pad.getNumParameters(false), 44);
    EXPECT_EQ(pad.getNumParameters(true), 52);
    const struct {
        long index;
        const char* key;
        float value;
        std::int32_t flags;
    } rows[] = { { 0, "Play", 0.0f, 0 }, { 3, "BeatAlign", 0.667f, 0 }, { 8, "UserMode", 0.5f, 3 },
        { 21, "FiltMode", 0.0f, 2 }, { 37, "Level", 0.70794576f, 0 }, { 43, "Test", 0.0f, 0 },
        { 44, "ContentInfo", 0.0f, 0 }, { 48, "PanCurve", 0.0f, 0 }, { 49, "Tempo", 0.12f, 3 },
        { 50, "BarLength", 0.015625f, 3 }, { 51, "Length", 0.0f, 3 } };
    for (const auto& r : rows) {
        const qkParameterInfo* info = pad.getParameterInfo(r.index);
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_STREQ(info->name, r.key);
        EXPECT_FLOAT_EQ(info->defaultValue, r.value) << r.key;
        EXPECT_EQ(info->flags, r.flags) << r.key;
    }
    char text[kParameterTextSize] = {};
    pad.getParameterInfo(8)->type->value2string(text, 0.5f);
    EXPECT_STREQ(text, "Drum/Perc");
    pad.getParameterInfo(7)->type->value2string(text, 1.0f);
    EXPECT_STREQ(text, "Looped");
    EXPECT_EQ(pad.getParameterIndex("KeyPan", 0), 40);
}

TEST(DJStretcher, UserModeSetsTheInternalModeOnlyWithAParent)
{
    DJStretcher orphan;
    orphan.setParameter(DJStretcher::kUserMode, 0.5f);
    EXPECT_FALSE(orphan.drumMode());
    EXPECT_FLOAT_EQ(orphan.getParameter(DJStretcher::kMode), 0.0f);

    Rig rig;
    DJStretcher pad(rig.patch.get(), &rig.info);
    const struct {
        float value;
        float mode;
        float window;
        bool elastique;
        bool drum;
    } cases[] = { { 0.0f, 1.0f, 0.67f, false, false }, { 1.0f / 3.0f, 0.0f, 0.33f, true, false },
        { 2.0f / 3.0f, 0.0f, 0.33f, false, true }, { 1.0f, 0.25f, 0.67f, false, false } };
    for (const auto& c : cases) {
        pad.setParameter(DJStretcher::kUserMode, c.value);
        EXPECT_FLOAT_EQ(pad.getParameter(DJStretcher::kMode), c.mode) << c.value;
        EXPECT_FLOAT_EQ(pad.getParameter(DJStretcher::kWindow), c.window) << c.value;
        EXPECT_EQ(pad.elastiqueOn(), c.elastique) << c.value;
        EXPECT_EQ(pad.drumMode(), c.drum) << c.value;
    }
    EXPECT_EQ(pad.internalMode(), 1); // "Solo/Vocals": 0.25 reads as Monophonic
}

TEST(DJStretcher, PitchAndLevel)
{
    DJStretcher pad;
    pad.setParameter(DJStretcher::kPitch, 0.75f);
    EXPECT_FLOAT_EQ(pad.totalPitch(), 6.0f);
    pad.setParameter(DJStretcher::kPitch, 1.0f);
    EXPECT_FLOAT_EQ(pad.totalPitch(), 24.0f);
    pad.setParameter(DJStretcher::kBendRange, 1.0f / 12.0f);
    const unsigned char pitchMessage[12] = { 0x30, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40 }; // bend 1, offset 2
    EXPECT_TRUE(pad.midi(pitchMessage));
    EXPECT_FLOAT_EQ(pad.totalPitch(), 24.0f + 1.0f * 1.0f + 2.0f);
    pad.setParameter(DJStretcher::kLevel, 0.5f);
    EXPECT_FLOAT_EQ(pad.levelGain(), 1.0f);
    pad.setParameter(DJStretcher::kSilent, 1.0f);
    EXPECT_FLOAT_EQ(pad.levelGain(), 0.0f);
    const unsigned char note[4] = { 0x90, 60, 100, 0 };
    EXPECT_FALSE(pad.midi(note));
}

TEST(DJStretcher, KeyPanAltAlternates)
{
    DJStretcher pad;
    pad.setParameter(DJStretcher::kKeyPan, 11.0f / 12.0f);
    EXPECT_FLOAT_EQ(pad.nextPanOffset(), -0.5f);
    EXPECT_FLOAT_EQ(pad.nextPanOffset(), 0.5f);
    EXPECT_FLOAT_EQ(pad.nextPanOffset(), -0.5f);
    pad.setParameter(DJStretcher::kKeyPan, 1.0f);
    for (int i = 0; i < 20; ++i) {
        const float offset = pad.nextPanOffset();
        EXPECT_GE(offset, -0.5f);
        EXPECT_LT(offset, 0.5f);
    }
}

TEST(DJStretcher, RegionBlock)
{
    DJStretcher pad;
    long length = 0;
    ASSERT_NE(pad.getData(DJStretcher::kViewData, length), nullptr);
    EXPECT_EQ(length, 104);
    EXPECT_EQ(blockValue(pad, 0), 1.0);
    EXPECT_EQ(blockValue(pad, 2), 1.0);
    EXPECT_EQ(blockValue(pad, 7), -1.0);

    const int before = pad.changeCounter();
    const auto taken = regionBlock(1.0, { 0.25, 0.75, 0.5, 1.0 }, true);
    EXPECT_TRUE(pad.setData(DJStretcher::kViewData, taken.data(), 40)); // too short: ignored
    EXPECT_EQ(pad.changeCounter(), before);
    EXPECT_TRUE(pad.setData(DJStretcher::kViewData, taken.data(), 104));
    EXPECT_EQ(blockValue(pad, 1), 0.25);
    EXPECT_EQ(blockValue(pad, 2), 0.75);
    EXPECT_EQ(pad.changeCounter(), before + 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pad.setData(DJStretcher::kViewData, regionBlock(1.0, { nan, 0.5, 0.5, 1.0 }, true).data(), 104));
    EXPECT_EQ(blockValue(pad, 1), 0.25);
    EXPECT_TRUE(pad.setData(DJStretcher::kViewData, regionBlock(1.0, { 0.9, 7.0, 0.5, 1.0 }, true).data(), 104));
    EXPECT_EQ(blockValue(pad, 1), 0.9);
    EXPECT_EQ(blockValue(pad, 2), 1.0);
    // A plain marker is accepted without its values; a foreign one refused.
    EXPECT_TRUE(pad.setData(DJStretcher::kViewData, regionBlock(1.0, { 0.1, 0.2, 0.5, 1.0 }, false).data(), 104));
    EXPECT_EQ(blockValue(pad, 1), 0.9);
    EXPECT_FALSE(pad.setData(DJStretcher::kViewData, regionBlock(2.0, { 0.1, 0.2, 0.5, 1.0 }, false).data(), 104));
}

TEST(DJStretcher, LoadingLimitsTempoAndRootKey)
{
    Rig rig;
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("two.wav"), padtest::clickLoop(120.0, 4, 44100), 1, 44100));
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("long.wav"), std::vector<float>(46 * 44100, 0.1f), 1, 44100));
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("short.wav"), std::vector<float>(11025, 0.2f), 1, 44100));
    DJStretcher pad(rig.patch.get(), &rig.info);
    pad.reset(&rig.info);

    EXPECT_FALSE(loadPad(pad, rig.file("long.wav")));
    EXPECT_FALSE(pad.hasSample());
    ASSERT_TRUE(loadPad(pad, rig.file("two.wav"), DJStretcher::kContent));
    EXPECT_EQ(pad.rootKey(), 60);
    // One bar on a two-second sample: 120 BPM.
    pad.setParameter(DJStretcher::kBarLength, 0.015625f);
    EXPECT_FLOAT_EQ(pad.getParameter(DJStretcher::kTempo), 0.12f);
    pad.setParameter(DJStretcher::kTempo, 0.06f);
    EXPECT_DOUBLE_EQ(pad.loopBeats(), 2.0);
    EXPECT_FLOAT_EQ(pad.getParameter(DJStretcher::kBarLength), 2.0f / 256.0f);
    pad.setParameter(DJStretcher::kTempo, 0.3f); // out of range: nothing of the tempo changes
    EXPECT_DOUBLE_EQ(pad.loopBeats(), 2.0);
    EXPECT_NEAR(pad.getParameter(DJStretcher::kLength), 0.002f, 1e-6f);
    long length = 0;
    EXPECT_EQ(*pad.getData(DJStretcher::kIdCanLoop, length), 1);
    // A 46 s file leaves the loaded sample in place.
    EXPECT_FALSE(loadPad(pad, rig.file("long.wav")));
    EXPECT_TRUE(pad.hasSample());

    ASSERT_TRUE(loadPad(pad, rig.file("short.wav")));
    EXPECT_EQ(*pad.getData(DJStretcher::kIdCanLoop, length), 0);
    EXPECT_FLOAT_EQ(pad.getParameter(DJStretcher::kLoopMode), 0.0f);
    pad.setParameter(DJStretcher::kLoopMode, 1.0f);
    ASSERT_NE(pad.getData(DJStretcher::kIdOverview, length), nullptr);

    // A missing path is reported, the loaded sample stays.
    const std::string missing = rig.file("gone.wav");
    EXPECT_FALSE(loadPad(pad, missing));
    EXPECT_TRUE(pad.hasSample());
    const char* missingEntry = pad.getData(qkFourCC("Zqms"), length);
    const auto reported = ZqContent::SampleList::adopt(missingEntry, length);
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(reported->path, missing);
    EXPECT_EQ(reported->next, nullptr);
    const char* loadedEntry = pad.getData(qkFourCC("Zqls"), length);
    const auto loaded = ZqContent::SampleList::adopt(loadedEntry, length);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->path, rig.file("short.wav"));
    EXPECT_NE(loaded->name.value_or("").find("1 channel, 44100 Hz"), std::string::npos);
    // An empty path clears the pad.
    EXPECT_TRUE(pad.setData(DJStretcher::kContent, "", 1));
    pad.idle();
    EXPECT_FALSE(pad.hasSample());
}

TEST(DJStretcher, SecondLoadReadsTheCacheAndBadCachesAreRecomputed)
{
    Rig rig;
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    {
        DJStretcher pad(rig.patch.get(), &rig.info);
        ASSERT_TRUE(loadPad(pad, rig.file("loop.wav")));
        EXPECT_EQ(pad.analysesRun(), 1);
    }
    rig.content->idle();
    ASSERT_EQ(rig.cacheFiles().size(), 1);
    const QString cache = QDir(padtest::metaDataFolder()).filePath(rig.cacheFiles().front());

    const auto freshLoad = [&rig]() {
        ZqContent content;
        ZqPatch patch(nullptr, &rig.info, &content);
        DJStretcher pad(&patch, &rig.info);
        EXPECT_TRUE(loadPad(pad, rig.file("loop.wav")));
        return pad.analysesRun();
    };
    EXPECT_EQ(freshLoad(), 0);

    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    const QByteArray bad[] = { QByteArray("garbage garbage garbage"), good.left(good.size() / 2),
        good.left(12) + QByteArray(4, '\x7f') + good.mid(16) };
    for (const QByteArray& bytes : bad) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        EXPECT_EQ(freshLoad(), 1) << bytes.size();
        EXPECT_EQ(freshLoad(), 0); // rewritten by the recomputing load
    }
}

TEST(DJStretcher, LoopAt120KeepsItsClicksOnTheGrid)
{
    Rig rig;
    rig.info.setTempo(120.0);
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("loop.wav"), padtest::clickLoop(100.0, 8, 44100), 1, 44100));
    DJStretcher pad(rig.patch.get(), &rig.info);
    pad.reset(&rig.info);
    ASSERT_TRUE(loadPad(pad, rig.file("loop.wav")));
    pad.setParameter(DJStretcher::kTempo, 0.1f);
    pad.setParameter(DJStretcher::kLoopMode, 1.0f);
    pad.setParameter(DJStretcher::kLevel, 0.501187f);
    pad.setParameter(DJStretcher::kPlay, 1.0f);
    std::vector<float> left(512), right(512), out;
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 8 * 4 * 22050 / 512; ++block) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* channels[2] = { left.data(), right.data() };
            long flags = 0;
            pad.render(channels, channels, 512, flags, 0);
            rig.info.updateCurrentBeat(512);
            out.insert(out.end(), left.begin(), left.end());
        }
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_TRUE(pad.playing());
    EXPECT_NEAR(pad.speed(), 1.2, 1e-6);
    // Onsets: the first frame of each run above 0.08 after 10 ms of quiet
    // (0 dB on the level, the curve's centre and the pan's half: 0.2 of the click).
    std::vector<long> onsets;
    long quiet = 1000;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > 0.08f && quiet > 441)
            onsets.push_back(static_cast<long>(i));
        quiet = std::fabs(out[i]) > 0.08f ? 0 : quiet + 1;
    }
    ASSERT_GE(onsets.size(), 30u);
    for (long onset : onsets) {
        const double beats = onset / 22050.0;
        const double off = std::fabs(beats - std::round(beats)) * 22050.0;
        EXPECT_LT(off, 441.0) << "onset at frame " << onset;
    }
}

TEST(DJStretcher, RelocationFollowsOnlyItsOwnPathAndKeepsTheRegion)
{
    Rig rig;
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("a.wav"), padtest::clickLoop(120.0, 4, 44100), 1, 44100));
    ASSERT_TRUE(padtest::writeWav(rig.dir.filePath("b.wav"), padtest::clickLoop(120.0, 4, 44100), 1, 44100));
    DJStretcher pad(rig.patch.get(), &rig.info);
    ASSERT_TRUE(loadPad(pad, rig.file("a.wav")));
    ASSERT_TRUE(pad.setData(DJStretcher::kViewData, regionBlock(1.0, { 0.25, 0.5, 0.5, 1.0 }, true).data(), 104));
    const std::string other = rig.file("other.wav");
    const std::string a = rig.file("a.wav");
    const std::string b = rig.file("b.wav");
    const ZqContent::SampleToRelocate foreign { other.c_str(), b.c_str() };
    EXPECT_FALSE(pad.setData(qkFourCC("Zqsr"), &foreign, sizeof foreign));
    const ZqContent::SampleToRelocate ours { a.c_str(), b.c_str() };
    EXPECT_TRUE(pad.setData(qkFourCC("Zqsr"), &ours, sizeof ours));
    pad.idle();
    long length = 0;
    EXPECT_EQ(std::string(pad.getData(DJStretcher::kContent, length)), b);
    EXPECT_EQ(std::string(pad.getData(DJStretcher::kIdLastLoaded, length)), b);
    EXPECT_EQ(blockValue(pad, 1), 0.25);
    EXPECT_EQ(blockValue(pad, 2), 0.5);
}
