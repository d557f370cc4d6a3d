// The developer tool importtool on real files: its JSON result, an abort, a
// hostile file and a file its user may not read.
#include "itunesfixture.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject result;
    QString errors;
};

ToolRun runTool(const QString& library, const QStringList& arguments, const QStringList& prefix = {})
{
    QStringList command = prefix;
    command << testsupport::besideProgram(ULVO_IMPORTTOOL_PATH) << "--create"
            << "--library" << library << "--device-roots" << library + "/roots"
            << "itunes" << arguments << "--json";
    QProcess process;
    process.start(command.takeFirst(), command);
    process.waitForFinished(120000);
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class ImportToolTest : public foreigntest::MirrorFixture
{
protected:
    void SetUp() override
    {
        MirrorFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        QDir().mkpath(tool() + "/roots");
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(foreigntest::makeWav(song(QStringLiteral("t%1.wav").arg(i))));
    }
    // The tool's own library (the fixture's stays open in this process).
    QString tool() const { return folder.file("Tool"); }
    QString toolSql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(tool() + "/itm.db", statement);
    }
    // 30 entries for the 30 files (`repeat` times over), one missing, one playlist.
    QByteArray thirty(bool withPlaylist = true, int repeat = 1) const
    {
        std::vector<foreigntest::PlistTrack> tracks;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(30 * repeat); ++i)
            tracks.push_back({ i + 1, QStringLiteral("T%1").arg(i % 30), "A",
                foreigntest::locationOf(song(QStringLiteral("t%1.wav").arg(i % 30))), {}, {}, false, {}, {}, {} });
        tracks.push_back({ 99, "Missing", "A", foreigntest::locationOf(song("gone.wav")), {}, {}, false, {}, {}, {} });
        const std::vector<foreigntest::PlistPlaylist> lists = { { "Set", "S1", {}, {}, false, {}, { 3, 1, 3 } } };
        return foreigntest::plist(tracks, withPlaylist ? &lists : nullptr);
    }
};

TEST_F(ImportToolTest, AnImportPrintsItsCountsAndMessages)
{
    const ToolRun run = runTool(tool(), { writePlist(thirty()) });
    // The entry of a missing file is left out: counted, exit 3.
    ASSERT_EQ(run.exitCode, 3) << run.errors.toStdString();
    EXPECT_EQ(run.result.value("status").toString(), "Success");
    EXPECT_EQ(run.result.value("skippedTracks").toInt(), 1);
    EXPECT_EQ(run.result.value("leftOut").toInt(), 1);
    EXPECT_EQ(run.result.value("added").toInt(), 30);
    EXPECT_EQ(run.result.value("found").toInt(), 0);
    EXPECT_EQ(run.result.value("removed").toInt(), 0);
    EXPECT_EQ(run.result.value("playlists").toInt(), 1);
    const QJsonArray messages = run.result.value("messages").toArray();
    ASSERT_GE(messages.size(), 33);
    EXPECT_EQ(messages.at(0).toString(), "30 tracks remaining");
    EXPECT_EQ(messages.at(30).toString(), "0 tracks remaining");
    EXPECT_EQ(messages.at(31).toString(), "Importing Playlists");
    EXPECT_EQ(messages.at(32).toString(), "0 playlists remaining");
    EXPECT_EQ(toolSql("SELECT count(*) FROM Track"), "30");

    // Again, without the playlist and with fewer files: found, removed, the playlist kept.
    QFile::remove(song("t0.wav"));
    const ToolRun again = runTool(tool(), { writePlist(thirty(false)) });
    ASSERT_EQ(again.exitCode, 3) << again.errors.toStdString();
    EXPECT_EQ(again.result.value("skippedTracks").toInt(), 2);
    EXPECT_EQ(again.result.value("found").toInt(), 29);
    EXPECT_EQ(again.result.value("removed").toInt(), 1);
    EXPECT_EQ(again.result.value("playlists").toInt(), 0);
    EXPECT_EQ(toolSql("SELECT count(*) FROM List WHERE type = 1 AND title = 'Set'"), "1");
}

TEST_F(ImportToolTest, TwoImportsAtOnceRunOneAfterTheOther)
{
    // The tool's library made first, so that both runs open the same one.
    ASSERT_EQ(runTool(tool(), { writePlist(thirty(false), "first.xml") }).exitCode, 3);
    const QString file = writePlist(thirty(true, 4), "both.xml");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QList<QProcess*> runs;
        for (int i = 0; i < 2; ++i) {
            auto* process = new QProcess;
            process->start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH),
                { "--create", "--library", tool(), "--device-roots", tool() + "/roots", "itunes", file, "--json" });
            runs << process;
        }
        for (QProcess* process : runs) {
            ASSERT_TRUE(process->waitForFinished(120000));
            const QJsonObject result = QJsonDocument::fromJson(process->readAllStandardOutput()).object();
            // Each file named four times and the missing one: 91 entries left out.
            EXPECT_EQ(process->exitCode(), 3) << process->readAllStandardError().toStdString();
            EXPECT_EQ(result.value("status").toString(), "Success");
            EXPECT_EQ(result.value("leftOut").toInt(), 91);
            delete process;
        }
        EXPECT_EQ(toolSql("SELECT count(*) FROM Track"), "30");
        EXPECT_EQ(toolSql("SELECT count(*) FROM List WHERE type = 1 AND title = 'Set'"), "1");
    }
}

TEST_F(ImportToolTest, AnAbortAndAHostileFileEndTheRunWithTheirStatus)
{
    const ToolRun aborted = runTool(tool(), { writePlist(thirty(true, 2000), "big.xml"), "--abort-after", "1" });
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_EQ(aborted.result.value("status").toString(), "Aborted") << aborted.errors.toStdString();
    // The tracks read before the abort stay; the hostile file changes nothing.
    const QString kept = toolSql("SELECT group_concat(filename) FROM Track");
    const ToolRun failed = runTool(tool(), { writePlist(thirty().left(900), "cut.xml") });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.result.value("status").toString(), "Failed");
    EXPECT_TRUE(failed.errors.contains("cut.xml")) << failed.errors.toStdString();
    EXPECT_EQ(toolSql("SELECT group_concat(filename) FROM Track"), kept);
}

TEST_F(ImportToolTest, AFileItsUserMayNotReadFails)
{
    if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    // A folder the other user may use; the file in it only root may read.
    QTemporaryDir shared(QDir::tempPath() + "/importtool-XXXXXX");
    ASSERT_TRUE(shared.isValid());
    QFile::setPermissions(shared.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString locked = shared.path() + "/locked.xml";
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(thirty());
    file.close();
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString otherLibrary = shared.path() + "/Library";
    const ToolRun run
        = runTool(otherLibrary, { locked }, { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" });
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(run.result.value("status").toString(), "Failed") << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("locked.xml")) << run.errors.toStdString();
}

} // namespace
