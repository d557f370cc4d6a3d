// "libjobs add" on a folder as a new user's music collection looks on Linux:
// nested albums, a folder copied from a Mac, names that differ only in
// Unicode form, a name that is not UTF-8, a FIFO, an unreadable folder, links
// and hidden files. The library files are read back with SQLite.

#include "audiofiles.h"
#include "refreshfixtures.h"
#include "toolrun.h"

#include "testsupport/bytesnamedfile.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{

using libjobstest::runTool;
using libjobstest::ToolRun;

// The unprivileged user that runs the tool when the tests run as root, where
// an unreadable folder would not be unreadable.
constexpr int kOtherUser = 65534;

class AddTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(libjobstest::makeMp3(folder.file("song.mp3"), { "title=Song" }));
        QFile song(folder.file("song.mp3"));
        ASSERT_TRUE(song.open(QIODevice::ReadOnly));
        m_mp3 = song.readAll();
        for (const char* made : { "Home", "Library", "Drives" })
            QDir(folder.path()).mkpath(made);
    }

    QString music(const QString& name) const { return folder.file("Music/" + name); }
    void write(const QString& name, const QByteArray& bytes) const { folder.write("Music/" + name, bytes); }
    void link(const QString& target, const QString& name) const
    {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), music(name).toUtf8().constData()), 0) << name.toStdString();
    }

    // As root the tool runs as another user, and everything but the locked
    // folder is opened up to it.
    ToolRun add(const QStringList& arguments) const
    {
        if (::geteuid() != 0)
            return runTool(folder, QStringList { "add" } + arguments);
        openUp(folder.path());
        return runTool(folder, QStringList { "add" } + arguments,
            { "/usr/bin/env", "HOME=" + folder.file("Home"), "XDG_CONFIG_HOME=" + folder.file("Home"),
                "XDG_DATA_HOME=" + folder.file("Home"), "XDG_CACHE_HOME=" + folder.file("Home"),
                "XDG_RUNTIME_DIR=" + folder.file("Home"), "setpriv", "--reuid=" + QString::number(kOtherUser),
                "--regid=" + QString::number(kOtherUser), "--clear-groups" });
    }
    void openUp(const QString& root) const
    {
        ::chmod(QFile::encodeName(root).constData(), 0777);
        QDirIterator it(
            root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileInfo().isSymLink() && !path.endsWith("/Locked"))
                ::chmod(QFile::encodeName(path).constData(), it.fileInfo().isDir() ? 0777 : 0666);
        }
    }
    std::string stored(const std::string& sql) const
    {
        return refreshfixtures::queryAll(libraryFile().toStdString(), sql);
    }
    QString libraryFile() const { return folder.file("Library/m.db"); }
    // Read as the next run opens it: a killed run's journal is rolled back first.
    std::string next(const char* sql) const
    {
        return testsupport::sqliteWaiting(libraryFile(), QString::fromLatin1(sql)).toStdString();
    }
    // The tracks the next run finds: the rows of the library's file once its
    // tables are there, whatever a killed run left beside it (a journal, the
    // marker of an opening that did not end). No file stored twice, every
    // record one of the files.
    int tracksTheNextRunFinds() const
    {
        if (!QFileInfo::exists(libraryFile()))
            return 0;
        const std::string tables = next("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'Track'");
        EXPECT_TRUE(tables == "0" || tables == "1") << tables;
        if (tables != "1")
            return 0;
        EXPECT_EQ(next("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(next("PRAGMA foreign_key_check"), "");
        EXPECT_EQ(next("SELECT COUNT(*) - COUNT(DISTINCT path) FROM Track"), "0");
        EXPECT_EQ(next("SELECT COUNT(*) FROM Track WHERE filename NOT LIKE '%.mp3'"), "0");
        const std::string count = next("SELECT COUNT(*) FROM Track");
        EXPECT_FALSE(count.empty());
        return count.empty() ? 0 : std::stoi(count);
    }

    QString performanceFile() const { return folder.file("Library/p.db"); }
    // The tracks of the library's file without their row in its performance-data file.
    std::string tracksWithoutRecords() const
    {
        return testsupport::sqliteWaiting(libraryFile(),
            "ATTACH '" + performanceFile()
                + "' AS performance; SELECT COUNT(*) FROM Track WHERE id NOT IN "
                  "(SELECT id FROM performance.PerformanceData)")
            .toStdString();
    }
    void writeFew(int files) const
    {
        for (int i = 0; i < files; ++i)
            write(QString("Few/%1.mp3").arg(i), m_mp3);
    }
    // The library made with the files of Few/ in it.
    void addFew(int files) const
    {
        writeFew(files);
        const ToolRun first = add({ music("Few") });
        ASSERT_TRUE(first.output.contains(QString("added: %1, already present: 0").arg(files)))
            << first.output.toStdString() << first.errors.toStdString();
    }

    const testsupport::TempFolder folder;
    QByteArray m_mp3;
};

TEST_F(AddTool, EveryFileOnceUnderItsOwnSpellingAndEverySkippedFileNamed)
{
    for (int track = 1; track <= 12; ++track)
        write(QString("Artist A/Album/%1 Track.mp3").arg(track, 2, 10, QLatin1Char('0')), m_mp3);
    write(QString::fromUtf8("Chlo\xc3\xa9 Remix.mp3"), m_mp3);
    write(QString::fromUtf8("Chloe\xcc\x81 Remix.mp3"), m_mp3);
    write(QString::fromUtf8("Zoe\xcc\x88 (Mac)/Zoe\xcc\x88 - Intro.mp3"), m_mp3);
    write(QString::fromUtf8("Zoe\xcc\x88 (Mac)/Zoe\xcc\x88 - Outro.mp3"), m_mp3);
    write("broken.mp3", "not audio");
    write("cover.jpg", "not audio either");
    write(".hidden.mp3", m_mp3);
    write("Locked/secret.mp3", m_mp3);
    ASSERT_EQ(::chmod(QFile::encodeName(music("Locked")).constData(), 0), 0);
    const testsupport::BytesNamedFile latin1(QFile::encodeName(music("Ren")) + "\xe9.mp3");
    ASSERT_TRUE(latin1.created());
    ASSERT_EQ(::mkfifo(QFile::encodeName(music("pipe.mp3")).constData(), 0666), 0);
    QDir().mkpath(music("Links"));
    QDir().mkpath(music("Loop"));
    link(music("Artist A/Album"), "Links/Album again");
    link(music("Loop"), "Loop/back");

    const ToolRun first = add({ folder.file("Music") });
    const std::string output = first.output.toStdString();
    EXPECT_EQ(first.exitCode, 1) << "a file failed\n" << output << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains("status: Failed")) << first.errors.toStdString();
    EXPECT_TRUE(first.output.contains("added: 17, already present: 0, skipped: 6, failed: 1")) << output;
    const QStringList named = {
        "failed: " + music("Ren") + "\\xe9.mp3 (name is not UTF-8",
        "skipped: " + music("pipe.mp3") + " (not a regular file",
        "skipped: " + music("Locked") + " (unreadable folder",
        "skipped: " + music("Links/Album again") + " (reached twice",
        "skipped: " + music("Loop/back") + " (link loop",
        "skipped: " + music("cover.jpg") + " (unsupported file type",
        "skipped: 1 hidden",
    };
    for (const QString& line : named)
        EXPECT_EQ(first.output.count(line), 1) << line.toStdString() << '\n' << output;

    const ToolRun second = add({ folder.file("Music") });
    EXPECT_EQ(second.exitCode, 1) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains("added: 0, already present: 17, skipped: 6, failed: 1"))
        << second.output.toStdString();

    const QStringList paths = QString::fromStdString(stored("SELECT path FROM Track ORDER BY path")).split(',');
    EXPECT_EQ(paths.size(), 17) << stored("SELECT path FROM Track");
    EXPECT_EQ(std::set<QString>(paths.begin(), paths.end()).size(), 17u) << "each file once";
    for (const QString& path : paths) {
        // Stored relative to the library's folder.
        const QString absolute = QDir::cleanPath(QDir(folder.file("Library")).filePath(path));
        EXPECT_TRUE(QFile(absolute).open(QIODevice::ReadOnly)) << "opens: " << absolute.toStdString();
    }
    for (const char* twin : { "Chlo\xc3\xa9 Remix.mp3", "Chloe\xcc\x81 Remix.mp3" })
        EXPECT_EQ(stored("SELECT COUNT(*) FROM Track WHERE filename = '" + std::string(twin) + "'"), "1") << twin;
    ::chmod(QFile::encodeName(music("Locked")).constData(), 0700);
}

