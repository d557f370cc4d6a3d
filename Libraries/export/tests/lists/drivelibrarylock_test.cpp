// A drive's library is opened (made on a fresh drive, its played indicator
// written on every open) only under the drive's writer lock: a pack, an
// attach and a tool opening the drives below its device roots write nothing
// to the library while another writer holds the lock, go on once it is let
// go, and fail saying the drive is busy when it stays held (an import of
// the drive's file into a crate or a playlist of the drive, of the drive's
// playlist into the computer's library, and every other tool command
// writing the drive's library); a writer taking the lock
// after a tool command opened the drive and before it writes is waited for;
// writers meeting on a fresh drive make one library with every track once;
// a run killed while it makes the library is completed by the next.
#include "packingfixture.h"

#include "librarian/librarywriterlock.h"

#include "testsupport/waituntil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include <signal.h>

namespace packingtest
{
namespace
{

class DriveLibraryLock : public PackingTest
{
protected:
    enum Kind {
        Pack,
        Attach,
        Open,
        ImportCrate,
        ImportPlaylist,
        ImportList,
        MakeList,
        MoveList,
        RemoveList,
        Renumber,
        History,
        Sync,
        RemoveTrack,
        ResetPlayed,
        Switch
    };
    struct Case {
        const char* name;
        Kind kind;
        bool libraryBefore; // the drive has its library already
    };

    // Each drive below device roots of its own: a tool opens only it.
    QString drive(int index) const { return folder.file(QString("Roots%1/USB").arg(index)); }

    // The song copied onto the drive (an import takes the drive's own file).
    static QString onDrive(const QString& target, const QString& song)
    {
        const QString copy = target + "/Music/" + QFileInfo(song).fileName();
        EXPECT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
        EXPECT_TRUE(QFileInfo::exists(copy) || QFile::copy(song, copy));
        return copy;
    }

    QStringList command(Kind kind, const QString& target, const QString& song) const
    {
        const char* program = kind == Pack ? ULVO_EXPORTTOOL_PATH : ULVO_LIBJOBS_TOOL_PATH;
        QStringList arguments { testsupport::besideProgram(program), "--create", "--library", folder.file("Library"),
            "--device-roots", QFileInfo(target).path() };
        switch (kind) {
        case Pack:
            return arguments << "pack"
                             << "--drive" << target << "--json"
                             << "--files" << song;
        case Attach:
            // The job the window runs on a drive it finds.
            return arguments << "migrate"
                             << "--embedded" << target;
        case Open:
            return arguments << "list"
                             << "--drive" << target;
        case ImportCrate:
            return arguments << "import"
                             << "--crate"
                             << "Sets/Held" << onDrive(target, song);
        case ImportPlaylist:
            return arguments << "import"
                             << "--playlist"
                             << "Held"
                             << "--device" << target << onDrive(target, song);
        case ImportList:
            return arguments << "import"
                             << "--list"
                             << "Held"
                             << "--from" << target << "--as"
                             << "playlist";
        case MakeList:
            return arguments << "mklist"
                             << "--drive" << target << "Made";
        case MoveList:
            return arguments << "mvlist"
                             << "--drive" << target << "--ordering"
                             << "5"
                             << "Held";
        case RemoveList:
            return arguments << "rmlist"
                             << "--drive" << target << "Held";
        case Renumber:
            return arguments << "renumber"
                             << "--drive" << target << "Held";
        case History:
            return arguments << "history"
                             << "--embedded" << target;
        case Sync:
            return arguments << "sync" << target;
        case RemoveTrack:
            return arguments << "remove" << onDrive(target, song);
        case ResetPlayed:
            return arguments << "reset-played";
        case Switch:
            return arguments << "switch" << target << "/";
        }
        return {};
    }

