// The content cache: sharing, the countdown to unloading, previews, data
// files, refusals, the unload queue from the audio thread and the
// loaded-sample-info blob.
#include "contentsupport.h"

#include "soundengine/dsp/analysis/analysisrecord.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqlog.h"
#include "ulvo/realtimescope.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

struct Events : ZqContentObserver {
    void contentChanged(int event, const char* name) override { seen.emplace_back(event, name ? name : ""); }
    int count(int event) const
    {
        return static_cast<int>(
            std::count_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == event; }));
    }
    std::vector<std::pair<int, std::string>> seen;
};

// The engine log's lines while it lives (level 32 on).
struct LogLines {
    LogLines()
    {
        mask = ZqLOGMask();
        ZqLOGEnable(mask | 32);
        lines().clear();
        ZqLOGDestination([](const char* text) { lines().emplace_back(text); });
    }
    ~LogLines()
    {
        ZqLOGDestination(nullptr);
        ZqLOGEnable(mask);
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    int count(const std::string& text) const
    {
        return static_cast<int>(std::count_if(
            lines().begin(), lines().end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    int mask = 0;
};

class Content : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        content.setObserver(&events);
    }
    std::string wav(const char* name, double seconds)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(contenttest::run("sox",
            { "-r", "44100", "-c", "1", "-n", "-b", "16", path, "synth", QString::number(seconds), "sine", "440" }));
        return path.toStdString();
    }
    QTemporaryDir dir;
    Events events;
    ZqContent content;
};

TEST_F(Content, ASharedItemIsReadOnceAndUnloadedOnTheFifthSweepAfterItsLastRelease)
{
    const std::string path = wav("a.wav", 0.1);
    ZqContentItem* first = content.load(path.c_str(), true, false);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isSample());
    EXPECT_EQ(events.count(ZqContent::Available), 1);
    const long opened = content.filesOpened();
    ZqContentItem* second = content.load(path.c_str(), true, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(content.filesOpened(), opened); // nothing read from disk
    EXPECT_EQ(content.getLoadedContentBytes(), first->size());
    first->release();
    second->release();
    for (int sweep = 1; sweep <= 2; ++sweep) {
        content.idle();
        ASSERT_EQ(content.firstLoaded(), first) << sweep;
    }
    // Asked for during the countdown: the same item, alive again.
    ZqContentItem* again = content.load(path.c_str(), true, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->refCount(), 1);
    again->release();
    for (int sweep = 1; sweep <= 4; ++sweep) {
        content.idle();
        ASSERT_EQ(content.firstLoaded(), first) << sweep;
    }
    content.idle();
    EXPECT_EQ(content.firstLoaded(), nullptr);
    EXPECT_EQ(events.count(ZqContent::Gone), 1);
    EXPECT_EQ(content.getLoadedContentBytes(), 0);
}

TEST_F(Content, ALoadedSamplePlaysThroughTheBasicPlayerFrameForFrame)
{
    const std::string path = wav("tone.wav", 0.01);
    ZqContentItem* item = content.load(path.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    const auto* sample = static_cast<const Sample*>(item);
    const SampleFrames frames = sample->playerFrames();
    ASSERT_EQ(frames.format, 16);
    ASSERT_EQ(frames.frames, 441);
    BasicSamplePlayer player;
    ASSERT_TRUE(player.start(&frames, 0.0f, 1.0f / 44100.0f));
    // At the sample's own rate each output sample is the next frame.
    int played = 0;
    for (; played < 1000 && !player.finished(); ++played) {
        float left = 0.0f, right = 0.0f;
        player.next(left, right);
        if (!player.finished()) {
            ASSERT_FLOAT_EQ(left, sample->shortFrames()[played] * BasicSamplePlayer::SCALE16) << played;
        }
    }
    EXPECT_EQ(played, frames.frames); // a one-shot finishes at its frame count
    item->release();
}

TEST_F(Content, APathWithBackslashesIsTheSameItemAsItsSlashForm)
{
    const std::string path = wav("b.wav", 0.1);
    ZqContentItem* slash = content.load(path.c_str(), true, false);
    std::string backslashed = path;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ZqContentItem* back = content.load(backslashed.c_str(), true, false);
    EXPECT_EQ(back, slash);
    EXPECT_STREQ(back->name(), path.c_str());
    back->release();
    slash->release();
}

TEST_F(Content, APreviewReadsTwentySecondsUnsharedOrMarksAShortFilePreviewOnly)
{
    const std::string longFile = wav("long.wav", 60.0);
    ZqContentItem* preview = content.load(longFile.c_str(), true, true);
    ASSERT_NE(preview, nullptr);
    auto* sample = static_cast<Sample*>(preview);
    EXPECT_EQ(sample->frames, 20 * 44100);
    EXPECT_EQ(sample->framesNotLoaded, 40 * 44100);
    EXPECT_EQ(preview->owner(), nullptr); // never shared
    EXPECT_EQ(content.firstLoaded(), nullptr);
    preview->release();

    const std::string shortFile = wav("short.wav", 10.0);
    ZqContentItem* shortPreview = content.load(shortFile.c_str(), true, true);
    ASSERT_NE(shortPreview, nullptr);
    EXPECT_TRUE(shortPreview->previewOnly());
    EXPECT_EQ(events.count(ZqContent::Available), 0);
    ZqContentItem* full = content.load(shortFile.c_str(), true, false);
    EXPECT_EQ(full, shortPreview);
    EXPECT_FALSE(full->previewOnly());
    EXPECT_EQ(events.count(ZqContent::Available), 1);
    full->release();
    shortPreview->release();
}

TEST_F(Content, DataFilesTooBigFilesRexFilesAndMissingFiles)
{
    const LogLines log;
    const QString text = dir.filePath("notes.txt");
    ASSERT_TRUE(contenttest::writeAll(text, QByteArray(2000, 'n')));
    ZqContentItem* data = content.load(text.toUtf8().constData(), false, false);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->isSample());
    EXPECT_EQ(data->size(), 2000);
    data->release();

    const QString big = dir.filePath("big.txt");
    ASSERT_TRUE(contenttest::writeAll(big, QByteArray(10000001, 'b')));
    EXPECT_EQ(content.load(big.toUtf8().constData(), true, false), nullptr);
    EXPECT_EQ(log.count("File is too big"), 1);

    const QString rex = dir.filePath("loop.REX");
    ASSERT_TRUE(contenttest::writeAll(rex, QByteArray(100, 'r')));
    EXPECT_EQ(content.load(rex.toUtf8().constData(), true, false), nullptr);
    EXPECT_EQ(log.count("No REX support"), 1);
    EXPECT_EQ(events.count(ZqContent::NoContent), 1);
    // An empty loop cannot even be read: no content either.
    const QString empty = dir.filePath("empty.rx2");
    ASSERT_TRUE(contenttest::writeAll(empty, QByteArray()));
    EXPECT_EQ(content.load(empty.toUtf8().constData(), true, false), nullptr);
    EXPECT_EQ(log.count("No REX support"), 1);
    EXPECT_EQ(events.count(ZqContent::NoContent), 2);

    EXPECT_EQ(content.load(dir.filePath("missing.wav").toUtf8().constData(), true, false), nullptr);
    EXPECT_EQ(events.count(ZqContent::CannotOpen), 1);
    EXPECT_EQ(content.load(dir.filePath("missing.wav").toUtf8().constData(), true, true), nullptr);
    EXPECT_EQ(events.count(ZqContent::CannotOpen), 1); // not for previews
    EXPECT_EQ(content.load("", true, false), nullptr);

    ZqContent::SampleToRelocate move { "a", "b" };
    ZqContent silent;
    EXPECT_FALSE(silent.relocateSample(&move));
}

TEST_F(Content, TheByteReportIsLoggedEveryFiftyFirstIdleWhenTheCountChanged)
{
    const LogLines log;
    const std::string path = wav("c.wav", 0.1);
    ZqContentItem* item = content.load(path.c_str(), true, false);
    for (int i = 0; i < 51; ++i)
        content.idle();
    EXPECT_EQ(log.count("content = "), 1);
    for (int i = 0; i < 102; ++i)
        content.idle();
    EXPECT_EQ(log.count("content = "), 1); // unchanged since
    item->release();
}

TEST_F(Content, TheAudioThreadHandsItemsBackWithoutFreeingAnything)
{
    const std::string path = wav("d.wav", 0.1);
    ContentUnloadQueue queue;
    ZqContentItem* item = content.load(path.c_str(), false, false);
    ASSERT_NE(item, nullptr);
    queue.add(item);
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        ASSERT_EQ(queue.next(), item);
        queue.releaseNext(&content);
        EXPECT_EQ(queue.next(), nullptr);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean());
    // Unshared: it goes with the idle pass's release.
    content.idle();

