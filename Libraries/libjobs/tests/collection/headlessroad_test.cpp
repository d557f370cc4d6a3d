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
#include <QProcess>

#include <gtest/gtest.h>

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

} // namespace

#endif
