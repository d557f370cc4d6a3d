// "analysisctl queue" end to end: files added by the library tool, analysed
// by the real controller, queue, jobs and analyser processes, results read
// back from the library file; the raw properties with --json, else readable
// progress; files that fail for good are passed over until they change; the
// queue and "analysisctl analyze" read a tempo range alike.
#include "testsupport/besideprogram.h"
#include "analysisqueuetestsupport.h"
#include "readers/damagedaudio.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace
{

using namespace analysistest;

struct ToolRun {
    int status = -1;
    QString output;
    QList<QJsonObject> lines; // of the output, with --json
    QString errors;
    QJsonObject summary() const { return lines.isEmpty() ? QJsonObject() : lines.last()["summary"].toObject(); }
    QJsonObject lastStatus() const { return lines.size() < 2 ? QJsonObject() : lines[lines.size() - 2]; }
};

class AnalysisCtlQueueTest : public ::testing::Test
{
protected:
    QStringList libraryOptions() const
    {
        return { "--library", computer.path() + "/Library", "--device-roots", roots.path() };
    }

    // `count` click tracks added by the library tool.
    QStringList addTracks(int count, double seconds)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << writeClickTrack(computer.path() + QStringLiteral("/Music/click%1.wav").arg(i), seconds);
        addFiles(files);
        return files;
    }

    void addFiles(const QStringList& files)
    {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_LIBRARIAN_TOOL_PATH),
            QStringList { "--create" } + libraryOptions() + QStringList { "add" } + files);
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    ToolRun queue(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(
            testsupport::besideProgram(ULVO_ANALYSISCTL_PATH), QStringList { "queue" } + libraryOptions() + arguments);
        ToolRun run;
        EXPECT_TRUE(tool.waitForFinished(180000));
        run.status = tool.exitCode();
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        run.output = QString::fromUtf8(tool.readAllStandardOutput());
        for (const QString& line : run.output.split('\n', Qt::SkipEmptyParts))
            run.lines.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return run;
    }

    QString performanceData(const QString& sql) const
    {
        const QString name = QString::fromStdString(librarian::Database::kDatabaseNamePerformanceData);
        QDirIterator files(computer.path(), { name }, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? sqliteWaiting(files.next(), sql) : QString();
    }

    QString metaData(const QString& sql) const
    {
        const QString name = QString::fromStdString(librarian::Database::kDatabaseNameMetaData);
        QDirIterator files(computer.path(), { name }, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? sqliteWaiting(files.next(), sql) : QString();
    }

    // The file names of the tracks marked as not analysable, sorted.
    QStringList marked() const
    {
        return metaData("SELECT t.filename FROM MetaDataInteger m JOIN Track t ON t.id = m.id WHERE m.type = 13 "
                        "ORDER BY t.filename")
            .split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
};

// The readable progress lines of a run: done, total and the whole line.
struct ProgressLine {
    int done = -1;
    int total = -1;
    QString text;
};

QList<ProgressLine> progressLines(const QString& errors)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)/(\\d+) done"));
    QList<ProgressLine> found;
    for (const QString& line : errors.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            found.append({ match.captured(1).toInt(), match.captured(2).toInt(), line });
    }
    return found;
}

