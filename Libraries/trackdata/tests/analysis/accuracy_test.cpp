// A small accuracy check on files made by the fixture script (cached in the
// build tree): the analyser program's answers for tempo, octave, key and
// damaged files, and the scorer's consensus of the peers on real music. The
// full sets are scored by `analyzetool score`.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"
#include "readers/audiofixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// Made once per build tree; a new version when the script's quick set changes.
QString fixtureFolder()
{
    QDir top(QCoreApplication::applicationDirPath());
    while (!top.exists("CMakeCache.txt") && top.cdUp()) { }
    const QString folder = top.filePath("analysis-fixtures-v1");
    const QString lockPath = top.filePath("analysis-fixtures.lock");
    const int lock = ::open(lockPath.toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock, 0);
    if (lock >= 0) {
        EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    }
    if (!QFileInfo::exists(folder + "/truth.json")) {
        QDir(folder).removeRecursively();
        fixtures::run(
            "python3", { testsupport::besideProgram(ULVO_FIXTURES_SCRIPT), folder, "--quick", "--formats", "wav,mp3" });
    }
    if (lock >= 0)
        ::close(lock);
    return folder;
}

QJsonObject analyse(const QStringList& arguments)
{
    const QByteArray output = fixtures::run(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), arguments);
    return QJsonDocument::fromJson(output).object();
}

double percent(const QJsonObject& summary, const char* name)
{
    return summary.value(name).toObject().value("percent").toDouble();
}

TEST(AnalysisAccuracy, ScoresTheQuickSet)
{
    const QString folder = fixtureFolder();
    const QJsonObject ours = QJsonDocument::fromJson(
        fixtures::run(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), { "score", folder, "--no-peers", "--json" }))
                                 .object()
                                 .value("ours")
                                 .toObject();
    EXPECT_EQ(percent(ours, "tempoExact"), 100.0);
    EXPECT_EQ(percent(ours, "acc1"), 100.0);
    EXPECT_EQ(ours.value("octaveErrorsElectronic").toInt(), 0);
    EXPECT_GE(percent(ours, "phase20ms"), 80.0);
    EXPECT_EQ(percent(ours, "key"), 100.0);
    EXPECT_EQ(percent(ours, "edgesFiniteOrError"), 100.0);
}

// Real music has no known tempo: the scorer takes the peers' consensus on a
// recording's loudest copy for its truth, judges its quieter copies against
// it, and leaves out what the peers do not agree on (silence).
TEST(AnalysisAccuracy, ScoresRealMusicAgainstThePeersConsensus)
{
    const QString fixtures = fixtureFolder();
    const testsupport::TempFolder set;
    ASSERT_TRUE(QFile::copy(fixtures + "/house-124.wav", set.file("house.wav")));
    ASSERT_TRUE(QFile::copy(fixtures + "/silence.wav", set.file("silence.wav")));
    ASSERT_EQ(
        QProcess::execute("sox", { "-R", set.file("house.wav"), "-b", "16", set.file("house-m6.wav"), "gain", "-6" }),
        0);
    QFile truth(set.file("truth.json"));
    ASSERT_TRUE(truth.open(QIODevice::WriteOnly));
    truth.write(R"([
        { "file": "house.wav", "name": "house", "genre": "pkg", "format": "wav", "consensus": true },
        { "file": "house-m6.wav", "name": "house", "genre": "pkg", "format": "wav-m6", "consensus": true, "quieterBy": 6 },
        { "file": "silence.wav", "name": "silence", "genre": "pkg", "format": "wav", "consensus": true }
    ])");
    truth.close();
    const QJsonObject scored = QJsonDocument::fromJson(fixtures::run(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH),
                                                           { "score", set.path(), "--json", "--jobs", "2" }))
                                   .object();
    const QJsonObject consensus = scored.value("consensus").toObject();
    EXPECT_EQ(consensus.value("tracks").toInt(), 2);
    EXPECT_EQ(consensus.value("withoutConsensus").toInt(), 1);
    EXPECT_EQ(consensus.value("ours").toInt(), 2);
    EXPECT_EQ(consensus.value("oursRatios").toObject().value("1").toInt(), 2);
    EXPECT_EQ(consensus.value("formats").toObject().value("wav-m6").toObject().value("tracks").toInt(), 1);
    const QJsonObject peers = consensus.value("peersAgainstTheOtherTwo").toObject();
    for (const char* peer : { "qm-dsp", "aubio", "bpm-tools" }) {
        const QJsonObject check = peers.value(peer).toObject();
        EXPECT_LE(check.value("peer").toInt(), check.value("tracks").toInt()) << peer;
        EXPECT_LE(check.value("ours").toInt(), check.value("tracks").toInt()) << peer;
    }
    // The quieter copy is judged as a tempo of the recording: Acc1 counts both.
    EXPECT_EQ(scored.value("ours").toObject().value("acc1").toObject().value("hits").toInt(), 2);
}

