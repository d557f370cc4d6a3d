// libjobs import, into a crate, a playlist or no list, of a drive's files and
// of the computer's, and of a drive's list recreated in the computer's
// library, killed (SIGKILL) at many moments of its run: every library stays
// whole, a crate holds the first of its tracks in their order, a playlist
// its entries as they were or all of them, no track is stored twice, and the
// next run completes it. Runs at once on one library take turns: two imports
// into one list, an import beside an add or a pack of the same drive, and
// another program's write beside an import into the computer's library.
#include "packingfixture.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

namespace packingtest
{
namespace
{

class LibjobsImport : public PackingTest
{
public:
    // The last two import a list of the drive (made first) into the computer.
    enum Into {
        DriveCrate,
        DrivePlaylist,
        DriveNoList,
        ComputerCrate,
        ComputerPlaylist,
        BothCrates,
        ListAsPlaylist,
        ListAsCrate
    };

protected:
    // Each case has a library and a drive of its own.
    QString computer(int n) const { return folder.file(QString("Computer%1").arg(n)); }
    QString roots(int n) const { return folder.file(QString("Roots%1").arg(n)); }
    QString drive(int n) const { return roots(n) + "/USB"; }

    QStringList libjobs(int n, const QStringList& arguments) const
    {
        return QStringList { testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH), "--create", "--library", computer(n),
            "--device-roots", roots(n) }
        + arguments;
    }

    static bool isList(Into into) { return into == ListAsPlaylist || into == ListAsCrate; }
    static bool onDrive(Into into)
    {
        return into == DriveCrate || into == DrivePlaylist || into == DriveNoList || isList(into);
    }
    // Of the list the run writes.
    static bool isCrate(Into into)
    {
        return into == DriveCrate || into == ComputerCrate || into == BothCrates || into == ListAsCrate;
    }
    static bool isPlaylist(Into into)
    {
        return into == DrivePlaylist || into == ComputerPlaylist || into == ListAsPlaylist;
    }

    // `count` files named TAG-NNN.mp3 (the import reads none of them), in
    // order: on the drive, on the computer, or taking turns.
    QStringList makeFiles(int n, Into into, const QString& tag, int count) const
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const bool drivesFile = onDrive(into) || (into == BothCrates && i % 2 == 1);
            const QString where = drivesFile ? drive(n) + "/Music" : folder.file(QString("Songs%1").arg(n));
            files << QString("%1/%2-%3.mp3").arg(where, tag).arg(i, 3, 10, QLatin1Char('0'));
            EXPECT_TRUE(QDir().mkpath(where));
            QFile file(files.back());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return files;
    }

    // The library files a case writes.
    QStringList libraryFiles(int n, Into into) const
    {
        const QString own = computer(n) + "/m.db";
        const QString drives = library(drive(n)) + "/m.db";
        if (into == BothCrates || isList(into))
            return { own, drives };
        return { onDrive(into) ? drives : own };
    }

    bool isDrives(int n, const QString& file) const { return file.startsWith(drive(n) + "/"); }

    // The names of `files` whose tracks go into the library file (a
    // playlist's copy in the computer's takes records of the drive's; a
    // crate's entries stay in their tracks' own library).
    QStringList namesIn(int n, Into into, const QString& file, const QStringList& files) const
    {
        QStringList names;
        for (const QString& path : files)
            if (into == ListAsPlaylist || path.startsWith(drive(n) + "/") == isDrives(n, file))
                names << QFileInfo(path).fileName();
        return names;
    }
    // Those the run's list holds there once whole.
    QStringList listedIn(int n, Into into, const QString& file, const QStringList& files) const
    {
        return into == ListAsPlaylist && isDrives(n, file) ? QStringList() : namesIn(n, into, file, files);
    }

    // The list a run imports into (made first where it is a playlist) and its options.
    QStringList listOptions(int n, Into into, const QString& tag) const
    {
        switch (into) {
        case DriveCrate:
        case ComputerCrate:
        case BothCrates:
            return { "--crate", "Kills/" + tag };
        case DrivePlaylist:
            run(n, { "mklist", "--drive", drive(n), tag });
            return { "--playlist", tag, "--device", drive(n) };
        case ComputerPlaylist:
            run(n, { "mklist", tag });
            return { "--playlist", tag };
        case DriveNoList:
        case ListAsPlaylist:
        case ListAsCrate:
            break;
        }
        return {};
    }

