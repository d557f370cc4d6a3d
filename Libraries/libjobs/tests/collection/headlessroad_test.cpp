// The road from a folder of audio files to analysed tracks without the
// interface: the files are added by the libjobs tool, analysed by
// "analysisctl queue --unanalyzed" (the real analysis controller, queue and
// analyser processes), and listed by the libjobs tool again.

#include "testsupport/besideprogram.h"
#include "refreshfixtures.h"
#include "toolrun.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <iterator>

#ifdef ULVO_ANALYSISCTL_PATH

namespace
{

// Eight seconds of a click on every beat at 120 BPM as a tagged mp3: music
// with a beat, which the analysis finds.
void clickMp3(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        QStringList { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "aevalsrc=if(lt(mod(t\\,0.5)\\,0.02)\\,sin(2*PI*1000*t)\\,0):s=44100:d=8" }
            + refreshfixtures::taggedMp3Arguments() + QStringList { path });
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

// `seconds` of a click on every beat at 120 BPM as a 16-bit stereo WAV, cut
// to exactly that length by sox.
void clickWav(const QString& path, double seconds)
{
    const QString click = path + ".click.wav";
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        QStringList {
            "-n", "-r", "44100", "-c", "2", "-b", "16", click, "synth", "0.02", "sine", "1000", "pad", "0", "0.48" });
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    const QString repeats = QString::number(static_cast<int>(seconds * 2.0) + 1);
    sox.start(
        QStringLiteral("sox"), QStringList { click, path, "repeat", repeats, "trim", "0", QString::number(seconds) });
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile::remove(click);
}

class HeadlessRoadTest : public ::testing::Test
{
protected:
    // The analysis of every unanalysed track; its exit status.
    int analyseUnanalysed() const
    {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_ANALYSISCTL_PATH),
            QStringList { "queue", "--library", m_folder.file("Library"), "--device-roots", m_folder.file("Drives"),
                "--unanalyzed" });
        EXPECT_TRUE(tool.waitForFinished(180000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    QStringList libjobs(const QStringList& arguments, int& status) const
    {
        const libjobstest::ToolRun done = libjobstest::runTool(m_folder, arguments);
        status = done.exitCode;
        EXPECT_EQ(status, 0) << done.errors.toStdString();
        return done.output.split('\n', Qt::SkipEmptyParts);
    }

    testsupport::TempFolder m_folder;
};

TEST_F(HeadlessRoadTest, FolderBecomesAnalysedTracks)
{
    QDir(m_folder.path()).mkpath("Music/A/B");
    for (const char* name : { "Music/one.mp3", "Music/A/two.mp3", "Music/A/B/three.mp3" })
        clickMp3(m_folder.file(name));

    int status = -1;
    libjobs({ "add", m_folder.file("Music") }, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(libjobs({ "unanalysed", "--count" }, status).value(0), "count: 3");

    ASSERT_EQ(analyseUnanalysed(), 0);

    const QStringList listed = libjobs({ "list", "--format", "tsv", "--columns", "path,analysed" }, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(listed.size(), 4) << listed.join('\n').toStdString();
    for (const QString& row : listed.mid(1))
        EXPECT_EQ(row.split('\t').value(1), "yes") << row.toStdString();
    const QString performanceData = m_folder.file("Library/p.db");
    EXPECT_EQ(testsupport::sqliteWaiting(performanceData, "SELECT count(*) FROM PerformanceData"), "3");
    EXPECT_EQ(
        testsupport::sqliteWaiting(performanceData, "SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"), "3");
    EXPECT_EQ(libjobs({ "unanalysed", "--count" }, status).value(0), "count: 0");
}

// Adding reads the length from the file's properties, the analysis from the
// decoded audio; both keep it by one rule, so the listed length stands.
TEST_F(HeadlessRoadTest, TheLengthStandsThroughTheAnalysis)
{
    struct Row {
        const char* name;
        double seconds;
        const char* stored; // whole seconds
        const char* listed;
    };
    const Row rows[] = {
        { "a.wav", 3.6, "4", "0:04" },
        { "b.wav", 205.5, "206", "3:26" },
        { "c.wav", 125.4, "125", "2:05" },
    };
    QDir(m_folder.path()).mkpath("Music");
    for (const Row& row : rows)
        clickWav(m_folder.file(QStringLiteral("Music/") + row.name), row.seconds);

    const QString database = m_folder.file("Library/m.db");
    const auto stored = [&] {
        return testsupport::sqliteWaiting(database, "SELECT length FROM Track ORDER BY filename").split('\n');
    };
    int status = -1;
    const auto listed = [&] {
        return libjobs({ "list", "--format", "tsv", "--columns", "filename,length" }, status).mid(1);
    };
    libjobs({ "add", m_folder.file("Music") }, status);
    ASSERT_EQ(status, 0);
    const QStringList storedOnAdd = stored();
    QStringList listedOnAdd = listed();
    listedOnAdd.sort();
    ASSERT_EQ(storedOnAdd.size(), static_cast<int>(std::size(rows)));
    ASSERT_EQ(listedOnAdd.size(), static_cast<int>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const int at = static_cast<int>(i);
        EXPECT_EQ(storedOnAdd[at], rows[i].stored) << rows[i].name << " on adding";
        EXPECT_EQ(listedOnAdd[at], QStringLiteral("%1\t%2").arg(rows[i].name, rows[i].listed)) << rows[i].name;
    }

    ASSERT_EQ(analyseUnanalysed(), 0);
    EXPECT_EQ(libjobs({ "unanalysed", "--count" }, status).value(0), "count: 0");
    EXPECT_EQ(stored(), storedOnAdd) << "after the analysis";
    QStringList listedAfter = listed();
    listedAfter.sort();
    EXPECT_EQ(listedAfter, listedOnAdd) << "after the analysis";
}

} // namespace

#endif