// A newline or a tab is valid UTF-8: such a file is added like any other and
// named escaped, so every report line stays one line.
TEST_F(AddTool, NamesWithControlCharactersAreAddedAndShownEscaped)
{
    write("a\nb.mp3", m_mp3);
    write("c\td.mp3", m_mp3);
    write("cover\n.jpg", "not audio");

    const ToolRun folderRun = add({ folder.file("Music") });
    const std::string output = folderRun.output.toStdString();
    EXPECT_EQ(folderRun.exitCode, 0) << output << folderRun.errors.toStdString();
    EXPECT_TRUE(folderRun.output.contains("added: 2, already present: 0, skipped: 1, failed: 0")) << output;
    EXPECT_EQ(folderRun.output.count("skipped: " + music("cover") + "\\x0a.jpg (unsupported file type"), 1) << output;
    EXPECT_FALSE(folderRun.output.contains("cover\n")) << output;
    EXPECT_FALSE(folderRun.errors.contains("cover\n")) << folderRun.errors.toStdString();
    for (const char* name : { "a' || char(10) || 'b.mp3", "c' || char(9) || 'd.mp3" })
        EXPECT_EQ(stored("SELECT COUNT(*) FROM Track WHERE filename = '" + std::string(name) + "'"), "1") << name;

    const ToolRun fileRun = add({ music("c\td.mp3") });
    EXPECT_EQ(fileRun.exitCode, 0) << fileRun.output.toStdString() << fileRun.errors.toStdString();
    EXPECT_TRUE(fileRun.output.contains("added: 0, already present: 1, skipped: 0, failed: 0"))
        << fileRun.output.toStdString();
}

