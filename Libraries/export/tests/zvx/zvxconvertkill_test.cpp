// exporttool zvx-convert killed (SIGKILL) at points spread over a first
// conversion, from making the older controller's database to moving the
// music and repointing the drive's library: at each, once the run has done
// so many things in the drive's folders (as inotify reports them), it is
// killed; the next run ends Success with every track converted, each file
// once in the legacy music folder, none left behind, the library naming
// each at its place and a workspace whose check holds. Also the drives an
// older run left: files moved that the library never followed, a half
// workspace, and links out of the drive on the way to a move's target or in
// the place of a list folder.
#include "zvxfixture.h"

#include "testsupport/folderevents.h"

#include "legacy/database.h"
#include "legacy/drivetargets.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace packingtest
{
namespace
{

using testsupport::FolderEvents;

class ZvxConvertKillTest : public ZvxConvertTest
{
protected:
    static constexpr int kTracks = 8;

    void SetUp() override
    {
        ZvxConvertTest::SetUp();
        if (IsSkipped())
            return;
        QStringList files;
        for (int i = 0; i < kTracks; ++i)
            files << song(QString("t%1.mp3").arg(i), QString("Artist %1").arg(i), 300 + 50 * i);
        prepare(files);
        QDir().mkpath(legacy());
    }

    // The folders and drive as they are now, to go back to.
    void keep() const
    {
        QDir(folder.file("pristine")).removeRecursively();
        QDir().mkpath(folder.file("pristine"));
        ASSERT_EQ(QProcess::execute("cp", { "-a", folder.file("Library"), usb(), folder.file("pristine") }), 0);
    }
    void restore() const
    {
        QDir(folder.file("Library")).removeRecursively();
        QDir(usb()).removeRecursively();
        ASSERT_EQ(QProcess::execute("cp", { "-a", folder.file("pristine/USB"), folder.file("Drives") }), 0);
        ASSERT_EQ(QProcess::execute("cp", { "-a", folder.file("pristine/Library"), folder.path() }), 0);
    }

    // A conversion killed once the drive's folders saw `killAt` events (0:
    // never); the events counted and whether the kill came before it ended.
    std::pair<int, bool> convertKilledAt(int killAt) const
    {
        QStringList watched { legacy(), library(usb()) };
        for (const QString& file : filesBelow(music(usb())))
            watched << QFileInfo(music(usb()) + "/" + file).absolutePath();
        watched.removeDuplicates();
        FolderEvents events(watched, { legacy() + "/qbeWork", zdj() });
        EXPECT_TRUE(events.valid());
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_EXPORTTOOL_PATH),
            { "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "zvx-convert", "--drive",
                usb(), "--json" });
        EXPECT_TRUE(tool.waitForStarted());
        const auto pid = static_cast<pid_t>(tool.processId());
        QDeadlineTimer deadline(120000);
        int seen = 0;
        bool killed = false;
        while (tool.state() == QProcess::Running && !deadline.hasExpired()) {
            seen = events.count(1);
            if (killAt > 0 && seen >= killAt) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            tool.waitForFinished(0);
        }
        if (tool.state() != QProcess::NotRunning) {
            EXPECT_TRUE(tool.waitForFinished(60000));
        }
        killed = killed && tool.exitStatus() == QProcess::CrashExit;
        return { events.count(50), killed };
    }

    // A run that converts every track whole: each file once at its place,
    // the library naming it there, the workspace checked.
    void expectEveryTrackConverted(const PackRun& run, int repointed = 0) const
    {
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.status(), "Success") << run.errorMessage().toStdString();
        EXPECT_EQ(run.outcome.value("missing").toInt(), 0);
        EXPECT_EQ(run.outcome.value("repointed").toInt(), repointed);
        EXPECT_TRUE(filesBelow(music(usb())).isEmpty()) << filesBelow(music(usb())).join(", ").toStdString();
        QStringList audio;
        for (const QString& file : filesBelow(zdj()))
            if (file.endsWith(".mp3"))
                audio << QFileInfo(file).fileName();
        audio.sort();
        QStringList expected;
        for (int i = 0; i < kTracks; ++i)
            expected << QString("t%1.mp3").arg(i);
        EXPECT_EQ(audio, expected) << filesBelow(zdj()).join(", ").toStdString();
        const QStringList paths = trackPaths();
        EXPECT_EQ(paths.size(), kTracks);
        for (const QString& path : paths) {
            EXPECT_TRUE(path.startsWith("../KESTROMDJ2/ZDJ_MUSIC/")) << path.toStdString();
            EXPECT_TRUE(QFileInfo::exists(library(usb()) + "/" + path)) << path.toStdString();
        }
        bool ok = false;
        const QString json = inspect(ok);
        EXPECT_TRUE(ok) << lastErrors.toStdString();
        for (const QString& name : expected)
            EXPECT_TRUE(json.contains(name)) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(legacy() + "/qbeWork.moves"));
        EXPECT_FALSE(QFileInfo::exists(legacy() + "/qbeWork.saved"));
    }
};

