// Rendering a range of a real WAV file through a writer that stores raw
// floats, so the chunks and the file's content can be checked.

#include "library/librarytrack/trackrenderingjob.h"

#include "trackdata/readers/fileformats.h"

#include "readers/audiofixtures.h"
#include "readers/damagedaudio.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{

constexpr int kChannels = 2;
constexpr int kSourceFrames = 120000;

// Writes the samples as raw 32-bit floats and remembers what it was told.
class RawFloatWriter : public ulvoAudioFormatWriter
{
public:
    struct Log {
        std::string openedPath;
        std::vector<std::int64_t> writes;
        bool finished = false;
    };
    RawFloatWriter(Log& log, bool canOpen)
        : m_log(log)
        , m_canOpen(canOpen)
    {
    }
    bool open(const std::string& path) override
    {
        m_log.openedPath = path;
        m_file.setFileName(QString::fromStdString(path));
        return m_canOpen && m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    int writeSamples(const float* samples, std::int64_t count) override
    {
        m_log.writes.push_back(count);
        m_file.write(reinterpret_cast<const char*>(samples), count * std::int64_t(sizeof(float)));
        return static_cast<int>(count);
    }
    void finish() override
    {
        m_file.close();
        m_log.finished = true;
    }

private:
    Log& m_log;
    bool m_canOpen;
    QFile m_file;
};

struct Outcome {
    bool started = false;
    bool finishedRendering = false;
    bool error = false;
    int finished = 0;
    std::vector<double> progress;
};

class TrackRenderingJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_source = m_folder.file(QStringLiteral("source.wav"));
        fixtures::writeWav(m_source, 44100, kChannels, 16, fixtures::testSignal(kSourceFrames, kChannels, 16));
        m_sourceSamples = fixtures::readAll(*newReader());
        ASSERT_EQ(m_sourceSamples.size(), std::size_t(kSourceFrames * kChannels));
    }

    std::shared_ptr<ulvoAudioFormatReader> newReader() const
    {
        return ulvoFileFormats().createAudioReaderFor(m_source);
    }

    Outcome run(TrackRenderingJob& job)
    {
        Outcome outcome;
        QObject::connect(&job, &TrackRenderingJob::renderingStarted, [&] { outcome.started = true; });
        QObject::connect(&job, &TrackRenderingJob::renderingProgress, [&](double p) { outcome.progress.push_back(p); });
        QObject::connect(&job, &TrackRenderingJob::renderingFinished, [&] { outcome.finishedRendering = true; });
        QObject::connect(&job, &TrackRenderingJob::renderingError, [&] { outcome.error = true; });
        QObject::connect(&job, &TrackRenderingJob::finished, [&] { ++outcome.finished; });
        job.render();
        return outcome;
    }

    Outcome render(double start, double end, RawFloatWriter::Log& log, bool canOpen = true)
    {
        TrackRenderingJob job(std::make_unique<RawFloatWriter>(log, canOpen), newReader(), destination(), start, end);
        return run(job);
    }

    QString destination() const { return m_folder.file(QStringLiteral("loop.wav")); }

    std::vector<float> rendered() const
    {
        QFile file(destination());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

    // The source's frames [first, first + count) with silence outside the file.
    std::vector<float> expected(long long first, long long count) const
    {
        std::vector<float> samples;
        for (long long frame = first; frame < first + count; ++frame)
            for (int c = 0; c < kChannels; ++c)
                samples.push_back(frame >= 0 && frame < kSourceFrames ? m_sourceSamples[frame * kChannels + c] : 0.0f);
        return samples;
    }

    QStringList folderEntries() const { return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden); }

    testsupport::TempFolder m_folder;
    QString m_source;
    std::vector<float> m_sourceSamples;
};

struct RangeCase {
    const char* name;
    double start;
    double end;
    long long firstFrame;
    long long frames;
    std::vector<std::int64_t> chunkFrames;
    std::vector<double> progress;
};

