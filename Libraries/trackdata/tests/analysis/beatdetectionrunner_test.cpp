// The runner: reading blocks through a track data or the reader registry,
// signals, progress, stopping and damaged input.
#include "analysis/analysistestsupport.h"
#include "readers/audiofixtures.h"

#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/analysis/filefault.h"
#include "trackdata/analysis/heardmono.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/readers/fileformats.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <QDir>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <sys/stat.h>

namespace
{

constexpr int kRate = 44100;

// Everything one run emitted, in order.
struct Record {
    QStringList emitted;
    std::vector<double> progress;
    std::vector<QByteArray> trackData;
    QByteArray grid;
    QByteArray highResolution;
    QByteArray overview;
    double bpm = 0.0;

    int count(const QString& name) const { return static_cast<int>(emitted.count(name)); }
};

void listen(BeatDetectionRunner& runner, Record& record)
{
    QObject::connect(&runner, &BeatDetectionRunner::detectionStarted, [&] { record.emitted << "started"; });
    QObject::connect(&runner, &BeatDetectionRunner::finished, [&] { record.emitted << "finished"; });
    QObject::connect(&runner, &BeatDetectionRunner::detectionStopped, [&] { record.emitted << "stopped"; });
    QObject::connect(&runner, &BeatDetectionRunner::detectionError, [&] { record.emitted << "error"; });
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double bpm) {
        record.emitted << "done";
        record.bpm = bpm;
    });
    QObject::connect(&runner, &BeatDetectionRunner::detectionProgress, [&](double p) { record.progress.push_back(p); });
    QObject::connect(&runner, &BeatDetectionRunner::trackDataChunkProcessed, [&](const QByteArray& c) {
        record.emitted << "trackData";
        record.trackData.push_back(c);
    });
    QObject::connect(
        &runner, &BeatDetectionRunner::beatDataChunkProcessed, [&](const QByteArray& c) { record.grid = c; });
    QObject::connect(&runner, &BeatDetectionRunner::highResolutionWaveChunkProcessed,
        [&](const QByteArray& c) { record.highResolution += c; });
    QObject::connect(
        &runner, &BeatDetectionRunner::overviewWaveChunkProcessed, [&](const QByteArray& c) { record.overview += c; });
}

class RunnerTest : public ::testing::Test
{
protected:
    QString file(const QString& name) const { return m_folder.path() + "/" + name; }
    std::shared_ptr<const ulvoFileFormats> formats() const { return m_formats; }

    Record run(const QString& path, const AnalysisPreferences& preferences = AnalysisPreferences(), int overview = 100)
    {
        BeatDetectionRunner runner(m_formats, m_stopFlag);
        Record record;
        listen(runner, record);
        runner.process(path, preferences, overview);
        return record;
    }

    testsupport::TempFolder m_folder;
    std::shared_ptr<const ulvoFileFormats> m_formats
        = std::make_shared<const ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false));
    std::shared_ptr<StopAnalysisFlag> m_stopFlag = std::make_shared<StopAnalysisFlag>();
};

TEST_F(RunnerTest, ReadsBlocksAndReportsProgressToTheEnd)
{
    // Progress after each block; the tempo estimate's 0.04 arrives inside the
    // last one and stays counted. A track of one block gets the whole block
    // share at once.
    const struct {
        std::size_t frames;
        std::vector<double> progress;
    } cases[] = { { 16385, { 0.0, 0.04, 1.0 } }, { 32768, { 0.0, 0.04, 1.0 } }, { 16384, { 0.04, 1.0 } } };
    for (const auto& c : cases) {
        const std::vector<float> signal = analysistest::drums(120.0, static_cast<double>(c.frames) / kRate, kRate);
        ASSERT_EQ(signal.size(), c.frames);
        const QString path = file(QString("blocks-%1.wav").arg(c.frames));
        analysistest::writeWav(path, kRate, signal);
        const Record record = run(path);
        EXPECT_EQ(record.emitted.first(), "started");
        EXPECT_EQ(record.emitted.last(), "finished");
        EXPECT_EQ(record.count("finished"), 1);
        EXPECT_EQ(record.count("done"), 1);
        ASSERT_EQ(record.trackData.size(), 2u);
        const TrackDataChunk first(record.trackData.front());
        EXPECT_EQ(first.trackLengthInSamples(), c.frames);
        EXPECT_FLOAT_EQ(first.maxRms(), TrackDataChunk::kMaxRmsDefaultValue);
        EXPECT_EQ(first.detectedKey(), -1);
        ASSERT_EQ(record.progress.size(), c.progress.size()) << c.frames;
        for (std::size_t i = 0; i < c.progress.size(); ++i)
            EXPECT_NEAR(record.progress[i], c.progress[i], 1e-6) << c.frames;
        EXPECT_EQ(TrackDataChunk(record.trackData.back()).trackLengthInSamples(), c.frames);
    }
}