TEST_F(ZvxConvertKillTest, KilledAtPointsOverAFirstConversionTheNextRunConvertsEveryTrack)
{
    keep();
    const auto [events, unkilled] = convertKilledAt(0);
    ASSERT_FALSE(unkilled);
    ASSERT_GT(events, 20);
    restore();

    constexpr int kPoints = 20;
    int killedRuns = 0;
    for (int point = 0; point < kPoints; ++point) {
        const int killAt = 1 + point * (events - 1) / (kPoints - 1);
        SCOPED_TRACE(QString("killed after %1 of %2 events").arg(killAt).arg(events).toStdString());
        restore();
        killedRuns += convertKilledAt(killAt).second ? 1 : 0;
        expectEveryTrackConverted(convert());
    }
    std::printf("killed %d of %d runs, at up to %d events\n", killedRuns, kPoints, events);
    EXPECT_GT(killedRuns, kPoints / 3) << "the kills came before the run ended";
}

TEST_F(ZvxConvertKillTest, FilesAnOlderRunMovedWithoutTheLibraryAreRepointed)
{
    // As a run killed between its moves and the library's update used to
    // leave the drive: the files at their new places, the library naming the old.
    for (int i = 0; i < kTracks; ++i) {
        const QString to = zdj() + QString("/A/Artist %1/Alb/").arg(i);
        ASSERT_TRUE(QDir().mkpath(to));
        ASSERT_TRUE(
            QFile::rename(music(usb()) + QString("/Artist %1/Alb/t%1.mp3").arg(i), to + QString("t%1.mp3").arg(i)));
    }
    const PackRun run = convert();
    EXPECT_EQ(run.outcome.value("moved").toInt(), 0);
    expectEveryTrackConverted(run, kTracks);
}

TEST_F(ZvxConvertKillTest, AHalfWorkspaceIsMadeAnew)
{
    keep();
    ASSERT_EQ(convert().status(), "Success");
    const QStringList workspace = QDir(legacy() + "/qbeWork").entryList(QDir::Files, QDir::Name);
    ASSERT_GT(workspace.size(), 2);
    const QString half = folder.file("half");
    QDir().mkpath(half);
    for (const QString& name : workspace.mid(0, 2))
        ASSERT_TRUE(QFile::copy(legacy() + "/qbeWork/" + name, half + "/" + name));
    restore();
    QDir().mkpath(legacy() + "/qbeWork");
    for (const QString& name : workspace.mid(0, 2))
        ASSERT_TRUE(QFile::copy(half + "/" + name, legacy() + "/qbeWork/" + name));

    const PackRun run = convert();
    EXPECT_TRUE(run.messages().contains("The ZVX7000 database is damaged; it is made anew"))
        << run.messages().join(" | ").toStdString();
    expectEveryTrackConverted(run);
}