TEST_F(TrackRenderingJobTest, RendersRangesInChunksWithSilenceOutsideTheFile)
{
    const RangeCase cases[] = {
        { "three chunks", 1000, 101000, 1000, 100000, { 44100, 44100, 11800 }, { 0.441, 0.882, 1.0 } },
        { "fraction cut", 0, 44100.9, 0, 44100, { 44100 }, { 1.0 } },
        { "before the start", -1000, 9000, -1000, 10000, { 10000 }, { 1.0 } },
        { "past the end", kSourceFrames - 2000, kSourceFrames + 500, kSourceFrames - 2000, 2500, { 2500 }, { 1.0 } },
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(destination());
        RawFloatWriter::Log log;
        const Outcome outcome = render(c.start, c.end, log);
        EXPECT_TRUE(outcome.started);
        EXPECT_TRUE(outcome.finishedRendering);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.finished, 1);
        ASSERT_EQ(outcome.progress.size(), c.progress.size());
        for (std::size_t i = 0; i < c.progress.size(); ++i)
            EXPECT_DOUBLE_EQ(outcome.progress[i], c.progress[i]);
        std::vector<std::int64_t> chunkSamples;
        for (const std::int64_t frames : c.chunkFrames)
            chunkSamples.push_back(frames * kChannels);
        EXPECT_EQ(log.writes, chunkSamples);
        EXPECT_TRUE(log.finished);
        EXPECT_EQ(rendered(), expected(c.firstFrame, c.frames));
        // Only the source and the rendering remain: the temporary name is gone.
        EXPECT_EQ(folderEntries(), (QStringList { QStringLiteral("loop.wav"), QStringLiteral("source.wav") }));
    }
}

TEST_F(TrackRenderingJobTest, SetsTheWriterOptionsFromTheReader)
{
    RawFloatWriter::Log log;
    auto writer = std::make_unique<RawFloatWriter>(log, true);
    RawFloatWriter* options = writer.get();
    TrackRenderingJob job(std::move(writer), newReader(), destination(), 10, 20);
    run(job);
    EXPECT_EQ(options->getOption(ulvoAudioFormatWriter::BitsPerSample), 24);
    EXPECT_EQ(options->getOption(ulvoAudioFormatWriter::SampleRate), 44100);
    EXPECT_EQ(options->getOption(ulvoAudioFormatWriter::Channels), kChannels);
    EXPECT_EQ(options->getOption(ulvoAudioFormatWriter::LengthInFrames), 10);
    // The writer fills a temporary file beside the destination.
    EXPECT_EQ(
        QFileInfo(QString::fromStdString(log.openedPath)).absolutePath(), QFileInfo(destination()).absolutePath());
    EXPECT_NE(QString::fromStdString(log.openedPath), destination());
}

TEST_F(TrackRenderingJobTest, AnEmptyRangeWritesNothing)
{
    testsupport::LogCapture capture;
    RawFloatWriter::Log log;
    const Outcome outcome = render(5000, 5000, log);
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderingJob::render() Will not render loop of 0 samples!")));
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_TRUE(log.openedPath.empty());
    EXPECT_FALSE(QFile::exists(destination()));
}

TEST_F(TrackRenderingJobTest, AReversedRangeOpensAndClosesWithoutSamples)
{
    RawFloatWriter::Log log;
    const Outcome outcome = render(5000, 4000, log);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.finishedRendering);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(log.writes.empty());
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(QFileInfo(destination()).size(), 0);
}

TEST_F(TrackRenderingJobTest, TheRegistryHasNoWriterSoItsJobsAreInvalid)
{
    testsupport::LogCapture capture;
    TrackRenderingJob job(std::make_shared<ulvoFileFormats>(), newReader(), destination(), 0, 1000);
    EXPECT_FALSE(job.isValid());
    const Outcome outcome = run(job);
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderingJob::render() Invalid rendering job!")));
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.finished, 1);
}