TEST_F(AddTool, AnAlbumGoesIntoAPlaylistInTrackOrder)
{
    for (const int track : { 4, 3, 1, 7, 8, 6, 5, 2, 10, 9 })
        write(QString("Album/%1 Song.mp3").arg(track), m_mp3);
    const ToolRun run = add({ "--playlist", "Album", folder.file("Music/Album") });
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_EQ(stored("SELECT t.filename FROM ListTrackList l JOIN Track t ON t.id = l.trackId ORDER BY l.trackNumber"),
        "1 Song.mp3,2 Song.mp3,3 Song.mp3,4 Song.mp3,5 Song.mp3,6 Song.mp3,7 Song.mp3,8 Song.mp3,9 Song.mp3,"
        "10 Song.mp3");
}

TEST_F(AddTool, KilledAtRandomMomentsItKeepsWholeBatchesAndTheNextRunAddsEachFileOnce)
{
    // Enough files for several batches of new records, read on several threads.
    constexpr int kFiles = 2500;
    for (int i = 0; i < kFiles; ++i)
        write(QString("Many/%1/%2.mp3").arg(i / 100).arg(i), m_mp3);
    // Made, as opposed to being made: the first making ended. A later run
    // opens the library under the marker too where the run before it ended
    // (each run throws its mirror of the folders away as it ends), so a kill
    // then leaves the marker beside the tracks.
    const auto made
        = [&] { return QFileInfo::exists(libraryFile()) && !QFileInfo::exists(folder.file("Library/.creating")); };

    const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string rounds;
    for (int round = 0; round < 3; ++round) {
        // Killed a random moment after the library is made (the first round
        // makes it), while the files are added.
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(random));
        QProcess tool;
        libjobstest::startTool(tool, folder, { "add", music("Many") });
        ASSERT_TRUE(tool.waitForStarted());
        testsupport::waitUntil(
            [&] { return tool.state() == QProcess::NotRunning || made(); }, std::chrono::seconds(60));
        std::this_thread::sleep_for(extra);
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(60000));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(extra.count()) + " us after");
        const int kept = tracksTheNextRunFinds();
        EXPECT_LE(kept, kFiles);
        rounds += "round " + std::to_string(round) + ": killed " + std::to_string(extra.count()) + " us after, made "
            + std::to_string(made()) + ", tracks " + std::to_string(kept) + ", files "
            + QDir(folder.file("Library")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString() + "\n"
            + tool.readAllStandardError().right(600).toStdString() + "\n";
    }

    const int before = tracksTheNextRunFinds();
    const ToolRun last = add({ music("Many") });
    EXPECT_EQ(last.exitCode, 0) << last.output.toStdString() << last.errors.toStdString();
    EXPECT_TRUE(last.output.contains(
        QString("added: %1, already present: %2, skipped: 0, failed: 0").arg(kFiles - before).arg(before)))
        << last.output.toStdString() << rounds;
    EXPECT_EQ(tracksTheNextRunFinds(), kFiles);
    EXPECT_EQ(
        stored("SELECT COUNT(*) FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 WHERE m.text = 'Song'"),
        std::to_string(kFiles));
}