TEST_F(RunnerTest, GivesTheBytesOfTheAnalysisItFeeds)
{
    // The blocks are read ahead on a thread of their own: the analysis still
    // hears what one reader on the runner's thread hears, block by block.
    const std::vector<float> drums = analysistest::drums(126.0, 5.0, kRate);
    const std::size_t half = drums.size() / 2;
    const auto scaled = [](std::vector<float> samples, float gain) {
        for (float& x : samples)
            x *= gain;
        return samples;
    };
    // Channels that cancel in the second half; and, in floats, a first
    // block of anti-phase samples too small for a normal float (which the
    // analysis' thread takes for zero: heard by the mean) before a wide
    // image that keeps whichever the read before chose.
    std::vector<float> cancelling = drums;
    for (std::size_t i = half; i < cancelling.size(); ++i)
        cancelling[i] = -cancelling[i];
    std::vector<float> tinyThenWideLeft = scaled(drums, 0.3f);
    std::vector<float> tinyThenWideRight = scaled(drums, -0.1f);
    for (std::size_t i = 0; i < 16384; ++i) {
        tinyThenWideLeft[i] = 1.0e-39f;
        tinyThenWideRight[i] = -1.0e-39f;
    }
    const struct {
        const char* name;
        std::vector<float> left;
        std::vector<float> right; // none: a mono file
        bool floats;
    } cases[] = {
        { "mono", drums, {}, false },
        { "cancelling", drums, cancelling, false },
        { "tiny-then-wide", tinyThenWideLeft, tinyThenWideRight, true },
    };
    for (const auto& c : cases) {
        const QString path = file(QString("%1.wav").arg(c.name));
        if (c.right.empty())
            analysistest::writeWav(path, kRate, c.left);
        else
            analysistest::writeStereoWav(path, kRate, c.left, c.right, c.floats);
        const Record record = run(path, AnalysisPreferences(), 300);
        // The same samples through the analysis directly, in blocks of 16384.
        auto reader = m_formats->createReaderFor(path);
        ASSERT_TRUE(reader) << c.name;
        const std::size_t frames = c.left.size();
        Analysis analysis(kRate, static_cast<int>(frames), AnalysisPreferences(), 300);
        struct : StatusCallbackInterface {
            bool onProgress(float) override { return true; }
        } progress;
        HeardMono heard;
        QByteArray highResolution;
        QByteArray overview;
        for (std::size_t start = 0; start < frames; start += 16384) {
            const std::size_t count = std::min<std::size_t>(16384, frames - start);
            boost::shared_array<float> block(new float[16384]);
            ASSERT_EQ(heard.read(*reader, block.get(), start, count), count) << c.name;
            analysis.process(block, start, count, start + count == frames, progress);
            highResolution += analysis.highResolutionWaveChunk();
            overview += analysis.overviewWaveChunk();
        }
        EXPECT_EQ(record.grid, analysis.beatAnalysisDataChunk()) << c.name;
        EXPECT_EQ(record.highResolution, highResolution) << c.name;
        EXPECT_EQ(record.overview, overview) << c.name;
        EXPECT_EQ(record.trackData.back(),
            TrackDataChunk(
                kRate, frames, analysis.getMaxRms(), Key::getIndex(analysis.getEstimatedKey(), Key::Alphabetical))
                .serialize())
            << c.name;
    }
}