TEST_F(AnalysisCtlQueueTest, TwelveTracksAreAnalysedAtMostFiveAtATimeAndStored)
{
    addTracks(12, 2.0);
    const ToolRun run = queue({ "--json", "--unanalyzed", "--range", "78-155" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.summary()["analyzed"].toInt(), 12);
    EXPECT_EQ(run.summary()["failed"].toInt(), 0);
    EXPECT_LE(run.summary()["maxInProgress"].toInt(), 5);
    EXPECT_GE(run.summary()["maxInProgress"].toInt(), 1);
    EXPECT_EQ(run.lastStatus()["AnalyzedTracksCount"].toString(), "12");
    EXPECT_EQ(run.lastStatus()["AnalysisRangeMaxTempo"].toString().toDouble(), 155.0);

    // Saves queued at the end reached the file.
    EXPECT_EQ(performanceData("SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"), "12");
    const QStringList rows = performanceData("SELECT hex(beatData) || '|' || hex(trackData) FROM PerformanceData")
                                 .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 12);
    for (const QString& row : rows) {
        const QStringList blobs = row.split('|');
        ASSERT_EQ(blobs.size(), 2);
        EXPECT_EQ(
            PerformanceDataColumns::unwrap(PerformanceDataColumn::BeatData, QByteArray::fromHex(blobs[0].toLatin1()))
                .size(),
            129);
        EXPECT_EQ(
            PerformanceDataColumns::unwrap(PerformanceDataColumn::TrackData, QByteArray::fromHex(blobs[1].toLatin1()))
                .size(),
            28);
    }

    // Nothing is left to analyse: the run ends at once.
    const ToolRun again = queue({ "--json", "--unanalyzed" });
    ASSERT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(again.summary()["analyzed"].toInt(), 0);
}