    // Without a cache the item is released on the calling thread at once.
    Events gone;
    ZqContentItem* plain = new ZqContentItem("x", nullptr, 0, nullptr);
    queue.add(plain);
    ASSERT_EQ(queue.next(), plain);
    queue.releaseNext(nullptr);
    EXPECT_EQ(queue.next(), nullptr);
    queue.add(new ZqContentItem("y", nullptr, 0, nullptr));
    queue.clear();
    EXPECT_EQ(queue.next(), nullptr);
}

TEST_F(Content, TheLoadedSampleInfoBlobRestoresEachSampleWithItsRecords)
{
    const std::string path = wav("e.wav", 1.0);
    ZqContentItem* item = content.load(path.c_str(), true, false);
    ASSERT_NE(item, nullptr);
    auto* sample = static_cast<Sample*>(item);
    std::vector<float> mono(static_cast<size_t>(sample->frames));
    for (int i = 0; i < sample->frames; ++i)
        mono[static_cast<size_t>(i)] = sample->shortFrames()[i] / 32768.0f;
    sample->addPitchAnalysis(std::make_unique<PitchAnalysis>(mono.data(), sample->frames, sample->sampleRate));
    ASSERT_NE(sample->pitchAnalysis(), nullptr);
    int length = 0;
    const std::unique_ptr<char[]> blob = content.cacheLoadedSampleInfo(length);
    ASSERT_GT(length, 16);

    ZqContent other;
    const char* cursor = blob.get();
    Sample* restored = other.loadSampleAndRestoreMetadata(&cursor, blob.get() + length);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored->pitchAnalysis(), nullptr);
    EXPECT_EQ(cursor, blob.get() + length - 4); // left on the zero kind
    EXPECT_EQ(other.loadSampleAndRestoreMetadata(&cursor, blob.get() + length), nullptr);
    restored->release();

    // Every cut of the blob is walked inside its bounds.
    for (int cut = 0; cut < length; ++cut) {
        ZqContent fresh;
        const char* at = blob.get();
        if (Sample* s = fresh.loadSampleAndRestoreMetadata(&at, blob.get() + cut))
            s->release();
        ASSERT_LE(at, blob.get() + cut);
    }
    item->release();
}