    // The drive's library made before the case, with the playlist a case
    // appends to or changes (the drive's song in it for a removal).
    void makeLibrary(Kind kind, const QString& target, const QString& song) const
    {
        std::vector<QStringList> commands { command(Attach, target, song) };
        if (kind == ImportPlaylist || kind == ImportList || kind == MoveList || kind == RemoveList || kind == Renumber
            || kind == RemoveTrack)
            commands.push_back(
                QStringList { testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH), "--library", folder.file("Library"),
                    "--device-roots", QFileInfo(target).path(), "mklist", "--drive", target, "Held" });
        if (kind == ImportList || kind == Renumber || kind == RemoveTrack)
            commands.push_back(command(ImportPlaylist, target, song));
        for (const QStringList& each : commands) {
            QProcess first;
            start(first, each);
            ASSERT_TRUE(first.waitForFinished(120000));
            ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        }
    }

    // Name and bytes of every file of the drive's library but the lock file.
    static QStringList libraryFiles(const QString& drive)
    {
        QStringList files;
        const QString root = drive + "/Korvel Library";
        for (const QString& name : filesBelow(root)) {
            if (name == librarian::LibraryWriterLock::kFileName)
                continue;
            QFile file(root + "/" + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            files << name + " " + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        }
        return files;
    }

    std::unique_ptr<librarian::LibraryWriterLock> holdLock(const QString& drive) const
    {
        const QString library = drive + "/Korvel Library";
        EXPECT_TRUE(QDir().mkpath(library));
        std::string why;
        auto lock = librarian::LibraryWriterLock::take(library.toStdString(), why, std::chrono::milliseconds(0));
        EXPECT_TRUE(lock) << why;
        return lock;
    }

    QString lockFile(const QString& drive) const
    {
        return QFileInfo(drive + "/Korvel Library/" + librarian::LibraryWriterLock::kFileName).canonicalFilePath();
    }

    QString stored(const QString& drive, const QString& query) const
    {
        return testsupport::sqliteWaiting(library(drive) + "/m.db", query);
    }

    static constexpr Case kCases[] = {
        { "a pack onto a fresh drive", Pack, false },
        { "a pack onto a drive with its library", Pack, true },
        { "an attach of a fresh drive", Attach, false },
        { "an attach of a drive with its library", Attach, true },
        { "a tool opening the drives below its roots", Open, true },
        { "an import into a crate of a drive with its library", ImportCrate, true },
        { "an import into a playlist of a drive with its library", ImportPlaylist, true },
        { "an import of a playlist of a drive into the computer", ImportList, true },
        { "a list made on the drive", MakeList, true },
        { "a list of the drive moved", MoveList, true },
        { "a list of the drive removed", RemoveList, true },
        { "a playlist of the drive renumbered", Renumber, true },
        { "the drive's history prepared", History, true },
        { "the drive's edited copies synced", Sync, true },
        { "the drive's track removed", RemoveTrack, true },
        { "every played state reset", ResetPlayed, true },
        { "a switch away from the drive", Switch, true },
    };
};

TEST_F(DriveLibraryLock, NothingIsWrittenToTheLibraryWhileAnotherWriterHoldsItsLock)
{
    const QString song = makeSong("src/song.mp3", "Band", "Held");
    int index = 0;
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        const QString target = drive(++index);
        ASSERT_TRUE(QDir().mkpath(target));
        if (test.libraryBefore)
            makeLibrary(test.kind, target, song);
        const QStringList before = libraryFiles(target);
        auto held = holdLock(target);
        ASSERT_TRUE(held);
        const QString lock = lockFile(target);
        QProcess tool;
        start(tool, command(test.kind, target, song));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return ended(tool) || holdsOpen(tool.processId(), lock); }, std::chrono::seconds(120)));
        EXPECT_EQ(libraryFiles(target), before);
        held.reset();
        ASSERT_TRUE(finished(tool, 120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(library(target) + "/m.db"));
        if (test.kind == Pack || test.kind == ImportCrate || test.kind == ImportPlaylist) {
            EXPECT_EQ(stored(target, "SELECT count(*) FROM Track WHERE filename = 'song.mp3'"), "1");
        }
        if (test.kind == ImportCrate || test.kind == ImportPlaylist) {
            EXPECT_EQ(stored(target,
                          "SELECT List.title FROM ListTrackList JOIN List ON List.id = ListTrackList.listId "
                          "JOIN Track ON Track.id = ListTrackList.trackId WHERE Track.filename = 'song.mp3'"),
                "Held");
        }
        if (test.kind == ImportList) {
            // The copy in the computer's library.
            EXPECT_EQ(testsupport::sqliteWaiting(folder.file("Library/m.db"),
                          "SELECT count(*) FROM ListTrackList JOIN List ON List.id = ListTrackList.listId "
                          "JOIN Track ON Track.id = ListTrackList.trackId "
                          "WHERE List.type = 1 AND List.path = 'Held;' AND Track.filename = 'song.mp3'"),
                "1");
        }
        EXPECT_FALSE(QFileInfo::exists(lock));
    }
}