// The window a random kill meets now and then, held open: another program
// holds the library's file while a run opens it, and the run is killed
// there. Nothing the earlier run added is lost or counted twice.
TEST_F(AddTool, KilledWhileItOpensTheLibraryAgainItKeepsEveryTrackForTheNextRun)
{
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i)
        write(QString("Few/%1.mp3").arg(i), m_mp3);
    const ToolRun first = add({ music("Few") });
    ASSERT_TRUE(first.output.contains(QString("added: %1, already present: 0").arg(kFiles)))
        << first.output.toStdString() << first.errors.toStdString();

    const QString marker = folder.file("Library/.creating");
    {
        const testsupport::SqliteExclusiveHolder holder(libraryFile());
        ASSERT_TRUE(holder.holds());
        QProcess tool;
        libjobstest::startTool(tool, folder, { "add", music("Few") });
        ASSERT_TRUE(tool.waitForStarted());
        // The first run ended, so this one opens the library under the
        // marker; it cannot open the held file, so the marker stays until the kill.
        testsupport::waitUntil([&] { return tool.state() == QProcess::NotRunning || QFileInfo::exists(marker); });
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_TRUE(QFileInfo::exists(marker)) << tool.readAllStandardError().right(2000).toStdString();
    }

    EXPECT_EQ(tracksTheNextRunFinds(), kFiles);
    const ToolRun last = add({ music("Few") });
    EXPECT_EQ(last.exitCode, 0) << last.output.toStdString() << last.errors.toStdString();
    EXPECT_TRUE(last.output.contains(QString("added: 0, already present: %1, skipped: 0, failed: 0").arg(kFiles)))
        << last.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the next run opened it";
    EXPECT_EQ(tracksTheNextRunFinds(), kFiles);
}

// Another program reads the performance-data file while a batch commits:
// the batch stores none of its tracks rather than tracks without their
// records, and the next run adds them whole.
TEST_F(AddTool, ABatchWhosePerformanceDataIsRefusedStoresNothingAndTheNextRunAddsIt)
{
    write("first.mp3", m_mp3);
    const ToolRun first = add({ music("first.mp3") });
    ASSERT_TRUE(first.output.contains("added: 1, already present: 0"))
        << first.output.toStdString() << first.errors.toStdString();
    constexpr int kFiles = 3;
    writeFew(kFiles);
    {
        const testsupport::SqliteReadHolder reader(performanceFile());
        ASSERT_TRUE(reader.holds());
        const ToolRun refused = add({ music("Few") });
        EXPECT_TRUE(
            refused.output.contains(QString("added: 0, already present: 0, skipped: 0, failed: %1").arg(kFiles)))
            << refused.output.toStdString() << refused.errors.toStdString();
    }
    EXPECT_EQ(tracksTheNextRunFinds(), 1);
    EXPECT_EQ(tracksWithoutRecords(), "0");

    const ToolRun next = add({ music("Few") });
    EXPECT_TRUE(next.output.contains(QString("added: %1, already present: 0, skipped: 0, failed: 0").arg(kFiles)))
        << next.output.toStdString() << next.errors.toStdString();
    EXPECT_EQ(tracksTheNextRunFinds(), 1 + kFiles);
    EXPECT_EQ(tracksWithoutRecords(), "0");
}