// A verbose score sent to one file (2>&1) reads in order: the per-file lines,
// the tables whole, then the copies that disagree.
TEST(AnalysisAccuracy, VerboseScoreInOneStreamKeepsItsTablesWholeAndInOrder)
{
    const QString fixtures = fixtureFolder();
    const testsupport::TempFolder set;
    ASSERT_TRUE(QFile::copy(fixtures + "/house-124.wav", set.file("house.wav")));
    ASSERT_TRUE(QFile::copy(fixtures + "/silence.wav", set.file("house-silent.wav")));
    QFile truth(set.file("truth.json"));
    ASSERT_TRUE(truth.open(QIODevice::WriteOnly));
    truth.write(R"([
        { "file": "house.wav", "name": "house", "kind": "drums", "format": "wav", "bpm": 124 },
        { "file": "house-silent.wav", "name": "house", "kind": "drums", "format": "silent", "bpm": 124 }
    ])");
    truth.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), { "score", set.path(), "--no-peers", "--verbose" });
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(process.waitForFinished(300000));
    ASSERT_EQ(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAll()).split('\n');
    const auto at = [&](const QString& start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start))
                return i;
        return -1;
    };
    const int perFile = at("house.wav");
    const int table = at("2 files in ");
    const int oursRow = at("ours ");
    const int disagree = at("copies disagree (ours) house:");
    ASSERT_GE(perFile, 0);
    ASSERT_GT(table, perFile);
    ASSERT_GT(oursRow, table);
    EXPECT_GT(disagree, oursRow);
    // Every row of the table is whole: it ends with the seconds per audio minute.
    EXPECT_TRUE(QRegularExpression(R"(^ours\s.*\s\d+\.\d+\s+\d+\.\d+$)").match(lines[oursRow]).hasMatch())
        << qPrintable(lines[oursRow]);
}

TEST(AnalysisAccuracy, DrumAndBassKeepsItsOctaveInsideTheRange)
{
    const QString file = fixtureFolder() + "/dnb-174.mp3";
    EXPECT_EQ(analyse({ file }).value("bpm").toDouble(), 174.0);
    EXPECT_EQ(analyse({ file, "--min", "78", "--max", "155" }).value("bpm").toDouble(), 87.0);
}

TEST(AnalysisAccuracy, DamagedAndTinyFilesGiveFiniteResultsOrAnError)
{
    const QString folder = fixtureFolder();
    const QJsonObject silence = analyse({ folder + "/silence.wav" });
    EXPECT_FALSE(silence.value("error").toBool());
    EXPECT_EQ(silence.value("keyIndex").toInt(), -1);
    const QByteArray tiny = fixtures::run(
        "sh", { "-c", testsupport::besideProgram(ULVO_ANALYZETOOL_PATH) + " " + folder + "/sixty-samples.wav; true" });
    EXPECT_TRUE(QJsonDocument::fromJson(tiny).object().value("error").toBool());
    const QJsonObject nan = analyse({ folder + "/nan-float.wav" });
    EXPECT_EQ(nan.value("bpm").toDouble(), 128.0);
    const QJsonObject truncated = analyse({ folder + "/truncated.mp3" });
    EXPECT_TRUE(std::isfinite(truncated.value("bpm").toDouble()));
    EXPECT_GT(truncated.value("frames").toInt(), 0);
}

} // namespace