TEST_F(RunnerTest, FilesItCannotAnalyseGiveADetectionError)
{
    analysistest::writeWav(file("sixty.wav"), kRate, std::vector<float>(60, 0.25f));
    // Shorter than one beat at 195 BPM.
    analysistest::writeWav(file("beatless.wav"), kRate, analysistest::drums(195.0, 0.3, kRate));
    analysistest::writeWav(file("slow.wav"), 800, std::vector<float>(8000, 0.25f));
    QFile garbage(file("garbage.mp3"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(5000, 'x'));
    garbage.close();
    // Cut off: a WAV file after its header (its reader counts what is left)
    // and a FLAC file after its first frames (its header still announces ten
    // seconds of noise, which compresses little).
    analysistest::writeWav(file("cut.wav"), kRate, std::vector<float>(2 * kRate, 0.25f));
    ASSERT_TRUE(QFile::resize(file("cut.wav"), 100));
    std::vector<float> noise(10 * kRate);
    std::uint32_t seed = 1;
    for (float& sample : noise) {
        seed = seed * 1664525U + 1013904223U;
        sample = static_cast<float>(seed >> 8U) / static_cast<float>(1U << 24U) - 0.5f;
    }
    analysistest::writeWav(file("noise.wav"), kRate, noise);
    fixtures::encode(file("noise.wav"), file("cut.flac"), { "-c:a", "flac" });
    ASSERT_TRUE(QFile::resize(file("cut.flac"), 12000));
    const struct {
        QString name;
        int trackDataChunks;
        FileFault fault;
    } cases[] = { { "missing.wav", 0, FileFault::NoReader }, { "garbage.mp3", 0, FileFault::NoReader },
        { "slow.wav", 0, FileFault::NoReader }, { "sixty.wav", 1, FileFault::TooShort },
        { "beatless.wav", 1, FileFault::TooShort }, { "cut.wav", 1, FileFault::TooShort },
        { "cut.flac", 1, FileFault::TooLittleDecoded }, { "no-extension", 0, FileFault::NoReader },
        { "folder.wav", 0, FileFault::NoReader }, { "fifo.wav", 0, FileFault::NoReader } };
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("folder.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo.wav")).constData(), 0600), 0);
    for (const auto& c : cases) {
        BeatDetectionRunner runner(m_formats, m_stopFlag);
        Record record;
        listen(runner, record);
        runner.process(file(c.name), AnalysisPreferences(), 100);
        EXPECT_EQ(fileFaultOf(runner.errorText()), c.fault) << qPrintable(runner.errorText());
        EXPECT_EQ(runner.errorText(), fileFaultText(c.fault, file(c.name)));
        EXPECT_EQ(record.emitted.first(), "started") << qPrintable(c.name);
        EXPECT_EQ(record.count("error"), 1) << qPrintable(c.name);
        EXPECT_EQ(record.count("done"), 0) << qPrintable(c.name);
        EXPECT_EQ(record.emitted.last(), "finished") << qPrintable(c.name);
        EXPECT_EQ(record.count("finished"), 1) << qPrintable(c.name);
        EXPECT_EQ(static_cast<int>(record.trackData.size()), c.trackDataChunks) << qPrintable(c.name);
    }
}

TEST(FileFaultTest, TheTextsNameTheFaultAndNothingElseDoes)
{
    for (const FileFault fault :
        { FileFault::NoReader, FileFault::TooShort, FileFault::TooLittleDecoded, FileFault::Undecodable }) {
        const QString text = fileFaultText(fault, QString::fromUtf8("/music/ä b.wav"));
        EXPECT_TRUE(text.endsWith(QString::fromUtf8("/music/ä b.wav"))) << qPrintable(text);
        EXPECT_EQ(fileFaultOf(text), fault) << qPrintable(text);
        EXPECT_EQ(fileFaultOf(fileFaultText(fault, QString())), fault) << "an empty path";
        const QString detailed = fileFaultText(fault, QString::fromUtf8("/music/ä b.wav"), "why");
        EXPECT_EQ(detailed, text + " (why)");
        EXPECT_EQ(fileFaultOf(detailed), fault) << qPrintable(detailed);
    }
    // A read that failed part-way may pass: no fault of the file's.
    EXPECT_FALSE(fileFaultOf(readFailedText("/music/a.wav", "the file could not be read")).has_value());
    // Failures that do not lie in the file, and texts that only look alike.
    for (const char* text :
        { "", "Malformed start message", "no script at /tmp/x", " Failed to create a reader for file at: /a.wav",
            "failed to create a reader for file at: /a.wav", "Too short" }) {
        EXPECT_FALSE(fileFaultOf(QString::fromUtf8(text)).has_value()) << text;
    }
}