TEST_F(Content, ABeatAnalysisIsWrittenIntoTheBlobAfterItsSample)
{
    const QString path = dir.filePath("clicks.wav");
    ASSERT_TRUE(contenttest::run("sox",
        { "-r", "44100", "-c", "1", "-n", "-b", "16", path, "synth", "0.01", "sine", "1000", "pad", "0", "0.49",
            "repeat", "15" }));
    ZqContentItem* item = content.load(path.toUtf8().constData(), true, false);
    ASSERT_NE(item, nullptr);
    auto* sample = static_cast<Sample*>(item);
    const std::vector<float> mono
        = BeatAnalysis::downmixToMonoFloat(sample->data(), sample->bits, sample->channels, sample->frames);
    auto analysis = std::make_unique<BeatAnalysis>(mono.data(), sample->frames, sample->sampleRate);
    ASSERT_TRUE(analysis->ok());
    const float tempo = analysis->tempo();
    int slices = 0;
    ASSERT_NE(analysis->getSlices(slices), nullptr);
    sample->addBeatAnalysis(std::move(analysis));
    ASSERT_NE(sample->beatAnalysis(), nullptr);
    int length = 0;
    const std::unique_ptr<char[]> blob = content.cacheLoadedSampleInfo(length);
    // 'samp' with the path, then the analysis's slice table (the terminal record after the slices), then 0.
    std::int32_t samp[2] = {};
    std::memcpy(samp, blob.get(), 8);
    ASSERT_EQ(samp[0], sampleanalysis::fourCC("samp"));
    std::int32_t record[2] = {};
    std::memcpy(record, blob.get() + 8 + samp[1], 8);
    EXPECT_EQ(record[0], sampleanalysis::kBeatAnalysisKind);
    EXPECT_EQ(record[1], (slices + 1) * 60);
    EXPECT_EQ(length, 8 + samp[1] + 8 + record[1] + 4);
    // The restore hands the table to the analysis, which judges it: the
    // terminal record carries the tempo.
    ZqContent other;
    const char* cursor = blob.get();
    Sample* restored = other.loadSampleAndRestoreMetadata(&cursor, blob.get() + length);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(cursor, blob.get() + length - 4);
    ASSERT_NE(restored->beatAnalysis(), nullptr);
    EXPECT_TRUE(restored->beatAnalysis()->ok());
    EXPECT_FLOAT_EQ(restored->beatAnalysis()->tempo(), tempo);
    int restoredSlices = 0;
    EXPECT_NE(restored->beatAnalysis()->getSlices(restoredSlices), nullptr);
    EXPECT_EQ(restoredSlices, slices);
    restored->release();
    item->release();
}

} // namespace