// Tracks left without their performance-data rows (by a program killed
// between the two files' commits, or an older one) and rows left without a
// track (by a kill in a removal): opening the library to add gives each
// track the row of a track not analysed yet, and drops the rows without one.
TEST_F(AddTool, TracksLeftWithoutTheirPerformanceDataGetTheirRowsWhenTheLibraryIsOpened)
{
    constexpr int kFiles = 3;
    ASSERT_NO_FATAL_FAILURE(addFew(kFiles));
    testsupport::sqliteWaiting(performanceFile(),
        "DELETE FROM PerformanceData WHERE id % 2 = 1; INSERT INTO PerformanceData (id, isAnalyzed) VALUES (900, 1)");
    ASSERT_EQ(tracksWithoutRecords(), "2");

    const ToolRun next = add({ music("Few") });
    EXPECT_TRUE(next.output.contains(QString("added: 0, already present: %1, skipped: 0, failed: 0").arg(kFiles)))
        << next.output.toStdString() << next.errors.toStdString();
    EXPECT_EQ(tracksWithoutRecords(), "0");
    EXPECT_EQ(
        testsupport::sqliteWaiting(performanceFile(), "SELECT COUNT(*) FROM PerformanceData WHERE isAnalyzed = 0"),
        QString::number(kFiles));
    EXPECT_EQ(
        testsupport::sqliteWaiting(performanceFile(), "SELECT COUNT(*) FROM PerformanceData"), QString::number(kFiles));
}

// Another program reads the library's file while a removal commits: the
// removal fails, and its analysed tracks stay with their analysis as it was.
// Once the read is gone the removal takes the removed tracks' rows along and
// leaves the analysis of the one that stays.
TEST_F(AddTool, ARemovalWhoseTracksAreRefusedKeepsThemWithTheirPerformanceData)
{
    constexpr int kFiles = 3;
    ASSERT_NO_FATAL_FAILURE(addFew(kFiles));
    testsupport::sqliteWaiting(performanceFile(),
        "UPDATE PerformanceData SET isAnalyzed = 1, beatData = randomblob(64) || id, quickCues = randomblob(32)");
    const auto analysis = [this](const char* where) {
        return testsupport::sqliteWaiting(performanceFile(),
            QString("SELECT id, isAnalyzed, hex(beatData), hex(quickCues) FROM PerformanceData %1 ORDER BY id")
                .arg(where))
            .toStdString();
    };
    const std::string analysed = analysis("");
    {
        const testsupport::SqliteReadHolder reader(libraryFile());
        ASSERT_TRUE(reader.holds());
        const ToolRun removal = runTool(folder, { "remove", music("Few/0.mp3"), music("Few/1.mp3") });
        EXPECT_NE(removal.exitCode, 0) << removal.output.toStdString() << removal.errors.toStdString();
    }
    EXPECT_EQ(tracksTheNextRunFinds(), kFiles);
    EXPECT_EQ(tracksWithoutRecords(), "0");
    EXPECT_EQ(analysis(""), analysed);

    const std::string staying = next("SELECT id FROM Track WHERE filename = '2.mp3'");
    const std::string stayingAnalysis = analysis(("WHERE id = " + staying).c_str());
    const ToolRun removal = runTool(folder, { "remove", music("Few/0.mp3"), music("Few/1.mp3") });
    EXPECT_EQ(removal.exitCode, 0) << removal.output.toStdString() << removal.errors.toStdString();
    EXPECT_EQ(tracksTheNextRunFinds(), 1);
    EXPECT_EQ(analysis(""), stayingAnalysis);
}

} // namespace
