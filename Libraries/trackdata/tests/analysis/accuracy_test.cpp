// A small accuracy check on files made by the fixture script (cached in the
// build tree): the analyser program's answers for tempo, octave, key and
// damaged files. The full sets are scored by `analyzetool score`.
#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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
