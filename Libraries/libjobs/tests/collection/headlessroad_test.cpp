// The road from a folder of audio files to analysed tracks without the
// interface: the files are added by the libjobs tool, analysed by
// "analysisctl queue --unanalyzed" (the real analysis controller, queue and
// analyser processes), and listed by the libjobs tool again.

#include "refreshfixtures.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef ULVO_ANALYSISCTL_PATH

namespace
{

class HeadlessRoadTest : public ::testing::Test
{
protected:
    QStringList libraryOptions() const
    {
        return { "--library", m_folder.file("Library"), "--device-roots", m_folder.file("Drives") };
    }
    // The tool's standard output lines; its exit status in `status`.
    QStringList run(const QString& program, const QStringList& arguments, int& status) const
    {
        QProcess tool;
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(180000));
        status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        const QString errors = QString::fromUtf8(tool.readAllStandardError());
        if (status != 0)
            ADD_FAILURE() << program.toStdString() << ": " << errors.toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList libjobs(const QStringList& arguments, int& status) const
    {
        return run(QStringLiteral(ULVO_LIBJOBS_TOOL_PATH), libraryOptions() + arguments, status);
    }

    testsupport::TempFolder m_folder;
};

TEST_F(HeadlessRoadTest, FolderBecomesAnalysedTracks)
{
    QDir(m_folder.path()).mkpath("Library");
    QDir(m_folder.path()).mkpath("Drives");
    QDir(m_folder.path()).mkpath("Music/A/B");
    QStringList files;
    for (const char* name : { "Music/one.mp3", "Music/A/two.mp3", "Music/A/B/three.mp3" }) {
        files.append(m_folder.file(name));
        refreshfixtures::ffmpegFile(files.last(), refreshfixtures::taggedMp3Arguments());
    }

    int status = -1;
    libjobs(QStringList { "refresh" } + files, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(libjobs({ "unanalysed", "--count" }, status).value(0), "count: 3");

    run(QStringLiteral(ULVO_ANALYSISCTL_PATH), QStringList { "queue" } + libraryOptions() + QStringList { "--unanalyzed" },
        status);
    ASSERT_EQ(status, 0);

    const QStringList listed = libjobs({ "list", "--format", "tsv" }, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(listed.size(), 5) << listed.join('\n').toStdString();
    for (const QString& row : listed.mid(1, 3))
        EXPECT_EQ(row.split('\t').value(1), "1") << row.toStdString();
    const QString performanceData = m_folder.file("Library/p.db");
    EXPECT_EQ(testsupport::sqliteWaiting(performanceData, "SELECT count(*) FROM PerformanceData"), "3");
    EXPECT_EQ(testsupport::sqliteWaiting(performanceData, "SELECT count(*) FROM PerformanceData WHERE isAnalyzed = 1"),
        "3");
    EXPECT_EQ(libjobs({ "unanalysed", "--count" }, status).value(0), "count: 0");
}

} // namespace

#endif