TEST_F(RunnerTest, AShortReadEndsTheTrackWhereTheSamplesEnd)
{
    // A FLAC file cut short: its header still announces the whole length,
    // which the reader cuts to the file's last whole frame.
    const std::vector<float> signal = analysistest::drums(120.0, 6.0, kRate);
    analysistest::writeWav(file("whole.wav"), kRate, signal);
    fixtures::encode(file("whole.wav"), file("whole.flac"), { "-c:a", "flac" });
    QFile whole(file("whole.flac"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(file("cut.flac"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    const Record record = run(file("cut.flac"));
    ASSERT_EQ(record.count("done"), 1);
    const std::uint64_t announced = TrackDataChunk(record.trackData.front()).trackLengthInSamples();
    const std::uint64_t decoded = TrackDataChunk(record.trackData.back()).trackLengthInSamples();
    EXPECT_LT(announced, signal.size()) << "the header's length is not taken as it stands";
    EXPECT_EQ(decoded, announced) << "the decoded length";
    EXPECT_GT(decoded, signal.size() / 4);
    EXPECT_DOUBLE_EQ(BeatGrid(record.grid).trackLengthInSamples(), static_cast<double>(decoded));
    EXPECT_TRUE(std::isfinite(record.bpm));
}

TEST_F(RunnerTest, NonFiniteSamplesGiveFiniteResults)
{
    std::vector<float> signal = analysistest::drums(128.0, 4.0, kRate);
    for (std::size_t i = 500; i < signal.size(); i += 997)
        signal[i] = NAN;
    for (std::size_t i = 60000; i < 64000; ++i)
        signal[i] = INFINITY;
    analysistest::writeWav(file("nan.wav"), kRate, signal, true);
    const Record record = run(file("nan.wav"));
    ASSERT_EQ(record.count("done"), 1);
    EXPECT_TRUE(std::isfinite(record.bpm));
    const BeatGrid grid(record.grid);
    EXPECT_TRUE(grid.isValid());
    EXPECT_TRUE(std::isfinite(grid.getFirstDownbeatPosition()));
    EXPECT_TRUE(std::isfinite(TrackDataChunk(record.trackData.back()).maxRms()));
}

TEST_F(RunnerTest, AStopRequestEndsTheRunAtTheNextBlock)
{
    analysistest::writeWav(file("stop.wav"), kRate, analysistest::drums(120.0, 4.0, kRate));
    BeatDetectionRunner runner(m_formats, m_stopFlag);
    Record record;
    listen(runner, record);
    // Queued before the run starts: seen at the first block boundary.
    QMetaObject::invokeMethod(&runner, "stopBeatDetection", Qt::QueuedConnection);
    runner.process(file("stop.wav"), AnalysisPreferences(), 100);
    EXPECT_EQ(record.emitted, (QStringList { "started", "trackData", "stopped", "finished" }));
    // The next run goes through.
    Record second;
    listen(runner, second);
    runner.process(file("stop.wav"), AnalysisPreferences(), 100);
    EXPECT_EQ(second.count("done"), 1);
}

TEST_F(RunnerTest, TheSharedFlagStopsARunFromAnotherThread)
{
    analysistest::writeWav(file("long.wav"), kRate, analysistest::drums(120.0, 10.0, kRate));
    BeatDetectionRunner runner(m_formats, m_stopFlag);
    Record record;
    listen(runner, record);
    // After the first block another thread sets the flag.
    QObject::connect(
        &runner, &BeatDetectionRunner::detectionProgress, [&] { std::thread([&] { m_stopFlag->set(true); }).join(); });
    runner.process(file("long.wav"), AnalysisPreferences(), 100);
    EXPECT_EQ(record.count("stopped"), 1);
    EXPECT_EQ(record.count("done"), 0);
    EXPECT_EQ(record.emitted.last(), "finished");
    EXPECT_EQ(record.progress.size(), 1u) << "no block after the one that saw the flag";
    EXPECT_FALSE(runner.onProgress(0.01f)) << "the flag also asks the analysis itself to stop";
    m_stopFlag->set(false);
}

} // namespace