TEST_F(AnalysisCtlQueueTest, IdsThatCannotBeAnalysedEndTheRunWithWarnings)
{
    addTracks(1, 1.0);
    const ToolRun run = queue({ "--json", "--ids", "-1,999999" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.summary()["analyzed"].toInt(), 0);
    EXPECT_TRUE(run.errors.contains("Failed to get track from librarian by universal id 999999"))
        << run.errors.toStdString();
}

TEST_F(AnalysisCtlQueueTest, AStopSetsEveryCountToZero)
{
    // Long tracks: the stop comes as soon as the first one starts.
    addTracks(3, 300.0);
    const ToolRun run = queue({ "--json", "--unanalyzed", "--stop-after", "0" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    for (const char* name : { "TracksToAnalyze", "AnalyzedTracksCount", "TracksInProgress" })
        EXPECT_EQ(run.lastStatus()[name].toString(), "0") << name;
    EXPECT_EQ(marked(), QStringList()) << "a stopped analysis may well finish later";
}

TEST_F(AnalysisCtlQueueTest, ReadableProgressCountsTheRunsTracks)
{
    addTracks(4, 2.0);
    const ToolRun run = queue({ "--unanalyzed", "--processes", "2" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, "4 analysed, 0 failed, 0 passed over\n");
    const QList<ProgressLine> lines = progressLines(run.errors);
    ASSERT_GE(lines.size(), 5) << "one as the first track starts and one after each: " << run.errors.toStdString();
    // The counts are the queue's as the line is written: under load a track
    // may be done already when the first start is reported.
    // The file in analysis is named while one is; under load the queue may
    // be between two tracks when the first line is written.
    EXPECT_LT(lines.first().done, 4) << run.errors.toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
        [](const ProgressLine& line) { return line.done < 4 && line.text.contains(", now click"); }))
        << "the file in analysis: " << run.errors.toStdString();
    int done = 0;
    for (const ProgressLine& line : lines) {
        EXPECT_EQ(line.total, 4) << line.text.toStdString();
        EXPECT_GE(line.done, done) << line.text.toStdString();
        done = line.done;
    }
    EXPECT_TRUE(lines.last().text.startsWith("4/4 done (100%), ")) << run.errors.toStdString();
    EXPECT_TRUE(lines.last().text.contains(QRegularExpression(" [0-9]+\\.[0-9] tracks a minute")))
        << lines.last().text.toStdString();
    EXPECT_FALSE(run.errors.contains('{')) << "no raw properties without --json";
}

TEST_F(AnalysisCtlQueueTest, FilesThatCannotBeAnalysedAreMarkedAndPassedOverUntilTheyChange)
{
    // A folder of one good file, one that is no audio and one cut off after
    // its header (which still announces four seconds).
    const QString folder = computer.path() + "/Music";
    const QString good = writeClickTrack(folder + "/good.wav", 2.0);
    const QString noAudio = folder + "/notaudio.wav";
    const QString cut = writeClickTrack(folder + "/truncated.wav", 4.0);
    {
        QFile file(noAudio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("RIFF but nothing else of a sound file\n").repeated(100));
    }
    ASSERT_TRUE(QFile::resize(cut, 1000));
    addFiles({ good, noAudio, cut });
    const QStringList both { "notaudio.wav", "truncated.wav" };

    struct Step {
        const char* name;
        std::function<void()> change;
        QStringList arguments;
        const char* outcome; // the readable one; with --json the summary's failed count
        int failed;
        QStringList passedOver;
        QStringList marked;
    };
    const auto laterModificationTime = [&noAudio] {
        QFile file(noAudio);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QFileInfo(noAudio).lastModified().addSecs(3600), QFileDevice::FileModificationTime));
    };
    const auto becomeWhole = [&cut] {
        QFile::remove(cut);
        writeClickTrack(cut, 4.0);
    };
    const Step steps[] = {
        { "the first run", [] {}, { "--unanalyzed" }, "1 analysed, 2 failed (2 not analysable), 0 passed over\n", 2, {},
            both },
        { "the next run", [] {}, { "--unanalyzed" }, "0 analysed, 0 failed, 2 passed over\n", 0, both, both },
        { "the next run, raw", [] {}, { "--unanalyzed", "--json" }, nullptr, 0, both, both },
        { "failed ones tried again", [] {}, { "--unanalyzed", "--json", "--retry-failed" }, nullptr, 2, {}, both },
        { "both files changed",
            [&] {
                laterModificationTime();
                becomeWhole();
            },
            { "--unanalyzed" }, "1 analysed, 1 failed (1 not analysable), 0 passed over\n", 1, {}, { "notaudio.wav" } },
        { "the run after that", [] {}, { "--unanalyzed" }, "0 analysed, 0 failed, 1 passed over\n", 0,
            { "notaudio.wav" }, { "notaudio.wav" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const ToolRun run = queue(step.arguments);
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        const bool json = step.arguments.contains("--json");
        if (json) {
            ASSERT_FALSE(run.lines.isEmpty()) << run.output.toStdString();
            EXPECT_EQ(run.summary()["failed"].toInt(), step.failed) << run.output.toStdString();
            if (step.failed == 0) {
                EXPECT_EQ(run.lines.size(), 2) << "no track started: " << run.output.toStdString();
            }
        } else {
            EXPECT_EQ(run.output, step.outcome) << run.errors.toStdString();
        }
        for (const QString& name : both) {
            const QString path = folder + "/" + name;
            const bool passed = step.passedOver.contains(name);
            EXPECT_EQ(run.errors.contains("passed over: " + path + " ("), passed) << run.errors.toStdString();
            if (passed) {
                EXPECT_FALSE(run.errors.contains("failed: " + path)) << "the analyser was not asked";
                EXPECT_FALSE(run.errors.contains("not analysable: " + path)) << "the analyser was not asked";
            }
        }
        if (!json && step.failed > 0) {
            EXPECT_EQ(run.errors.count("not analysable: "), step.failed) << run.errors.toStdString();
            const QList<ProgressLine> lines = progressLines(run.errors);
            ASSERT_FALSE(lines.isEmpty()) << run.errors.toStdString();
            const ProgressLine& last = lines.last();
            EXPECT_EQ(last.done, last.total) << last.text.toStdString();
            EXPECT_TRUE(last.text.contains(QStringLiteral(", %1 failed").arg(step.failed))) << last.text.toStdString();
        }
        if (!json && step.failed == 0) {
            EXPECT_TRUE(progressLines(run.errors).isEmpty()) << "nothing started: " << run.errors.toStdString();
        }
        EXPECT_EQ(marked(), step.marked);
    }
    EXPECT_EQ(performanceData("SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"), "2")
        << "the good file and the one that became whole";
}

// Files whose read fails part-way are not analysable: nothing of the part
// before the failure is stored, and they are passed over until they change;
// a file that simply ends early is analysed on what it holds, and one whose
// damaged frame is passed over is analysed whole (its waveform as long as
// the undamaged track's).
TEST_F(AnalysisCtlQueueTest, FilesWhoseReadFailsPartWayAreNotAnalysableAndNothingOfThemIsStored)
{
    const std::vector<damagedaudio::File> files = damagedaudio::make(computer.path() + "/Music");
    QStringList paths;
    QStringList failing;
    for (const damagedaudio::File& file : files) {
        paths << file.path;
        if (file.ending == damagedaudio::Ending::Failed)
            failing << file.name;
    }
    failing.sort();
    addFiles(paths);

    const ToolRun run = queue({ "--unanalyzed" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output,
        QStringLiteral("%1 analysed, %2 failed (%2 not analysable), 0 passed over\n")
            .arg(files.size() - static_cast<std::size_t>(failing.size()))
            .arg(failing.size()))
        << run.errors.toStdString();
    EXPECT_EQ(marked(), failing);
    const auto highResolutionWaveform = [this](const QString& id) {
        return PerformanceDataColumns::unwrap(PerformanceDataColumn::HighResolutionWaveFormData,
            QByteArray::fromHex(performanceData(
                QStringLiteral("SELECT hex(highResolutionWaveFormData) FROM PerformanceData WHERE id = %1").arg(id))
                                    .toLatin1()));
    };
    const int wholeWaveform
        = highResolutionWaveform(metaData(QStringLiteral("SELECT id FROM Track WHERE filename = 'click.wav'"))).size();
    ASSERT_GT(wholeWaveform, 0);
    for (const damagedaudio::File& file : files) {
        SCOPED_TRACE(qPrintable(file.name));
        const bool fails = file.ending == damagedaudio::Ending::Failed;
        EXPECT_EQ(run.errors.contains("not analysable: " + file.path), fails) << run.errors.toStdString();
        const QString id = metaData(QStringLiteral("SELECT id FROM Track WHERE filename = '%1'").arg(file.name));
        ASSERT_FALSE(id.isEmpty());
        if (fails) {
            EXPECT_EQ(performanceData(QStringLiteral("SELECT count(*) FROM PerformanceData WHERE id = %1 AND "
                                                     "(isAnalyzed = 1 OR beatData IS NOT NULL OR trackData IS NOT NULL "
                                                     "OR overviewWaveFormData IS NOT NULL OR "
                                                     "highResolutionWaveFormData IS NOT NULL)")
                                          .arg(id)),
                "0");
            EXPECT_EQ(metaData(QStringLiteral("SELECT bpmAnalyzed IS NULL FROM Track WHERE id = %1").arg(id)), "1");
            continue;
        }
        EXPECT_EQ(performanceData(QStringLiteral("SELECT isAnalyzed FROM PerformanceData WHERE id = %1").arg(id)), "1");
        const int waveform = highResolutionWaveform(id).size();
        if (file.ending == damagedaudio::Ending::Whole)
            EXPECT_EQ(waveform, wholeWaveform);
        else
            EXPECT_LT(waveform, wholeWaveform);
    }

    // Passed over while they stay as they are.
    const ToolRun again = queue({ "--unanalyzed" });
    ASSERT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(again.output, QStringLiteral("0 analysed, 0 failed, %1 passed over\n").arg(failing.size()))
        << again.errors.toStdString();
}

TEST_F(AnalysisCtlQueueTest, ATrackWithoutABeatIsStoredAnalysedWithoutGridOrTempoAndNotAnalysedAgain)
{
    // Ten seconds of noise: long enough to be judged, with no beat and no key.
    const QString noise = computer.path() + "/Music/noise.wav";
    QDir().mkpath(QFileInfo(noise).absolutePath());
    QProcess sox;
    sox.start(QStringLiteral("/usr/bin/sox"),
        { "-n", "-r", "44100", "-c", "1", "-b", "16", noise, "synth", "10", "whitenoise", "vol", "0.3" });
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0);
    addFiles({ noise });

    const ToolRun run = queue({ "--unanalyzed" });
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, "1 analysed, 0 failed, 0 passed over\n") << run.errors.toStdString();
    // Analysed, with its summary and waveforms but no grid; no tempo, no key.
    EXPECT_EQ(performanceData("SELECT isAnalyzed, beatData IS NULL, trackData IS NOT NULL, "
                              "overviewWaveFormData IS NOT NULL FROM PerformanceData"),
        "1|1|1|1");
    EXPECT_EQ(metaData("SELECT bpmAnalyzed IS NULL, length FROM Track"), "1|10");
    EXPECT_EQ(metaData("SELECT text FROM MetaData WHERE type = 15"), "1") << "the track's analysed flag";
    EXPECT_EQ(marked(), QStringList()) << "nothing failed";

    // The next runs find nothing to analyse.
    for (int i = 0; i < 2; ++i) {
        const ToolRun again = queue({ "--unanalyzed" });
        ASSERT_EQ(again.status, 0) << again.errors.toStdString();
        EXPECT_EQ(again.output, "0 analysed, 0 failed, 0 passed over\n") << again.errors.toStdString();
        EXPECT_TRUE(progressLines(again.errors).isEmpty()) << "nothing started: " << again.errors.toStdString();
    }
    EXPECT_EQ(performanceData("SELECT isAnalyzed, beatData IS NULL FROM PerformanceData"), "1|1");
}

// The range the program's preferences hand the queue (the profile's BPM
// range) means the same to "analyze": one octave of each tempo inside it. A
// click at 173 BPM is stored as 86.5 in 78-155 and as 173 in 58-195, the
// range "analyze" takes unless told.
TEST_F(AnalysisCtlQueueTest, TheQueueAndAnalyzeStoreTheSameTempoForTheSameRange)
{
    const auto analyzed = [](const QString& file, const QStringList& range) {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_ANALYSISCTL_PATH),
            QStringList { "analyze", "--json" } + range + QStringList { file });
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0);
        return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject()["bpm"].toDouble();
    };
    const struct {
        const char* file;
        const char* range;
        QStringList analyzeRange;
        double bpm;
    } cases[] = {
        { "slow.wav", "78-155", { "--range", "78-155" }, 86.5 },
        { "fast.wav", "58-195", {}, 173.0 },
        { "wide.wav", "58-195", { "--min-tempo", "58", "--max-tempo", "195" }, 173.0 },
    };
    for (const auto& c : cases) {
        // Clicks 60 / 173 s apart.
        const QString click = computer.path() + "/Music/" + c.file;
        QDir().mkpath(QFileInfo(click).absolutePath());
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"),
            { "-n", "-r", "44100", "-c", "1", "-b", "16", click, "synth", "0.01", "sine", "1000", "pad", "0",
                "0.336821", "repeat", "40" });
        ASSERT_TRUE(sox.waitForFinished(60000));
        ASSERT_EQ(sox.exitCode(), 0);
        addFiles({ click });
        const ToolRun run = queue({ "--unanalyzed", "--range", c.range });
        ASSERT_EQ(run.status, 0) << run.errors.toStdString();
        const double stored
            = metaData(QStringLiteral("SELECT bpmAnalyzed FROM Track WHERE filename = '%1'").arg(c.file)).toDouble();
        EXPECT_NEAR(stored, c.bpm, 0.05) << c.range;
        EXPECT_NEAR(analyzed(click, c.analyzeRange), stored, 0.05) << c.analyzeRange.join(' ').toStdString();
    }
}

} // namespace
