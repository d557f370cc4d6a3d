// The filesystem mirror is shared by the programs running on one library:
// another program starting and ending on it leaves the records this one made
// there, so an import of them still finds every one.
#include "importfixture.h"

#include "libjobs/imports/importtracksjob.h"

#include "testsupport/besideprogram.h"

#include <QProcess>
#include <QSharedPointer>

namespace
{

using namespace importtest;

using SharedMirror = ImportTest;

TEST_F(SharedMirror, AnotherProgramStartingAndEndingLeavesThisOnesRecords)
{
    const std::vector<long long> ids = store(mirror(), { drive() + "/a.mp3", drive() + "/b.mp3", music("c.mp3") });
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH),
        { "--library", QString::fromStdString(libraryFolder()), "--device-roots", m_folder.file("Roots"), "list" });
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(
        sql(mainFile("fsm.db"), "SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY 1)"),
        "a.mp3,b.mp3,c.mp3");

    auto job = QSharedPointer<ImportTracksJob>::create(QVector<qint64>(ids.begin(), ids.end()), librarian);
    run(job);
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(job->universalIdsOfImportedTracks().size(), 3);
    EXPECT_EQ(sql(driveFile("m.db"), "SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY 1)"),
        "a.mp3,b.mp3");
    EXPECT_EQ(sql(mainFile("m.db"), "SELECT group_concat(filename, ',') FROM Track"), "c.mp3");
}

} // namespace
