// legacy_convert killed at many points of an update: at each, once the
// writer has done so many things in the database's folders (as inotify
// reports them), it is killed; the next plain run finds the database before
// the update or after it, never a torn one, and converges to the database
// an update without a kill makes. ULVO_LEGACY_KILL_POINTS (default 24) and
// ULVO_LEGACY_KILL_ROUNDS (default 1) make the sweep longer.

#include "converttestsupport.h"

#include "testsupport/folderevents.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace
{

using namespace converttest;

using testsupport::FolderEvents;

int setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    const int number = value ? std::atoi(value) : 0;
    return number > 0 ? number : fallback;
}

class ConvertKillTest : public ConvertTest
{
protected:
    // The update started on the drive and killed once the database's
    // folders saw `killAt` events (0: never); the events counted and
    // whether the kill came before the writer ended.
    std::pair<int, bool> update(const QString& lib, int killAt)
    {
        // The copy set aside is watched too, so that kills fall while it is made.
        const QString saved = m_drive + "/KESTROMDJ2/qbeWork.saved";
        FolderEvents events(
            { m_drive + "/KESTROMDJ2", m_drive + "/KESTROMDJ2/qbeWork" }, { saved, saved + "/qbeWork" });
        EXPECT_TRUE(events.valid());
        QProcess writer;
        writer.start(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH), { lib, m_drive });
        EXPECT_TRUE(writer.waitForStarted());
        const auto pid = static_cast<pid_t>(writer.processId());
        QDeadlineTimer deadline(120000);
        int seen = 0;
        bool killed = false;
        while (writer.state() == QProcess::Running && !deadline.hasExpired()) {
            seen = events.count(1);
            if (killAt > 0 && seen >= killAt) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            writer.waitForFinished(0);
        }
        if (writer.state() != QProcess::NotRunning) {
            EXPECT_TRUE(writer.waitForFinished(60000));
        }
        killed = killed && writer.exitStatus() == QProcess::CrashExit;
        return { events.count(50), killed };
    }

    QString write(const QString& name, const QJsonObject& lib) const
    {
        QFile file(m_dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(lib).toJson());
        return file.fileName();
    }
};

TEST_F(ConvertKillTest, AnUpdateKilledAtAnyPointLeavesADatabaseTheNextRunMakesWhole)
{
    // The drive before the update, and the update: tracks dropped, others changed.
    const std::vector<Spec> before = library(300);
    std::vector<Spec> after;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i % 7 != 3)
            after.push_back(before[i]);
    for (std::size_t i = 0; i < after.size(); i += 10) {
        after[i].title += " (edit)";
        after[i].bpm += 1;
    }
    const QString pristine = m_dir + "/pristine";
    m_drive = pristine;
    ASSERT_TRUE(QDir().mkpath(m_drive));
    expectCounts(convert(json(before)), 300, 0, 0);
    const QString updateFile = write("update.json", json(after));

    // The update without a kill: what every killed one must come to.
    m_drive = m_dir + "/drive";
    copyDrive(pristine, m_drive);
    const auto [events, unkilled] = update(updateFile, 0);
    ASSERT_FALSE(unkilled);
    ASSERT_GT(events, 10);
    const std::map<QString, unsigned> reference = ids(inspect());
    ASSERT_EQ(reference.size(), after.size());

    const int points = setting("ULVO_LEGACY_KILL_POINTS", 24);
    const int rounds = setting("ULVO_LEGACY_KILL_ROUNDS", 1);
    int killedRuns = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int point = 0; point < points; ++point) {
            const int killAt = 1 + point * (events - 1) / std::max(1, points - 1);
            SCOPED_TRACE(QStringLiteral("round %1, killed after %2 of %3 events")
                             .arg(round)
                             .arg(killAt)
                             .arg(events)
                             .toStdString());
            copyDrive(pristine, m_drive);
            killedRuns += update(updateFile, killAt).second ? 1 : 0;
            const ToolRun next = run(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH), { updateFile, m_drive });
            EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
            const QJsonObject ix = inspect();
            expectNoStaleEntry(ix);
            EXPECT_EQ(ids(ix), reference);
            EXPECT_FALSE(QFileInfo::exists(m_drive + "/KESTROMDJ2/qbeWork.saved"));
        }
    }
    RecordProperty("killedRuns", killedRuns);
    std::printf("killed %d of %d runs, at up to %d events\n", killedRuns, points * rounds, events);
    EXPECT_GT(killedRuns, points / 2) << "most kills came before the writer ended";
}

} // namespace