TEST_F(DriveLibraryLock, ALockHeldPastTheWaitFailsSayingTheDriveIsBusyAndWritesNothing)
{
    const QString song = makeSong("src/song.mp3", "Band", "Busy");
    // Every case at once: each waits out the same bounded wait.
    struct Run {
        const Case* test;
        QString target;
        QStringList before;
        std::unique_ptr<librarian::LibraryWriterLock> held;
        std::unique_ptr<QProcess> tool = std::make_unique<QProcess>();
    };
    std::vector<Run> runs;
    int index = 0;
    for (const Case& test : kCases) {
        Run run { &test, drive(++index), {}, {} };
        EXPECT_TRUE(QDir().mkpath(run.target));
        if (test.libraryBefore)
            makeLibrary(test.kind, run.target, song);
        run.before = libraryFiles(run.target);
        run.held = holdLock(run.target);
        ASSERT_TRUE(run.held);
        runs.push_back(std::move(run));
    }
    for (Run& run : runs)
        start(*run.tool, command(run.test->kind, run.target, song));
    for (Run& run : runs) {
        SCOPED_TRACE(run.test->name);
        ASSERT_TRUE(run.tool->waitForFinished(120000));
        const QString errors = QString::fromUtf8(run.tool->readAllStandardError());
        const QString output = QString::fromUtf8(run.tool->readAllStandardOutput());
        EXPECT_NE(run.tool->exitCode(), 0) << errors.toStdString();
        const QString busy = "the library on " + run.target + " is busy: the library in " + library(run.target)
            + " is in use by another writer";
        EXPECT_TRUE((errors + output).contains(busy)) << errors.toStdString() << output.toStdString();
        EXPECT_FALSE(output.contains("\"status\":\"Success\"") || errors.contains("status: Success"))
            << output.toStdString();
        EXPECT_EQ(libraryFiles(run.target), run.before);
    }
}