TEST_F(ZvxConvertKillTest, ALinkOutOfTheDriveOnTheWayToAMoveIsRefused)
{
    keep();
    const QString outside = folder.file("outside");
    struct Case {
        const char* folder; // below KESTROMDJ2, made a link to `outside`
        int refused;
    };
    for (const Case& c :
        { Case { "ZDJ_MUSIC", kTracks }, Case { "ZDJ_MUSIC/A", kTracks }, Case { "ZDJ_MUSIC/A/Artist 3", 1 },
            Case { "ZDJ_MUSIC/A/Artist 3/Alb", 1 }, Case { "ZDJ_MUSIC/A/Artist 3/Alb/.ZDJMEMO", 1 } }) {
        SCOPED_TRACE(c.folder);
        restore();
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString link = legacy() + "/" + c.folder;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(outside, link));
        // Not even for a while: a track moved out and put back is seen.
        FolderEvents outsideEvents({ outside });
        ASSERT_TRUE(outsideEvents.valid());

        const PackRun run = convert();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.status(), "Failed");
        EXPECT_EQ(run.outcome.value("refused").toInt(), c.refused);
        EXPECT_TRUE(run.errorMessage().contains("leaves the drive")) << run.errorMessage().toStdString();
        EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
        EXPECT_EQ(outsideEvents.count(0), 0);
        // A refused track stays where the library has it.
        EXPECT_EQ(sql(usb(), "SELECT path FROM Track WHERE filename = 't3.mp3'"), "Music/Artist 3/Alb/t3.mp3");
        EXPECT_TRUE(QFileInfo::exists(music(usb()) + "/Artist 3/Alb/t3.mp3"));
        for (const QString& path : trackPaths())
            EXPECT_TRUE(QFileInfo::exists(library(usb()) + "/" + path)) << path.toStdString();
    }
    // The database's own folder behind a link out: nothing is written.
    restore();
    QDir(legacy()).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, legacy()));
    QDir(outside).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(outside));
    const PackRun run = convert();
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
    EXPECT_EQ(filesBelow(music(usb())).size(), kTracks);
}

TEST_F(ZvxConvertKillTest, KilledAtPointsWithTheHistoryALinkOutNothingOutsideIsWritten)
{
    const QString outside = folder.file("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, legacy() + "/.HISTORY"));
    keep();
    const auto [events, unkilled] = convertKilledAt(0);
    ASSERT_FALSE(unkilled);
    ASSERT_GT(events, 8);
    constexpr int kPoints = 8;
    for (int point = 0; point < kPoints; ++point) {
        const int killAt = 1 + point * (events - 1) / (kPoints - 1);
        SCOPED_TRACE(QString("killed after %1 of %2 events").arg(killAt).arg(events).toStdString());
        restore();
        static_cast<void>(convertKilledAt(killAt));
        EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
        const PackRun run = convert();
        expectEveryTrackConverted(run);
        EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
        EXPECT_FALSE(QFileInfo(legacy() + "/.HISTORY").isSymLink());
    }
}

TEST_F(ZvxConvertKillTest, AListFolderThatIsALinkOutOfTheDriveBecomesARealFolder)
{
    keep();
    const QString outside = folder.file("outside");
    // A list file in the folder outside, as an earlier run through the link would have left it.
    const auto fillOutside = [&](const std::string& list) {
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside + "/Deep"));
        const QString name = list == ".HISTORY" ? "History.dpl" : list == ".RECENT" ? "Recent.dpl" : "Old.dpl";
        QFile file(outside + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("0100000007000000deadbeef"));
        file.close();
        QFile crate(outside + "/Deep/crate.dcl");
        ASSERT_TRUE(crate.open(QIODevice::WriteOnly));
        crate.close();
    };
    for (const bool update : { false, true }) {
        for (const std::string& list : Legacy::DriveTargets::listFolders()) {
            SCOPED_TRACE((update ? "update, " : "first conversion, ") + list);
            restore();
            if (update) {
                ASSERT_EQ(convert().status(), "Success");
                // The hardware played a track: the history and recent lists are not empty.
                QbeDriver driver;
                Legacy::Database drive(Util::StringToWString((legacy() + "/").toStdString()), &driver,
                    Util::StringToWString(usb().toStdString()));
                ASSERT_TRUE(drive.isDatabaseOpen());
                const unsigned played = drive.getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/A/Artist 0/Alb/t0.mp3");
                ASSERT_NE(played, 0u);
                drive.getHistory().tracks() = { played };
                drive.getRecent().tracks() = { played };
                ASSERT_TRUE(drive.SaveDatabase());
                drive.closeDatabase();
            }
            fillOutside(list);
            const QMap<QString, QByteArray> before = hashes(outside);
            const QString place = legacy() + "/" + QString::fromStdString(list);
            QDir(place).removeRecursively();
            ASSERT_TRUE(QFile::link(outside, place));

            const PackRun run = convert();
            EXPECT_EQ(run.status(), "Success") << run.errorMessage().toStdString();
            EXPECT_EQ(hashes(outside), before) << "nothing outside the drive is written";
            const QFileInfo info(place);
            EXPECT_FALSE(info.isSymLink());
            if (info.exists()) {
                EXPECT_TRUE(info.isDir());
            }
            bool ok = false;
            inspect(ok);
            EXPECT_TRUE(ok) << lastErrors.toStdString();
        }
    }
}

} // namespace
} // namespace packingtest
