// A drop onto a drive's list under the drive's rules: killed (SIGKILL) at
// points over a drop of a thousand files, the next run completes the list
// with each file once; drops creating one list (a playlist, a crate) at
// once share it; a link
// out of the drive on the way to a copy leaves the list without the track.
#include "packingfixture.h"

#include "testsupport/waituntil.h"

#include <QDeadlineTimer>

#include <cstdio>

#include <signal.h>

namespace packingtest
{
namespace
{

class DropSafetyTest : public PackingTest
{
protected:
    // `count` files of distinct bytes from one song, in src/NAME/i.mp3.
    QStringList songs(const QString& name, int count)
    {
        const QString first = makeSong("src/" + name + "/0.mp3", "Band", name);
        QFile file(first);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray song = file.readAll();
        QStringList paths { first };
        for (int i = 1; i < count; ++i) {
            const QString path = folder.file(QString("src/%1/%2.mp3").arg(name).arg(i));
            QFile copy(path);
            EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(song + QByteArray(200 + i, static_cast<char>(i)));
            paths << path;
        }
        return paths;
    }

    // A drop onto the playlist (or with `crate` the crate) `list`, made when missing.
    QStringList dropCommand(const QString& list, const QStringList& files, bool crate = false) const
    {
        return QStringList { testsupport::besideProgram(ULVO_EXPORTTOOL_PATH), "--create", "--library",
            folder.file("Library"), "--device-roots", folder.file("Drives"), "drop", "--drive", usb(), "--list", list,
            "--create", "--json" }
        + (crate ? QStringList { "--crate" } : QStringList()) + QStringList { "--files" } + files;
    }

    PackRun drop(const QString& list, const QStringList& files) const
    {
        QStringList command = dropCommand(list, files);
        QProcess tool;
        tool.start(command.takeFirst(), command);
        EXPECT_TRUE(tool.waitForFinished(180000));
        PackRun run;
        run.exitCode = tool.exitCode();
        run.outcome = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        run.errors = QString::fromUtf8(tool.readAllStandardError());
        return run;
    }

    QString entryCount(const QString& list) const
    {
        return sql(usb(),
            QString("SELECT count(*) FROM ListTrackList e JOIN List l ON l.id = e.listId AND l.type = e.listType "
                    "WHERE l.title = '%1'")
                .arg(list));
    }
    QString distinctEntries(const QString& list) const
    {
        return sql(usb(),
            QString("SELECT count(DISTINCT e.trackId) FROM ListTrackList e JOIN List l ON l.id = e.listId AND "
                    "l.type = e.listType WHERE l.title = '%1'")
                .arg(list));
    }
};

TEST_F(DropSafetyTest, ADropKilledAtAnyPointIsCompletedByItsReRunWithoutDoubling)
{
    constexpr int kFiles = 1000;
    const QStringList files = songs("Set", kFiles);
    const QString copies = music(usb()) + "/Band/Set";
    // Kill points spread over the copies (files on the drive), then some
    // moments past the last copy (the records and the list).
    constexpr int kPoints = 20;
    int killed = 0;
    for (int point = 0; point < kPoints; ++point) {
        const int filesBeforeKill = point < 15 ? point * kFiles / 15 : kFiles;
        const int later = point < 15 ? 0 : (point - 14) * 40;
        SCOPED_TRACE(QString("killed after %1 files, %2 ms later").arg(filesBeforeKill).arg(later).toStdString());
        QStringList command = dropCommand("Set", files);
        QProcess tool;
        tool.start(command.takeFirst(), command);
        ASSERT_TRUE(tool.waitForStarted());
        testsupport::waitUntil(
            [&] {
                return tool.state() == QProcess::NotRunning
                    || QDir(copies).entryList(QDir::Files).size() >= filesBeforeKill;
            },
            std::chrono::seconds(120));
        if (later > 0)
            tool.waitForFinished(later);
        if (tool.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
            ++killed;
        }
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QString before = QFileInfo::exists(library(usb()) + "/m.db") ? entryCount("Set") : QString("0");
        // Nothing or the whole drop.
        EXPECT_TRUE(before == "0" || before == QString::number(kFiles)) << before.toStdString();
        if (before == QString::number(kFiles))
            break; // the drop ended before the kill: later points find the same
        const PackRun again = drop("Set", files);
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_EQ(entryCount("Set"), QString::number(kFiles));
        EXPECT_EQ(distinctEntries("Set"), QString::number(kFiles));
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), QString::number(kFiles));
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM List WHERE title = 'Set'"), "1");
        // The next point starts from an empty list again.
        sql(usb(), "DELETE FROM ListTrackList");
    }
    std::printf("killed %d runs\n", killed);
    EXPECT_GT(killed, kPoints / 2);
}

TEST_F(DropSafetyTest, DropsCreatingOneListAtOnceShareIt)
{
    // Several at once onto a fresh drive: each opens the drive's library
    // while another makes it or makes the list; then as many onto a crate
    // the drive does not have yet.
    constexpr int kDrops = 12;
    constexpr int kFilesEach = 2;
    const struct {
        const char* list;
        bool crate;
    } kinds[] = { { "Set", false }, { "Crate Set", true } };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.list);
        QList<QProcess*> runs;
        for (int drop = 0; drop < kDrops; ++drop) {
            QStringList command = dropCommand(
                kind.list, songs(QString("%1 %2").arg(QLatin1String(kind.list)).arg(drop), kFilesEach), kind.crate);
            auto* tool = new QProcess;
            tool->start(command.takeFirst(), command);
            runs << tool;
        }
        for (QProcess* tool : runs) {
            EXPECT_TRUE(tool->waitForFinished(120000));
            EXPECT_EQ(tool->exitCode(), 0) << tool->readAllStandardError().toStdString();
            delete tool;
        }
        const QString all = QString::number(kDrops * kFilesEach);
        EXPECT_EQ(sql(usb(),
                      QString("SELECT count(*) FROM List WHERE title = '%1' AND type = %2")
                          .arg(QLatin1String(kind.list))
                          .arg(kind.crate ? 4 : 1)),
            "1");
        EXPECT_EQ(entryCount(kind.list), all);
        EXPECT_EQ(distinctEntries(kind.list), all);
    }
}

TEST_F(DropSafetyTest, ALinkOutOfTheDriveOnTheWayLeavesTheTrackOutOfTheList)
{
    ASSERT_EQ(drop("Set", { makeSong("src/first.mp3", "First", "One") }).exitCode, 0);
    const QString outside = folder.file("outside");
    QDir().mkpath(outside);
    ASSERT_TRUE(QDir().mkpath(music(usb()) + "/Linked"));
    ASSERT_TRUE(QFile::link(outside, music(usb()) + "/Linked/Away"));
    const PackRun run
        = drop("Set", { makeSong("src/linked.mp3", "Linked", "Away"), makeSong("src/kept.mp3", "Kept", "Here") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_TRUE(run.errorMessage().contains("leaves the drive")) << run.errorMessage().toStdString();
    EXPECT_TRUE(filesBelow(outside).isEmpty());
    EXPECT_EQ(entryCount("Set"), "2");
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track WHERE filename = 'linked.mp3'"), "0");
}

} // namespace
} // namespace packingtest