TEST_F(TrackRenderingJobTest, JobsWithoutReaderOrDestinationAreInvalid)
{
    RawFloatWriter::Log log;
    EXPECT_TRUE(
        TrackRenderingJob(std::make_unique<RawFloatWriter>(log, true), newReader(), destination(), 0, 1).isValid());
    EXPECT_FALSE(
        TrackRenderingJob(std::make_unique<RawFloatWriter>(log, true), nullptr, destination(), 0, 1).isValid());
    EXPECT_FALSE(
        TrackRenderingJob(std::make_unique<RawFloatWriter>(log, true), newReader(), QString(), 0, 1).isValid());
    EXPECT_FALSE(
        TrackRenderingJob(std::unique_ptr<ulvoAudioFormatWriter>(), newReader(), destination(), 0, 1).isValid());
}

TEST_F(TrackRenderingJobTest, NeverWritesOverAnExistingFileOrTheSource)
{
    const QByteArray sourceBytes = [&] {
        QFile file(m_source);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    for (const QString& target : { m_source, m_folder.write(QStringLiteral("taken.wav"), "keep") }) {
        SCOPED_TRACE(qPrintable(target));
        testsupport::LogCapture capture;
        RawFloatWriter::Log log;
        TrackRenderingJob job(std::make_unique<RawFloatWriter>(log, true), newReader(), target, 0, 1000);
        const Outcome outcome = run(job);
        EXPECT_TRUE(capture.contains(QStringLiteral("Will not write over an existing file!")));
        EXPECT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.finishedRendering);
        EXPECT_EQ(outcome.finished, 1);
        EXPECT_TRUE(log.writes.empty());
    }
    QFile source(m_source);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), sourceBytes);
    QFile taken(m_folder.file(QStringLiteral("taken.wav")));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("keep"));
    EXPECT_EQ(folderEntries(), (QStringList { QStringLiteral("source.wav"), QStringLiteral("taken.wav") }));
}

// Runs `meddle` when the writer opens its file, as another program might.
class MeddlingWriter : public RawFloatWriter
{
public:
    MeddlingWriter(Log& log, std::function<void()> meddle)
        : RawFloatWriter(log, true)
        , m_meddle(std::move(meddle))
    {
    }
    bool open(const std::string& path) override
    {
        if (m_meddle)
            m_meddle();
        return RawFloatWriter::open(path);
    }

private:
    std::function<void()> m_meddle;
};

TEST_F(TrackRenderingJobTest, OnlyAReservedEmptyFileIsReplacedByTheRender)
{
    struct Case {
        const char* what;
        bool reserved;
        // Done while the job writes; returns what the destination must hold
        // afterwards (null: the render).
        std::function<const char*(const QString& destination)> meddle;
    };
    const Case cases[] = {
        { "reserved", true, [](const QString&) -> const char* { return nullptr; } },
        { "empty but not reserved", false, [](const QString&) { return ""; } },
        { "filled meanwhile", true,
            [](const QString& destination) {
                QFile file(destination);
                file.open(QIODevice::Append);
                file.write("keep");
                return "keep";
            } },
        { "replaced by a new file meanwhile", true,
            [](const QString& destination) {
                QFile::remove(destination);
                QFile file(destination);
                file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
                file.write("new");
                return "new";
            } },
        { "removed meanwhile", true,
            [](const QString& destination) {
                QFile::remove(destination);
                return "missing";
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(destination());
        m_folder.write(QStringLiteral("loop.wav"), "");
        testsupport::LogCapture capture;
        RawFloatWriter::Log log;
        const char* kept = nullptr;
        TrackRenderingJob job(std::make_unique<MeddlingWriter>(log, [&] { kept = c.meddle(destination()); }),
            newReader(), destination(), 0, 1000);
        job.setDestinationReserved(c.reserved);
        const Outcome outcome = run(job);
        EXPECT_EQ(outcome.finished, 1);
        if (!c.reserved) {
            // Refused before anything is written.
            EXPECT_TRUE(outcome.error);
            EXPECT_TRUE(log.writes.empty());
            EXPECT_EQ(QFileInfo(destination()).size(), 0);
        } else if (!kept) {
            EXPECT_TRUE(outcome.finishedRendering);
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(rendered(), expected(0, 1000));
        } else {
            EXPECT_TRUE(outcome.error);
            EXPECT_FALSE(outcome.finishedRendering);
            if (QByteArray(kept) == "missing") {
                EXPECT_FALSE(QFileInfo::exists(destination()));
            } else {
                QFile file(destination());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), QByteArray(kept));
            }
        }
        QStringList entries { QStringLiteral("source.wav") };
        if (QFileInfo::exists(destination()))
            entries.prepend(QStringLiteral("loop.wav"));
        EXPECT_EQ(folderEntries(), entries);
    }
}