    // The arguments of the run: the list's options and the files, or for a
    // list of the drive (made and filled first) the list's import.
    QStringList importArguments(int n, Into into, const QString& tag, const QStringList& files) const
    {
        if (!isList(into))
            return QStringList { "import" } + listOptions(n, into, tag) + files;
        const Into source = into == ListAsCrate ? DriveCrate : DrivePlaylist;
        run(n, QStringList { "import" } + listOptions(n, source, tag) + files);
        return { "import", "--list", into == ListAsCrate ? "Kills/" + tag : tag, "--type",
            into == ListAsCrate ? "crate" : "playlist", "--from", drive(n), "--as",
            into == ListAsCrate ? "crate" : "playlist", "--into", "Imports" };
    }

    // The list the run writes (for a list of the drive, its copy), and the
    // list of the drive an import of a list reads.
    static QString listPath(Into into, const QString& tag)
    {
        if (isList(into))
            return "Imports;" + tag + ";";
        return isCrate(into) ? "Kills;" + tag + ";" : tag + ";";
    }
    static QString sourcePath(Into into, const QString& tag)
    {
        return into == ListAsCrate ? "Kills;" + tag + ";" : tag + ";";
    }

    // "COUNT DISTINCT" of the tracks of the tag's files in the library file.
    static QString tracks(const QString& file, const QString& tag)
    {
        return testsupport::sqliteWaiting(file,
            QString("SELECT count(*) || ' ' || count(DISTINCT path) FROM Track WHERE filename LIKE '%1-%'").arg(tag));
    }
    // The file names of the entries of the list (of the run's type) at the
    // path, in entry order.
    static QStringList entries(const QString& file, Into into, const QString& path)
    {
        const QString names = testsupport::sqliteWaiting(file,
            QString("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList e "
                    "JOIN List l ON l.id = e.listId AND l.type = e.listType JOIN Track t ON t.id = e.trackId "
                    "WHERE l.type = %1 AND l.path = '%2' ORDER BY e.trackNumber)")
                .arg(isCrate(into) ? 4 : 1)
                .arg(path));
        return names.isEmpty() ? QStringList() : names.split(',');
    }

    // A whole run; its exit status, its errors after a failure.
    int run(int n, const QStringList& arguments) const
    {
        QProcess tool;
        start(tool, libjobs(n, arguments));
        EXPECT_TRUE(tool.waitForFinished(120000));
        const QString errors = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << errors.toStdString();
        return tool.exitCode();
    }

    // Whether the process has one of the writer lock files of the case's
    // libraries open.
    bool holdsALock(const QProcess& tool, int n) const
    {
        const QString lock = librarian::LibraryWriterLock::kFileName;
        return holdsOpen(tool.processId(), computer(n) + "/" + lock)
            || holdsOpen(tool.processId(), library(drive(n)) + "/" + lock);
    }
};

struct KillCase {
    const char* id; // the test's name
    const char* name;
    LibjobsImport::Into into;
};

void PrintTo(const KillCase& test, std::ostream* out)
{
    *out << test.id;
}