TEST_F(DriveLibraryLock, AWriterTakingTheLockBetweenACommandsOpenAndItsWritesIsWaitedFor)
{
    // The command is held where its opening of the drive let the lock go
    // (the first removal of the lock file): strace stops it there.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace (scripts/setup installs it) holds the command between its open and its writes";
    // A machine that lets no process trace another (a container's policy)
    // cannot hold the command so.
    QProcess probe;
    probe.start(strace, { "-o", "/dev/null", "true" });
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace here: " << probe.readAllStandardError().toStdString();
    const QString song = makeSong("src/song.mp3", "Band", "Gap");
    int index = 0;
    for (const Case& test : kCases) {
        // The tool commands that open the drive as they start, then write it.
        if (test.kind == Pack || test.kind == Attach || test.kind == Open)
            continue;
        SCOPED_TRACE(test.name);
        const QString target = drive(++index);
        ASSERT_TRUE(QDir().mkpath(target));
        makeLibrary(test.kind, target, song);
        const QString lockPath = library(target) + "/" + librarian::LibraryWriterLock::kFileName;
        const QString trace = folder.file(QString("gap%1.strace").arg(index));
        QProcess tool;
        // The leak checker of an address-sanitizer build cannot run in a
        // traced process (it stops the program at its end).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + " detect_leaks=0");
        tool.setProcessEnvironment(environment);
        start(tool,
            QStringList { strace, "-f", "-o", trace, "-P", lockPath, "-e", "trace=unlink", "-e",
                "inject=unlink:signal=SIGSTOP:when=1" }
                + command(test.kind, target, song));
        const auto stopped = [&] {
            QFile file(trace);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("--- stopped by SIGSTOP ---");
        };
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended(tool) || stopped(); }, std::chrono::seconds(120)));
        ASSERT_FALSE(ended(tool)) << tool.readAllStandardError().toStdString();
        QFile children(QString("/proc/%1/task/%1/children").arg(tool.processId()));
        ASSERT_TRUE(children.open(QIODevice::ReadOnly));
        const pid_t commandPid = static_cast<pid_t>(children.readAll().trimmed().toLongLong());
        ASSERT_GT(commandPid, 0);

        // Opened (its indicator written), not yet written by the command.
        auto held = holdLock(target);
        ASSERT_TRUE(held);
        const QStringList before = libraryFiles(target);
        const QString lock = lockFile(target);
        ASSERT_EQ(::kill(commandPid, SIGCONT), 0);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return ended(tool) || holdsOpen(commandPid, lock); }, std::chrono::seconds(120)));
        EXPECT_EQ(libraryFiles(target), before);
        held.reset();
        ASSERT_TRUE(finished(tool, 120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
}

TEST_F(DriveLibraryLock, WritersMeetingOnAFreshDriveMakeOneLibraryWithEveryTrackOnce)
{
    constexpr int kRounds = 4;
    constexpr int kPacks = 4;
    QStringList songs;
    for (int i = 0; i < kPacks; ++i)
        songs << makeSong(QString("src/%1.mp3").arg(i), "Band", QString("Meet%1").arg(i), 1.0, 300 + 40 * i);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString target = drive(round);
        ASSERT_TRUE(QDir().mkpath(target));
        // Packs of one song each, and the window's attach, all at once.
        std::vector<std::unique_ptr<QProcess>> tools;
        for (int i = 0; i <= kPacks; ++i) {
            tools.push_back(std::make_unique<QProcess>());
            start(*tools.back(), command(i < kPacks ? Pack : Attach, target, i < kPacks ? songs[i] : QString()));
        }
        for (const auto& tool : tools) {
            ASSERT_TRUE(tool->waitForFinished(120000));
            EXPECT_EQ(tool->exitCode(), 0) << tool->readAllStandardError().toStdString();
        }
        EXPECT_EQ(stored(target, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(stored(target, "SELECT count(*) FROM Information"), "1");
        EXPECT_EQ(
            stored(target, "SELECT count(*) || ' ' || count(DISTINCT path) FROM Track"), QString("%1 %1").arg(kPacks));
    }
}

TEST_F(DriveLibraryLock, ARunKilledWhileItMakesTheLibraryIsCompletedByTheNext)
{
    const QString song = makeSong("src/song.mp3", "Band", "Killed");
    const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kRounds = 8;
    int killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString target = drive(round);
        ASSERT_TRUE(QDir().mkpath(target));
        // Killed once the making has its lock, a random moment into it.
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random));
        QProcess tool;
        start(tool, command(round % 2 ? Attach : Pack, target, song));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return ended(tool)
                    || QFileInfo::exists(library(target) + "/" + librarian::LibraryWriterLock::kFileName);
            },
            std::chrono::seconds(120)));
        std::this_thread::sleep_for(extra);
        if (!ended(tool)) {
            tool.kill();
            ++killed;
        }
        ASSERT_TRUE(finished(tool, 60000));
        QProcess next;
        start(next, command(Pack, target, song));
        ASSERT_TRUE(next.waitForFinished(120000));
        EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
        EXPECT_EQ(stored(target, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(stored(target, "SELECT count(*) FROM Information"), "1");
        EXPECT_EQ(stored(target, "SELECT count(*) FROM Track WHERE filename = 'song.mp3'"), "1");
    }
    std::printf("killed %d runs\n", killed);
    EXPECT_GT(killed, 0);
}

} // namespace
} // namespace packingtest