// Opens, then refuses every write, as a full disk does.
class RefusingWriter : public ulvoAudioFormatWriter
{
public:
    bool open(const std::string& path) override
    {
        m_file.setFileName(QString::fromStdString(path));
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    int writeSamples(const float*, std::int64_t) override
    {
        m_failed = true;
        return 0;
    }
    void finish() override { m_file.close(); }
    bool failed() const override { return m_failed; }

private:
    QFile m_file;
    bool m_failed = false;
};

TEST_F(TrackRenderingJobTest, AFailedWriteIsAnErrorAndLeavesNoFile)
{
    testsupport::LogCapture capture;
    TrackRenderingJob job(std::make_unique<RefusingWriter>(), newReader(), destination(), 0, 1000);
    const Outcome outcome = run(job);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.finishedRendering);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(folderEntries(), QStringList { QStringLiteral("source.wav") });
}

TEST_F(TrackRenderingJobTest, AWriterThatCannotOpenLeavesNoFile)
{
    testsupport::LogCapture capture;
    RawFloatWriter::Log log;
    const Outcome outcome = render(0, 1000, log, false);
    EXPECT_TRUE(capture.contains(QStringLiteral("Couldn't initialize writer for destination file!")));
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(folderEntries(), QStringList { QStringLiteral("source.wav") });
}

TEST_F(TrackRenderingJobTest, TheReadStepFillsShortReadsWithSilence)
{
    RawFloatWriter::Log log;
    TrackRenderingJob job(std::make_unique<RawFloatWriter>(log, true), newReader(), destination(), 0, 1);
    std::vector<float> buffer(10 * kChannels, 7.0f);
    EXPECT_TRUE(job.readFramesAsFloat(kSourceFrames - 4, 10, kChannels, buffer));
    std::vector<float> want = expected(kSourceFrames - 4, 10);
    EXPECT_EQ(buffer, want);
    std::fill(buffer.begin(), buffer.end(), 7.0f);
    EXPECT_TRUE(job.readFramesAsFloat(-20, 10, kChannels, buffer));
    EXPECT_EQ(buffer, std::vector<float>(10 * kChannels, 0.0f));
}

// A track whose read fails part-way (a packet past the Ogg reader's bound)
// renders nothing: an error, and no file.
TEST_F(TrackRenderingJobTest, AReadThatFailsPartWayIsAnErrorAndLeavesNoFile)
{
    testsupport::LogCapture capture;
    const testsupport::TempFolder sources;
    const std::vector<damagedaudio::File> files = damagedaudio::make(sources.path());
    const auto failing = std::find_if(
        files.begin(), files.end(), [](const damagedaudio::File& file) { return file.name.endsWith(".ogg"); });
    ASSERT_NE(failing, files.end());
    ASSERT_EQ(failing->ending, damagedaudio::Ending::Failed);
    RawFloatWriter::Log log;
    TrackRenderingJob job(std::make_unique<RawFloatWriter>(log, true),
        ulvoFileFormats().createAudioReaderFor(failing->path), destination(), 0,
        static_cast<double>(damagedaudio::kFrames));
    const Outcome outcome = run(job);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.finishedRendering);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("stopped part-way")));
    EXPECT_EQ(folderEntries(), QStringList { QStringLiteral("source.wav") });
}

} // namespace