class LibjobsImportKill : public LibjobsImport, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(LibjobsImportKill, AtManyMomentsEveryLibraryIsWholeAndTheNextRunCompletesIt)
{
    // Batches of 50: a kill past the first lands before the last.
    constexpr int kFiles = 160;
    // Where a run is killed: once it holds a lock (while it records the
    // files), a little later, or once it told of so many tracks (the
    // first, past the first and the second batch, near the end, the last:
    // while the list is written).
    struct Moment {
        int messages;
        std::chrono::milliseconds after;
    };
    const Moment moments[] = { { 0, std::chrono::milliseconds(0) }, { 0, std::chrono::milliseconds(100) }, { 1, {} },
        { 60, {} }, { 110, {} }, { kFiles - 2, {} }, { kFiles, {} } };
    const KillCase& test = GetParam();
    const int n = 1;
    ASSERT_TRUE(QDir().mkpath(drive(n)));
    ASSERT_TRUE(QDir().mkpath(computer(n)));
    // Both libraries made first (a kill while one is made is another test's).
    ASSERT_EQ(run(n, { "migrate", "--embedded", drive(n) }), 0);
    int killed = 0;
    bool killedOnceLocked = false;
    int round = 0;
    for (const Moment& moment : moments) {
        const QString tag = QString("k%1").arg(round++);
        SCOPED_TRACE("killed at message " + std::to_string(moment.messages) + " or "
            + std::to_string(moment.after.count()) + " ms after a lock");
        const QStringList files = makeFiles(n, test.into, tag, kFiles);
        const QStringList command = libjobs(n, importArguments(n, test.into, tag, files));
        QProcess tool;
        start(tool, command);
        if (moment.messages == 0) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return ended(tool) || holdsALock(tool, n); }, std::chrono::seconds(120)));
            std::this_thread::sleep_for(moment.after);
        } else {
            QByteArray errors;
            while (!ended(tool) && errors.count("message: ") < moment.messages) {
                tool.waitForReadyRead(100);
                errors += tool.readAllStandardError();
            }
        }
        if (!ended(tool)) {
            tool.kill();
            ++killed;
            killedOnceLocked = killedOnceLocked || (moment.messages == 0 && moment.after.count() == 0);
        }
        ASSERT_TRUE(finished(tool, 60000));

        // Read as the next run opens them: a killed run's journal is rolled back first.
        bool complete = true;
        for (const QString& file : libraryFiles(n, test.into)) {
            SCOPED_TRACE(file.toStdString());
            const QStringList stored = namesIn(n, test.into, file, files);
            const QStringList names = listedIn(n, test.into, file, files);
            EXPECT_EQ(testsupport::sqliteWaiting(file, "PRAGMA integrity_check"), "ok");
            const QStringList counts = tracks(file, tag).split(' ');
            ASSERT_EQ(counts.size(), 2);
            EXPECT_EQ(counts[0], counts[1]) << "a track stored twice";
            EXPECT_LE(counts[0].toInt(), stored.size());
            if (isList(test.into) && isDrives(n, file)) {
                // The source, only read.
                EXPECT_EQ(counts[0].toInt(), stored.size());
                EXPECT_EQ(entries(file, test.into, sourcePath(test.into, tag)), stored);
            }
            const QStringList listed = entries(file, test.into, listPath(test.into, tag));
            if (isCrate(test.into)) {
                EXPECT_EQ(listed, names.mid(0, listed.size())) << "the first of the crate's tracks, in order";
            }
            if (isPlaylist(test.into)) {
                EXPECT_TRUE(listed.isEmpty() || listed == names) << listed.join(',').toStdString();
            }
            if (test.into == ListAsPlaylist) {
                // The copy is made whole or not at all.
                const QString made = testsupport::sqliteWaiting(file,
                    QString("SELECT count(*) FROM List WHERE type = 1 AND path = '%1'").arg(listPath(test.into, tag)));
                EXPECT_EQ(made, listed.isEmpty() ? "0" : "1") << "an empty copy kept";
            }
            complete = complete && (isPlaylist(test.into) ? listed == names : false);
        }
        // A playlist written whole is done: a next run would add its tracks
        // again. A list's import is run again anyway: its copy takes each
        // track once however often it is made.
        if (!complete || isList(test.into)) {
            QProcess next;
            start(next, command);
            ASSERT_TRUE(next.waitForFinished(120000));
            EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
        }
        for (const QString& file : libraryFiles(n, test.into)) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(tracks(file, tag), QString("%1 %1").arg(namesIn(n, test.into, file, files).size()));
            if (test.into != DriveNoList) {
                EXPECT_EQ(entries(file, test.into, listPath(test.into, tag)), listedIn(n, test.into, file, files));
            }
        }
    }
    std::printf("%s: %d of %d runs killed\n", test.name, killed, round);
    // The kill once a lock is held lands in the middle of the run (the run
    // holds it to its end). How many of the later moments come before the
    // run's end is the machine's: a loaded one lets a short run (a crate's
    // copy is two short writes) outrun the messages it is killed at; every
    // round is checked either way.
    EXPECT_TRUE(killedOnceLocked) << "the kill once a lock was held came after the run";
}

const KillCase kKillCases[] = {
    { "DriveCrate", "the drive's files into a crate", LibjobsImport::DriveCrate },
    { "DrivePlaylist", "the drive's files into a playlist of the drive", LibjobsImport::DrivePlaylist },
    { "DriveNoList", "the drive's files into no list", LibjobsImport::DriveNoList },
    { "ComputerCrate", "the computer's files into a crate", LibjobsImport::ComputerCrate },
    { "ComputerPlaylist", "the computer's files into a playlist of the computer", LibjobsImport::ComputerPlaylist },
    { "BothCrates", "the computer's and the drive's files into a crate of each", LibjobsImport::BothCrates },
    { "ListAsPlaylist", "a playlist of the drive as a playlist of the computer", LibjobsImport::ListAsPlaylist },
    { "ListAsCrate", "a crate of the drive as a crate of the computer", LibjobsImport::ListAsCrate },
};
INSTANTIATE_TEST_SUITE_P(Imports, LibjobsImportKill, ::testing::ValuesIn(kKillCases),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.id); });

TEST_F(LibjobsImport, RunsAtOnceOnOneLibraryTakeTurns)
{
    enum Beside { SecondImport, SameImport, Add, Pack };
    struct Case {
        const char* name;
        Into into;
        Beside beside;
    };
    const Case cases[] = {
        { "two imports of other files into one playlist of the drive", DrivePlaylist, SecondImport },
        { "two imports of the same files into one crate of the drive", DriveCrate, SameImport },
        { "two imports of the same files into one crate of the computer", ComputerCrate, SameImport },
        { "an import into a playlist of the drive beside an add of its files", DrivePlaylist, Add },
        { "an import into a crate of the drive beside a pack onto the drive", DriveCrate, Pack },
        { "two imports of one playlist of the drive into the computer", ListAsPlaylist, SameImport },
        { "two imports of one crate of the drive into the computer", ListAsCrate, SameImport },
        { "an import of a crate of the drive beside a pack onto the drive", ListAsCrate, Pack },
    };
    const QString song = makeSong("src/song.mp3", "Band", "Turns");
    constexpr int kRounds = 2;
    constexpr int kFiles = 60;
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ++n;
        ASSERT_TRUE(QDir().mkpath(drive(n)));
        ASSERT_TRUE(QDir().mkpath(computer(n)));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const QString tag = QString("m%1").arg(round);
            QStringList files = makeFiles(n, test.into, tag, kFiles);
            if (test.beside == Add)
                for (const QString& file : files) {
                    // Songs the add reads.
                    ASSERT_TRUE(QFile::remove(file));
                    ASSERT_TRUE(QFile::copy(song, file));
                }
            const QStringList first = test.beside == SecondImport ? files.mid(0, kFiles / 2) : files;
            const QStringList second = test.beside == SecondImport ? files.mid(kFiles / 2) : files;
            const QStringList arguments = importArguments(n, test.into, tag, first);
            // The second import into the same list: the first's options.
            QStringList besides = libjobs(n,
                test.beside == SecondImport ? arguments.mid(0, arguments.size() - first.size()) + second : arguments);
            if (test.beside == Add)
                besides = libjobs(n, { "add", drive(n) + "/Music" });
            if (test.beside == Pack)
                besides = QStringList { testsupport::besideProgram(ULVO_EXPORTTOOL_PATH), "--create", "--library",
                    computer(n), "--device-roots", roots(n), "pack", "--drive", drive(n), "--json", "--files", song };
            QProcess import;
            QProcess other;
            start(import, libjobs(n, arguments));
            start(other, besides);
            for (QProcess* tool : { &import, &other }) {
                ASSERT_TRUE(tool->waitForFinished(120000));
                EXPECT_EQ(tool->exitCode(), 0) << tool->readAllStandardError().toStdString();
            }
            for (const QString& file : libraryFiles(n, test.into)) {
                SCOPED_TRACE(file.toStdString());
                const QStringList names = listedIn(n, test.into, file, files);
                EXPECT_EQ(testsupport::sqliteWaiting(file, "PRAGMA integrity_check"), "ok");
                EXPECT_EQ(tracks(file, tag), QString("%1 %1").arg(namesIn(n, test.into, file, files).size()));
                const QStringList listed = entries(file, test.into, listPath(test.into, tag));
                if (test.beside == SecondImport) {
                    // Each run's entries together, in their order.
                    const QStringList other = names.mid(kFiles / 2) + names.mid(0, kFiles / 2);
                    EXPECT_TRUE(listed == names || listed == other) << listed.join(',').toStdString();
                } else {
                    EXPECT_EQ(listed, names);
                }
            }
            if (test.beside == Pack) {
                EXPECT_EQ(testsupport::sqliteWaiting(libraryFiles(n, test.into).back(),
                              "SELECT count(*) FROM Track WHERE filename = 'song.mp3'"),
                    "1");
            }
        }
    }
}

// Another program's write (the window's) into the library an import writes
// in batches, the computer's or an attached drive's: it goes in before or
// after the whole run, never between two of its batches; one refused while
// the run went on past the wait goes in once the run ended.
class LibjobsImportBeside : public LibjobsImport, public ::testing::WithParamInterface<LibjobsImport::Into>
{
protected:
    ~LibjobsImportBeside() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }
};

TEST_P(LibjobsImportBeside, AnotherProgramsWriteGoesBeforeOrAfterAWholeImport)
{
    constexpr int kFiles = 400;
    const int n = 1;
    const Into into = GetParam();
    ASSERT_TRUE(QDir().mkpath(computer(n)));
    ASSERT_TRUE(QDir().mkpath(drive(n)));
    ulvoUtils::path::setAdditionalDeviceRoots({ roots(n) });
    const auto window = std::make_shared<librarian::Librarian>();
    ASSERT_TRUE(window->addDefaultDevice(computer(n).toStdString()));
    // The drive attached in the window first, its library made, as a drive plugged in.
    if (onDrive(into)) {
        ASSERT_TRUE(window->findOrCreateDeviceForPath(drive(n).toStdString(), true));
    }
    const QString songs = onDrive(into) ? drive(n) + "/Music" : folder.file("Songs1");
    const auto addTrack = [&] {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue((songs + "/window.mp3").toStdString());
        track->_filename.setValue("window.mp3");
        std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
            std::make_shared<librarian::PerformanceData>() } };
        return window->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor());
    };
    const QString file = libraryFiles(n, into).front();
    const auto imported
        = [&file] { return testsupport::sqliteWaiting(file, "SELECT count(*) FROM Track WHERE filename LIKE 'w-%'"); };

    const QStringList files = makeFiles(n, into, "w", kFiles);
    QProcess import;
    start(import, libjobs(n, QStringList { "import" } + listOptions(n, into, "w") + files));
    // Written once the run holds the lock and its first batch is in.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return import.state() == QProcess::NotRunning || (holdsALock(import, n) && imported().toInt() > 0); }));
    const librarian::EErrorCode written = addTrack();
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    if (written != librarian::Ok) {
        EXPECT_EQ(addTrack(), librarian::Ok);
    }

    EXPECT_EQ(imported(), QString::number(kFiles));
    const QStringList order = testsupport::sqliteWaiting(file,
        "SELECT ((SELECT id FROM Track WHERE filename = 'window.mp3') < min(id)) || ' ' || "
        "((SELECT id FROM Track WHERE filename = 'window.mp3') > max(id)) FROM Track WHERE filename LIKE 'w-%'")
                                  .trimmed()
                                  .split(' ');
    EXPECT_TRUE(order == QStringList({ "1", "0" }) || order == QStringList({ "0", "1" }))
        << order.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibjobsImportBeside,
    ::testing::Values(LibjobsImport::ComputerCrate, LibjobsImport::DriveCrate),
    [](const ::testing::TestParamInfo<LibjobsImport::Into>& info) {
        return std::string(info.param == LibjobsImport::DriveCrate ? "IntoADrive" : "IntoTheComputer");
    });

} // namespace
} // namespace packingtest
