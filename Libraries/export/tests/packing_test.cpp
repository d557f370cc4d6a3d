// Packing files and tracks into a drive's library with exporttool: where the
// files land, what the drive's database holds, and every way a packing stops.
#include "packingfixture.h"

#include "export/packtracksjob.h"
#include "export/safefilecopy.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"
#include "library/preferences/librarypreferences.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include "testsupport/pumpuntil.h"

#include <QFileInfo>
#include <QDateTime>
#include <QSharedPointer>
#include <QTimer>
#include <QUrl>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace packingtest
{
namespace
{

std::int64_t blockSizeOf(const QString& path)
{
    struct statvfs facts {
    };
    return ::statvfs(path.toUtf8().constData(), &facts) == 0 && facts.f_frsize > 0
        ? static_cast<std::int64_t>(facts.f_frsize)
        : 4096;
}

std::int64_t roundedUp(std::int64_t size, std::int64_t block)
{
    return (size + block - 1) / block * block;
}

TEST_F(PackingTest, ThreeFilesLandInTheirArtistAndAlbumFoldersAndARerunCopiesNothing)
{
    const QStringList songs { makeSong("src/one.mp3", "A/B", "Vol. 1", 1.0, 300),
        makeSong("src/two.mp3", "A/B", "Vol. 1", 1.0, 400), makeSong("src/three.mp3", "A/B", "Vol. 1", 1.0, 500) };
    const PackRun first = pack(QStringList { "--files" } + songs);
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.status(), "Success");
    EXPECT_EQ(first.result(), 0);
    EXPECT_EQ(first.copied(), 3);
    EXPECT_EQ(first.inserted(), 3);
    EXPECT_EQ(first.messages(),
        (QStringList { "3 Tracks remaining", "2 Tracks remaining", "1 Track remaining", "Updating Database" }));
    const QString folderOfSongs = music(usb()) + "/A_B/Vol_ 1/";
    for (const QString& song : songs)
        EXPECT_TRUE(sameBytes(song, folderOfSongs + QFileInfo(song).fileName())) << song.toStdString();
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track ORDER BY path"),
        "Music/A_B/Vol_ 1/one.mp3\nMusic/A_B/Vol_ 1/three.mp3\nMusic/A_B/Vol_ 1/two.mp3");
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM CopiedTrack JOIN Track ON Track.id = CopiedTrack.trackId"), "3");
    EXPECT_EQ(
        filesBelow(music(usb())), (QStringList { "A_B/Vol_ 1/one.mp3", "A_B/Vol_ 1/three.mp3", "A_B/Vol_ 1/two.mp3" }));

    const QDateTime before = QFileInfo(folderOfSongs + "one.mp3").lastModified();
    const PackRun again = pack(QStringList { "--files" } + songs);
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(again.copied(), 0);
    EXPECT_EQ(again.inserted(), 0);
    EXPECT_EQ(QFileInfo(folderOfSongs + "one.mp3").lastModified(), before);
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "3");
}

TEST_F(PackingTest, UntaggedAndOddlyNamedFilesKeepTheirSpellingUnderUnknownFolders)
{
    // A decomposed "é" and no tags; an artist longer than a drive's names
    // (ending in a space) and a file name of 255 bytes whose place is taken.
    const QString decomposed = QString::fromUtf8("Cafe\xcc\x81.mp3");
    const QString bare = makeSong("src/" + decomposed, QString(), QString());
    const QString artist = QString(300, QChar(0x00e9)) + " ";
    const QString longName = QString(251, QLatin1Char('x')) + ".mp3";
    const QString tagged = makeSong("src/" + longName, artist, "", 1.0, 300);
    const PackRun first = pack({ "--files", bare, tagged });
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(sameBytes(bare, music(usb()) + "/Unknown Artist/Unknown Album/" + decomposed));
    EXPECT_EQ(sql(usb(), "SELECT filename FROM Track WHERE filename LIKE 'Cafe%'"), decomposed);
    const QString artistFolder = QFileInfo(filesBelow(music(usb())).filter("Unknown Album/x").value(0)).path();
    const QString cutArtist = artistFolder.section('/', 0, 0);
    EXPECT_LE(cutArtist.toUtf8().size(), 255);
    EXPECT_TRUE(QString(artist).startsWith(cutArtist)) << cutArtist.toStdString();

    // Another file of that long name: numbered, still 255 bytes at most.
    const QString other = makeSong("other/" + longName, artist, "", 1.0, 900);
    ASSERT_TRUE(QFile::remove(tagged));
    ASSERT_TRUE(QFile::rename(other, tagged));
    const PackRun second = pack({ "--files", tagged });
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    const QStringList numbered = filesBelow(music(usb())).filter(" (2).mp3");
    ASSERT_EQ(numbered.size(), 1);
    EXPECT_EQ(QFileInfo(numbered[0]).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(sameBytes(tagged, music(usb()) + "/" + numbered[0]));
}

TEST_F(PackingTest, AnotherFileInTheWayGivesANumberedName)
{
    const QString song = makeSong("src/song.mp3", "A/B", "Vol. 1", 1.0, 300);
    // Same name and size, other sound: a different file.
    const QString other = makeSong("other/song.mp3", "A/B", "Vol. 1", 1.0, 900);
    ASSERT_EQ(QFileInfo(song).size(), QFileInfo(other).size());
    const QString inTheWay = music(usb()) + "/A_B/Vol_ 1/song.mp3";
    QDir().mkpath(QFileInfo(inTheWay).path());
    ASSERT_TRUE(QFile::copy(other, inTheWay));

    const PackRun run = pack({ "--files", song });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.copied(), 1);
    EXPECT_TRUE(sameBytes(other, inTheWay));
    EXPECT_TRUE(sameBytes(song, music(usb()) + "/A_B/Vol_ 1/song (2).mp3"));
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track"), "Music/A_B/Vol_ 1/song (2).mp3");

    // Packed again: found under its numbered name.
    const PackRun again = pack({ "--files", song });
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(again.copied(), 0);
    EXPECT_EQ(again.inserted(), 0);
    EXPECT_EQ(filesBelow(music(usb())).size(), 2);
}

// Files of one name and album in one run: the copies of a batch wait for
// their names, so the second is named after the first is there and gets
// the next number; a rerun finds all three.
TEST_F(PackingTest, TwoFilesOfOneNameInOneRunGetTheirOwnNames)
{
    const QStringList songs { makeSong("a/song.mp3", "A/B", "Vol. 1", 1.0, 300),
        makeSong("b/song.mp3", "A/B", "Vol. 1", 1.0, 500), makeSong("c/song.mp3", "A/B", "Vol. 1", 1.0, 700) };
    const PackRun run = pack(QStringList { "--files" } + songs);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.copied(), 3);
    const QString album = music(usb()) + "/A_B/Vol_ 1/";
    EXPECT_TRUE(sameBytes(songs[0], album + "song.mp3"));
    EXPECT_TRUE(sameBytes(songs[1], album + "song (2).mp3"));
    EXPECT_TRUE(sameBytes(songs[2], album + "song (3).mp3"));
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "3");
    EXPECT_EQ(QDir(album).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file stays";

    const PackRun again = pack(QStringList { "--files" } + songs);
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(again.copied(), 0);
    EXPECT_EQ(again.inserted(), 0);
}

TEST_F(PackingTest, FreeSpaceIsCheckedInWholeBlocksBeforeAnyCopy)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 2.0, 400) };
    const std::int64_t block = blockSizeOf(usb());
    const std::int64_t needed
        = roundedUp(QFileInfo(songs[0]).size(), block) + roundedUp(QFileInfo(songs[1]).size(), block);

    const PackRun short_ = pack(QStringList { "--free", QString::number(needed - 1), "--files" } + songs);
    EXPECT_EQ(short_.exitCode, 1);
    EXPECT_EQ(short_.status(), "Failed");
    EXPECT_EQ(short_.result(), 2);
    EXPECT_EQ(short_.errorTitle(), "No Files Packed");
    EXPECT_EQ(short_.errorMessage(), usb() + " does not have enough space for the selected files.");
    EXPECT_EQ(short_.copied(), 0);
    EXPECT_TRUE(filesBelow(music(usb())).isEmpty());

    const PackRun enough = pack(QStringList { "--free", QString::number(needed), "--files" } + songs);
    EXPECT_EQ(enough.exitCode, 0) << enough.errors.toStdString();
    EXPECT_EQ(enough.copied(), 2);
}

TEST_F(PackingTest, AFileLargerThanTheDriveTakesIsRefusedBeforeAnyCopy)
{
    const QString song = makeSong("src/a.mp3");
    // Sparse: 4 GiB and one byte without the disk space.
    const QString big = folder.file("src/big.mp3");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(4294967297LL));
    }
    const PackRun run = pack({ "--file-system", "vfat", "--files", song, big });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorTitle(), "No Files Packed");
    EXPECT_EQ(run.errorMessage(), big + " is too large for " + usb() + ".");
    EXPECT_EQ(run.copied(), 0);
    EXPECT_TRUE(filesBelow(music(usb())).isEmpty());
}

TEST_F(PackingTest, TwinDriveNamesAreTwoDrives)
{
    // "USB1" is not on "USB": its file is copied; a file on "USB" itself is not.
    QDir(folder.path()).mkpath("Drives/USB1");
    const QString onTwin = makeSong("Drives/USB1/twin.mp3", "T", "W");
    const QString onDrive = makeSong("Drives/USB/own.mp3", "O", "W");
    const PackRun run = pack({ "--files", onTwin, onDrive });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.copied(), 1);
    EXPECT_TRUE(sameBytes(onTwin, music(usb()) + "/T/W/twin.mp3"));
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track ORDER BY path"), "../own.mp3\nMusic/T/W/twin.mp3");
}

TEST_F(PackingTest, AnUnreadableSourceStopsThePackingWithoutAPartialFile)
{
    const QString song = makeSong("src/a.mp3", "A", "B");
    // Root reads every file: a folder under a file's name cannot be read as one.
    const QString unreadable = folder.file("src/locked.mp3");
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(unreadable));
    } else {
        ASSERT_TRUE(QFile::copy(song, unreadable));
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    }
    const PackRun run = pack({ "--files", unreadable, song });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.result(), 2);
    EXPECT_EQ(run.errorTitle(), "Packing failed");
    // The reason as the system gives it.
    EXPECT_EQ(run.errorMessage(),
        unreadable + " could not be copied (" + (::geteuid() == 0 ? "Not a regular file" : "Permission denied")
            + "). Packing was interrupted.");
    EXPECT_EQ(filesBelow(music(usb())).filter("locked").size(), 0);
    EXPECT_EQ(filesBelow(music(usb())).filter(".ulvopack-").size(), 0);
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "0");
}

QString shellQuoted(const QString& text)
{
    return "'" + QString(text).replace("'", R"('\'')") + "'";
}

// A drive that fills during packing: a small tmpfs in a user and mount
// namespace of the tool's own. A first run packs one song; the second, told
// of room enough, fills the drive on the way: it fails with the system's
// reason, and the copies it made go with their folders (no file without its
// record takes room on the full drive), while the first run's song and its
// record stay. The songs are larger than a copy's chunk, so each is written
// alone after the one before: the first always ends before the drive fills,
// whatever the writers' threads get of the processor, and the second fills
// it (the drive holds the library, the first run's song and one more).
TEST_F(PackingTest, ADriveThatFillsKeepsNoCopyWithoutItsRecordAndSaysWhy)
{
    for (const char* program : { "unshare", "sqlite3" })
        if (QStandardPaths::findExecutable(program).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    QProcess probe;
    probe.start("unshare", { "-rm", "true" });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "needs user and mount namespaces";
    const QString first = makeSong("src/first.mp3", "F", "G", 1.0, 250);
    QStringList songs;
    constexpr int kPadding = 1300 * 1000;
    static_assert(kPadding > static_cast<int>(SafeFileCopy::kChunkBytes), "each copy is written alone");
    for (int i = 0; i < 4; ++i) {
        songs << makeSong(QString("src/s%1.mp3").arg(i), "A", "B", 1.0, 300 + 10 * i);
        QFile file(songs.back());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(QByteArray(kPadding, static_cast<char>('a' + i))), kPadding);
    }
    const QStringList firstRun = toolCommand({ "--files", first }, usb());
    QString quotedFirst;
    for (const QString& argument : firstRun)
        quotedFirst += shellQuoted(argument) + " ";
    // The drive is mounted, packed twice and listed inside the namespace.
    const QString script = QString("mount -t tmpfs -o size=2560k tmpfs \"$0\" || exit 97\n"
                                   "%1 >/dev/null || exit 98\n"
                                   "\"$@\"; status=$?\n"
                                   "echo LEFT: >&2\n"
                                   "cd \"$0\" && find . -type f ! -name '*.db*' ! -name '.writer.lock' >&2\n"
                                   "echo TRACKS: >&2\n"
                                   "sqlite3 \"$0/Korvel Library/m.db\" 'SELECT path FROM Track' >&2\n"
                                   "exit $status\n")
                               .arg(quotedFirst);
    const PackRun run = pack(QStringList { "--free", "100000000", "--files" } + songs, usb(),
        { "unshare", "-rm", "sh", "-c", script, usb() });
    ASSERT_NE(run.exitCode, 97) << "the tmpfs could not be mounted";
    ASSERT_NE(run.exitCode, 98) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_EQ(run.result(), 2);
    // The copy made was removed again: none is counted as copied.
    EXPECT_EQ(run.outcome.value("copiesRemoved").toInt(), 1);
    EXPECT_EQ(run.copied(), 0);
    EXPECT_EQ(run.inserted(), 0);
    EXPECT_TRUE(run.errorMessage().endsWith(" could not be copied (No space left on device). Packing was interrupted."))
        << run.errorMessage().toStdString();
    const int left = run.errors.indexOf("LEFT:\n");
    const int tracks = run.errors.indexOf("TRACKS:\n");
    ASSERT_TRUE(left >= 0 && tracks > left) << run.errors.toStdString();
    QStringList files = run.errors.mid(left + 6, tracks - left - 6).split('\n', Qt::SkipEmptyParts);
    files.sort();
    EXPECT_EQ(files, QStringList { "./Korvel Library/Music/F/G/first.mp3" });
    EXPECT_EQ(run.errors.mid(tracks + 8).trimmed(), "Music/F/G/first.mp3");
}

TEST_F(PackingTest, UnderAFileSizeLimitTheOlderCopyStaysWhole)
{
    if (QStandardPaths::findExecutable("prlimit").isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    const QString song = makeSong("src/song.mp3", "A", "B", 1.0, 300);
    ASSERT_EQ(pack({ "--files", song }).exitCode, 0);
    const QString copy = music(usb()) + "/A/B/song.mp3";
    const QByteArray older = [&] {
        QFile file(copy);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(older.isEmpty());
    // The source grows past what the tool may write (2 MiB over a 1 MiB limit).
    {
        QFile file(song);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(QByteArray(2 << 20, '\x5a')), 2 << 20);
    }
    const PackRun run = pack({ "--files", song }, QString(), { "prlimit", "--fsize=1048576" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorTitle(), "Packing failed");
    EXPECT_TRUE(run.errors.contains("File too large")) << run.errors.toStdString();
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), older);
    EXPECT_EQ(filesBelow(music(usb())), QStringList { "A/B/song.mp3" });
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "1");
}

// Tracks of the computer's library, added as bare records of their files;
// their record ids, as the tool takes them.
QStringList addToComputersLibrary(const QString& libraryFolder, const QStringList& files)
{
    auto librarian = std::make_shared<librarian::Librarian>();
    EXPECT_TRUE(librarian->addDefaultDevice(libraryFolder.toStdString()));
    QStringList ids;
    for (const QString& file : files) {
        librarian::Track track;
        track._path.setValue(file.toStdString());
        track._filename.setValue(QFileInfo(file).fileName().toStdString());
        track._artist.setValue("Record Artist");
        track._album.setValue("Record Album");
        EXPECT_EQ(librarian->addTrack(track), librarian::Ok);
        ids << QString::number(track._id.getValue());
    }
    return ids;
}

TEST_F(PackingTest, AMissingSourceGoesIntoTheMissingTracksCrateAndTheOthersArePacked)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400),
        makeSong("src/c.mp3", "A", "B", 1.0, 500) };
    const QStringList ids = addToComputersLibrary(folder.file("Library"), songs);
    ASSERT_TRUE(QFile::remove(songs[1]));

    const PackRun run = pack(QStringList { "--ids" } + ids);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_EQ(run.result(), 1);
    EXPECT_EQ(run.errorTitle(), "Packing failed");
    EXPECT_EQ(run.errorMessage(),
        "Some files could not be packed. To remove these tracks, check the crate \"Missing Tracks/Packing Job\", "
        "select all, right click and then select \"Remove from Collection\".");
    EXPECT_EQ(run.copied(), 2);
    EXPECT_EQ(filesBelow(music(usb())),
        (QStringList { "Record Artist/Record Album/a.mp3", "Record Artist/Record Album/c.mp3" }));
    // The drive's copies name their sources.
    EXPECT_EQ(sql(usb(),
                  "SELECT count(*) FROM CopiedTrack WHERE uuidOfSourceDatabase <> '' AND "
                  "idOfTrackInSourceDatabase IN (1, 3)"),
        "2");
    const QString computer = folder.file("Library/m.db");
    EXPECT_EQ(testsupport::sqliteWaiting(computer,
                  "SELECT Track.filename FROM ListTrackList JOIN List ON List.id = ListTrackList.listId "
                  "JOIN Track ON Track.id = ListTrackList.trackId WHERE List.title = 'Packing Job'"),
        "b.mp3");

    // A second packing with a missing file gets a crate of its own.
    const PackRun again = pack(QStringList { "--ids" } + ids);
    EXPECT_TRUE(again.errorMessage().contains("\"Missing Tracks/Packing Job 2\""))
        << again.errorMessage().toStdString();
    EXPECT_EQ(again.copied(), 0);
}

TEST_F(PackingTest, ADriveWhoseLibraryCannotBeMadeFailsWithAnError)
{
    const QString song = makeSong("src/a.mp3");
    // A file where the library folder would be.
    QFile blocker(library(usb()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PackRun run = pack({ "--files", song });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed");
    EXPECT_EQ(run.errorTitle(), "Packing failed");
    EXPECT_EQ(run.errorMessage(), usb() + " is no longer available. Packing was interrupted.");
    EXPECT_FALSE(run.messages().contains("Updating Database"));
}

TEST_F(PackingTest, ProgressRunsThroughTheSelectionTheTracksAndTheUpdate)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400),
        makeSong("src/c.mp3", "A", "B", 1.0, 500) };
    const PackRun run = pack(QStringList { "--files" } + songs);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const std::vector<double> progress = run.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // After the k-th track: 0.35 + k * 0.65 / 4.
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                      [k](double p) { return std::abs(p - (0.35 + k * 0.65 / 4)) < 1e-5; }),
            progress.end())
            << k;
    for (std::size_t i = 1; i + 1 < progress.size(); ++i)
        EXPECT_LE(progress[i], 1.0);
}

TEST_F(PackingTest, AnAbortKeepsTheCopiedFilesAndAddsNoRecord)
{
    QStringList songs;
    for (int i = 0; i < 4; ++i)
        songs << makeSong(QString("src/s%1.mp3").arg(i), "A", "B", 1.0, 300 + 100 * i);
    const PackRun run = pack(QStringList { "--abort-after", "2", "--files" } + songs);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Aborted");
    EXPECT_EQ(run.result(), 2);
    EXPECT_EQ(run.copied(), 2);
    EXPECT_EQ(run.inserted(), 0);
    EXPECT_EQ(filesBelow(music(usb())), (QStringList { "A/B/s0.mp3", "A/B/s1.mp3" }));
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "0");
    EXPECT_FALSE(run.messages().contains("Updating Database"));
}

TEST_F(PackingTest, UrlsOfAFolderPackTheFilesBelowIt)
{
    makeSong("src/one/a.mp3", "A", "B", 1.0, 300);
    makeSong("src/one/deeper/b.mp3", "A", "B", 1.0, 400);
    const PackRun run = pack({ "--urls", QUrl::fromLocalFile(folder.file("src/one")).toString() });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(filesBelow(music(usb())), (QStringList { "A/B/a.mp3", "A/B/b.mp3" }));
}

TEST_F(PackingTest, OnAFatDriveNamesBelowTheRootTakeThePrivateUseForm)
{
    const QString song = makeSong("src/what?.mp3", "A", "B");
    const PackRun run = pack({ "--file-system", "vfat", "--files", song });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString mapped = ulvoUtils::path::transformMacSpecificCharactersToUnicode(QStringLiteral("what?.mp3"));
    ASSERT_NE(mapped, "what?.mp3");
    EXPECT_EQ(filesBelow(music(usb())), QStringList { "A/B/" + mapped });
    EXPECT_TRUE(sameBytes(song, music(usb()) + "/A/B/" + mapped));
    EXPECT_EQ(sql(usb(), "SELECT filename FROM Track"), mapped);
}

TEST_F(PackingTest, TracksOfALibraryAlsoNeedRoomForTheirRecords)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) };
    const QStringList ids = addToComputersLibrary(folder.file("Library"), songs);
    const std::int64_t block = blockSizeOf(usb());
    const std::int64_t files
        = roundedUp(QFileInfo(songs[0]).size(), block) + roundedUp(QFileInfo(songs[1]).size(), block);

    const PackRun filesOnly = pack(QStringList { "--free", QString::number(files), "--ids" } + ids);
    EXPECT_EQ(filesOnly.errorTitle(), "No Files Packed");
    EXPECT_FALSE(filesOnly.errors.contains("Unable to get size")) << filesOnly.errors.toStdString();
    const PackRun withRoom = pack(QStringList { "--free", QString::number(files + 1000000), "--ids" } + ids);
    EXPECT_EQ(withRoom.exitCode, 0) << withRoom.errors.toStdString();
    EXPECT_EQ(withRoom.copied(), 2);
}

TEST_F(PackingTest, WithPackMissingFilesAMissingSourceGetsItsRecordWithoutAFile)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) };
    const QStringList ids = addToComputersLibrary(folder.file("Library"), songs);
    ASSERT_TRUE(QFile::remove(songs[1]));
    const PackRun run = pack(QStringList { "--pack-missing", "--ids" } + ids);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.result(), 0);
    EXPECT_EQ(run.copied(), 1);
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track ORDER BY path"),
        "Music/Record Artist/Record Album/a.mp3\nMusic/Record Artist/Record Album/b.mp3");
    EXPECT_FALSE(QFileInfo::exists(music(usb()) + "/Record Artist/Record Album/b.mp3"));
    EXPECT_EQ(testsupport::sqliteWaiting(
                  folder.file("Library/m.db"), "SELECT count(*) FROM List WHERE title = 'Packing Job'"),
        "0");
}

TEST_F(PackingTest, AFilesAlbumArtComesAlongIntoTheDrivesLibrary)
{
    const QString cover = folder.file("cover.png");
    QProcess ffmpeg;
    ffmpeg.start(
        "ffmpeg", { "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", "-y", cover });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QString song = folder.file("src/art.mp3");
    ffmpeg.start("ffmpeg",
        { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-i", cover, "-map", "0:a",
            "-map", "1:v", "-c:v", "png", "-disposition:v", "attached_pic", "-id3v2_version", "3", "-metadata",
            "artist=A", "-metadata", "album=B", "-y", song });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    const PackRun run = pack({ "--files", song });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(sql(usb(),
                  "SELECT count(*) FROM Track JOIN AlbumArt ON AlbumArt.id = Track.idAlbumArt "
                  "WHERE length(AlbumArt.albumArt) > 0"),
        "1");
}

// Refuses every report after the first `accepted` ones.
class RefusingJob : public PackTracksJob
{
public:
    RefusingJob(std::shared_ptr<librarian::Librarian> librarian, const QString& folder, StateMap* map,
        const LibraryPreferences& preferences, int accepted)
        : PackTracksJob(std::move(librarian), folder, map, preferences)
        , m_accepted(accepted)
    {
    }

protected:
    int onTrackPacked(const std::shared_ptr<librarian::Track>& track, qint64 source, int position) override
    {
        ++reports;
        return reports > m_accepted ? 1 : PackTracksJob::onTrackPacked(track, source, position);
    }

public:
    int reports = 0;

private:
    const int m_accepted;
};

TEST_F(PackingTest, ARefusedReportStopsThePackingAsFailed)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) };
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    for (const int accepted : { 0, 1 }) {
        SCOPED_TRACE(accepted);
        auto librarian = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        // The first round packs and is refused at the first report; the
        // second finds both packed and is refused at the second.
        auto job = QSharedPointer<RefusingJob>::create(librarian, library(usb()), map.get(), preferences, accepted);
        job->setFilesToPack(songs);
        job->blockingExecute();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        EXPECT_EQ(job->result(), AbstractPackingJob::kStopped);
        EXPECT_EQ(job->reports, accepted + 1);
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

// The window's side of a packing run in this process: the computer's library
// and the drive's, opened as the program opens them, with the drives' folder
// taken for a device root while it lives.
struct InProcessLibraries {
    InProcessLibraries(const QString& drives, const QString& computer, const QString& drive)
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ drives });
        opened = librarian->addDefaultDevice(computer.toStdString())
            && librarian->getOrCreateDatabaseForDatabaseRootPath(drive.toStdString());
    }
    ~InProcessLibraries() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
    InProcessLibraries(const InProcessLibraries&) = delete;
    InProcessLibraries& operator=(const InProcessLibraries&) = delete;

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    const LibraryPreferences preferences { map.get() };
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    bool opened = false;
};

// Where packing puts a song made by makeSong into the drive's music folder.
QString copyOnDrive(const QString& music, const QString& song)
{
    return music + "/Record Artist/Record Album/" + QFileInfo(song).fileName();
}

// Tracks packed before are found by their copied marks, and a drive's copy
// chosen beside the track it was copied from is packed once, as that track.
TEST_F(PackingTest, EarlierCopiesAreFoundAgainAndACopyBesideItsOriginIsPackedOnce)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) };
    const QStringList ids = addToComputersLibrary(folder.file("Library"), songs);
    const PackRun first = pack(QStringList { "--ids" } + ids);
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();

    const QString other = folder.file("Drives/Other");
    QDir().mkpath(other);
    const InProcessLibraries window(folder.file("Drives"), folder.file("Library"), usb());
    ASSERT_TRUE(window.opened);
    const auto& librarian = window.librarian;
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    for (const QString& song : songs)
        tracks.push_back(librarian->findTrackByPath(song.toStdString()));
    for (const QString& song : songs)
        tracks.push_back(librarian->findTrackByPath(copyOnDrive(music(usb()), song).toStdString()));
    for (const auto& track : tracks)
        ASSERT_TRUE(track);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto job
            = QSharedPointer<RefusingJob>::create(librarian, library(other), window.map.get(), window.preferences, 100);
        job->setTracksToPack(tracks);
        job->blockingExecute();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
        EXPECT_EQ(job->reports, 2);
        EXPECT_EQ(job->filesCopied(), round == 0 ? 2 : 0);
        EXPECT_EQ(job->recordsInserted(), round == 0 ? 2 : 0);
    }
    EXPECT_EQ(sql(other, "SELECT count(*) FROM Track"), "2");
    EXPECT_EQ(sql(other, "SELECT count(*) FROM CopiedTrack WHERE uuidOfSourceDatabase <> ''"), "2");
}

// Does `act` at the first report of a packed track: after that track's
// record is written, before the next one's.
class ActingJob : public PackTracksJob
{
public:
    ActingJob(std::shared_ptr<librarian::Librarian> librarian, const QString& folder, StateMap* map,
        const LibraryPreferences& preferences, std::function<void()> act)
        : PackTracksJob(std::move(librarian), folder, map, preferences)
        , m_act(std::move(act))
    {
    }

protected:
    int onTrackPacked(const std::shared_ptr<librarian::Track>& track, qint64 source, int position) override
    {
        if (reports++ == 0)
            m_act();
        return PackTracksJob::onTrackPacked(track, source, position);
    }

public:
    int reports = 0;

private:
    const std::function<void()> m_act;
};

// Packing again writes what changed in the collection (a title, cues) onto
// the drive's records, read before the first of them was written; a deck
// holds their analysis. What another program stored on the drive meanwhile
// and the collection does not change (a comment, a rating, a beat grid)
// stays.
// A run killed between the drive's two files left a track without its
// performance-data row and a row without a track: the next packing gives the
// track a row of a track not analysed yet and drops the other, and keeps the
// analysis of the tracks that have theirs.
TEST_F(PackingTest, PackingMatchesTheDrivesPerformanceDataToItsTracksBeforeItStarts)
{
    const PackRun first = pack(QStringList { "--files" } << makeSong("src/one.mp3", "A", "B", 1.0, 300)
                                                         << makeSong("src/two.mp3", "A", "B", 1.0, 400));
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QString performanceData = library(usb()) + "/p.db";
    const QString one = sql(usb(), "SELECT id FROM Track WHERE filename = 'one.mp3'");
    const QString two = sql(usb(), "SELECT id FROM Track WHERE filename = 'two.mp3'");
    ASSERT_FALSE(one.isEmpty() || two.isEmpty());
    testsupport::sqliteWaiting(performanceData,
        "DELETE FROM PerformanceData WHERE id = " + one
            + "; UPDATE PerformanceData SET isAnalyzed = 1, beatData = x'0708';"
              "INSERT INTO PerformanceData (id, isAnalyzed) VALUES (900, 1);");
    const QString unmatched = "ATTACH '" + performanceData
        + "' AS performance; SELECT (SELECT COUNT(*) FROM Track WHERE id NOT IN (SELECT id FROM "
          "performance.PerformanceData)) || ' ' || (SELECT COUNT(*) FROM performance.PerformanceData WHERE id NOT "
          "IN (SELECT id FROM Track))";
    ASSERT_EQ(sql(usb(), unmatched), "1 1");

    const PackRun next = pack(QStringList { "--files" } << makeSong("src/three.mp3", "A", "B", 1.0, 500));
    ASSERT_EQ(next.exitCode, 0) << next.errors.toStdString();
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "3");
    EXPECT_EQ(sql(usb(), unmatched), "0 0");
    const auto analysis = [&](const QString& id) {
        return testsupport::sqliteWaiting(
            performanceData, "SELECT isAnalyzed || ':' || hex(beatData) FROM PerformanceData WHERE id = " + id);
    };
    EXPECT_EQ(analysis(one), "0:");
    EXPECT_EQ(analysis(two), "1:0708");
}

TEST_F(PackingTest, PackingAgainKeepsWhatAnotherProgramStoredOnTheDriveSinceItsRecordsWereRead)
{
    const QStringList songs { makeSong("src/a.mp3", "A", "B", 1.0, 300), makeSong("src/b.mp3", "A", "B", 1.0, 400) };
    const QStringList ids = addToComputersLibrary(folder.file("Library"), songs);
    const PackRun first = pack(QStringList { "--ids" } + ids);
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    ASSERT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "2");
    testsupport::sqliteWaiting(folder.file("Library/m.db"),
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'New title' FROM Track;");
    for (const QString& id : ids)
        testsupport::sqliteWaiting(folder.file("Library/p.db"),
            "INSERT OR REPLACE INTO PerformanceData (id, isAnalyzed, isRendered, quickCues, hasSeratoValues, "
            "hasRekordboxValues, hasTraktorValues) VALUES ("
                + id + ", 0, 0, x'010203', 0, 0, 0);");

    const InProcessLibraries window(folder.file("Drives"), folder.file("Library"), usb());
    ASSERT_TRUE(window.opened);
    const auto& librarian = window.librarian;
    std::vector<std::shared_ptr<librarian::Track>> sources;
    std::vector<std::shared_ptr<librarian::PerformanceData>> decks;
    for (const QString& song : songs) {
        sources.push_back(librarian->findTrackByPath(song.toStdString()));
        const auto copy = librarian->findTrackByPath(copyOnDrive(music(usb()), song).toStdString());
        ASSERT_TRUE(sources.back() && copy);
        decks.push_back(librarian->getPerformanceDataByUniversalId(copy->getUniversalId()));
        ASSERT_TRUE(decks.back());
    }
    const QString metaData = library(usb()) + "/m.db";
    const QString performanceData = library(usb()) + "/p.db";
    auto job = QSharedPointer<ActingJob>::create(librarian, library(usb()), window.map.get(), window.preferences, [&] {
        testsupport::sqliteWaiting(metaData,
            "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 5, 'Noted' FROM Track;"
            "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track;");
        testsupport::sqliteWaiting(performanceData, "UPDATE PerformanceData SET beatData = x'0708';");
    });
    job->setTracksToPack(sources);
    job->blockingExecute();
    EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
    EXPECT_EQ(job->reports, 2);
    EXPECT_EQ(job->filesCopied(), 0);
    const auto each = [](const QString& file, const QString& query) {
        return testsupport::sqliteWaiting(file, query).split('\n').join(',');
    };
    EXPECT_EQ(each(metaData, "SELECT text FROM MetaData WHERE type = 1 ORDER BY id"), "New title,New title");
    EXPECT_EQ(each(metaData, "SELECT text FROM MetaData WHERE type = 5 ORDER BY id"), "Noted,Noted");
    EXPECT_EQ(each(metaData, "SELECT value FROM MetaDataInteger WHERE type = 5 ORDER BY id"), "80,80");
    EXPECT_EQ(each(performanceData, "SELECT hex(quickCues) || ' ' || hex(beatData) FROM PerformanceData ORDER BY id"),
        "010203 0708,010203 0708");
}

// Packing a track again refreshes the drive's copy from the collection: a
// title edited on the drive gives way to the collection's, and the copy's
// mark that it changed there is cleared. Bringing a drive's edits home is
// the sync of modified tracks, done before packing again.
TEST_F(PackingTest, PackingAgainWritesTheCollectionsTitleOverTheDrivesEditAndClearsItsMark)
{
    const QStringList ids = addToComputersLibrary(folder.file("Library"), { makeSong("src/a.mp3", "A", "B") });
    testsupport::sqliteWaiting(folder.file("Library/m.db"),
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Collection title' FROM Track;");
    const PackRun first = pack(QStringList { "--ids" } + ids);
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QString title = "SELECT text FROM MetaData WHERE type = 1";
    const QString mark = "SELECT ifnull((SELECT value FROM MetaDataInteger WHERE type = 6), 'none')";
    ASSERT_EQ(sql(usb(), title), "Collection title");
    ASSERT_EQ(sql(usb(), mark), "none");
    // The DJ's edit on the drive, as the metadata update stores it on a copy.
    sql(usb(),
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Drive title' FROM Track;"
        "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 6, 1 FROM Track;");

    const PackRun again = pack(QStringList { "--ids" } + ids);
    ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(again.copied(), 0);
    EXPECT_EQ(again.inserted(), 0);
    EXPECT_EQ(sql(usb(), title), "Collection title");
    EXPECT_EQ(sql(usb(), mark), "0");
    EXPECT_EQ(testsupport::sqliteWaiting(folder.file("Library/m.db"), title), "Collection title");
}

// The drive's library stays open while another program drops its table of
// copied marks: the look-up of the tracks packed before fails, and packing
// again fails before it copies or records anything, never taking the
// tracks for ones not packed yet (a second copy beside a copy whose tags
// were written on the drive, or the drive's record taken over by path).
TEST_F(PackingTest, PackingAgainFailsWhenTheDrivesCopiedMarksCannotBeRead)
{
    for (const bool editedOnDrive : { false, true }) {
        SCOPED_TRACE(editedOnDrive ? "copy edited on the drive" : "copy as packed");
        const QString song = makeSong(QStringLiteral("src/%1.mp3").arg(editedOnDrive ? "e" : "k"), "A", "B", 1.0, 300);
        const PackRun first = pack(QStringList { "--ids" } + addToComputersLibrary(folder.file("Library"), { song }));
        ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
        const QString copy = copyOnDrive(music(usb()), song);
        if (editedOnDrive) {
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write("written on the drive"), 20);
        }
        const QStringList filesBefore = filesBelow(music(usb()));
        const QString tracksBefore = sql(usb(), "SELECT id || ' ' || path FROM Track ORDER BY id");

        const InProcessLibraries window(folder.file("Drives"), folder.file("Library"), usb());
        ASSERT_TRUE(window.opened);
        const auto source = window.librarian->findTrackByPath(song.toStdString());
        ASSERT_TRUE(source);
        testsupport::sqliteWaiting(library(usb()) + "/m.db", "DROP TABLE CopiedTrack");
        auto job = QSharedPointer<PackTracksJob>::create(
            window.librarian, library(usb()), window.map.get(), window.preferences);
        job->setTracksToPack({ source });
        job->blockingExecute();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        const QString error = QString::fromUtf8(job->error());
        EXPECT_TRUE(error.contains("could not be read")) << error.toStdString();
        EXPECT_EQ(job->filesCopied(), 0);
        EXPECT_EQ(job->recordsInserted(), 0);
        EXPECT_EQ(filesBelow(music(usb())), filesBefore);
        EXPECT_EQ(sql(usb(), "SELECT id || ' ' || path FROM Track ORDER BY id"), tracksBefore);
        // The table comes back for the next round, its marks gone with it.
        testsupport::sqliteWaiting(library(usb()) + "/m.db",
            "CREATE TABLE CopiedTrack ( [trackId] INTEGER, [uuidOfSourceDatabase] TEXT, "
            "[idOfTrackInSourceDatabase] INTEGER, PRIMARY KEY ( [trackId] ) , FOREIGN KEY ( [trackId] ) REFERENCES "
            "Track ( [id] )  ON DELETE CASCADE)");
    }
}

// A deck holds the drive's copy of a track while the track is packed onto the
// drive again with new cues: the deck shows them once they are stored; where
// the drive's library refuses them, it keeps what it showed, and so does the
// drive's record that later announcements read.
TEST_F(PackingTest, ADeckHoldingTheDrivesCopyShowsTheCuesPackingAgainStored)
{
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "refused" : "stored");
        const QString song
            = makeSong(QStringLiteral("src/%1.mp3").arg(refused ? "refused" : "stored"), "A", "B", 1.0, 300);
        const QStringList ids = addToComputersLibrary(folder.file("Library"), { song });
        const PackRun first = pack(QStringList { "--ids" } + ids);
        ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();

        const InProcessLibraries window(folder.file("Drives"), folder.file("Library"), usb());
        ASSERT_TRUE(window.opened);
        const auto& librarian = window.librarian;
        const auto source = librarian->findTrackByPath(song.toStdString());
        const QString copyPath = copyOnDrive(music(usb()), song);
        const auto copy = librarian->findTrackByPath(copyPath.toStdString());
        ASSERT_TRUE(source && copy);

        // The deck holds the drive's copy, read before the collection's new cue.
        const ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
        const ulvo::refptr<LibrarianTrackData> deck(
            new LibrarianTrackData(copy, librarian, copyPath, nullptr, std::make_shared<ulvoFileFormats>(),
                { 78.0, 155.0 }, ulvo::weakptr<LibrarianController>(controller), LibrarianTrackDataEnums::NoHistory));
        ASSERT_FALSE(deck->cueData()->exists(5));

        const auto sourceData = librarian->getOrCreatePerformanceDataByUniversalId(source->getUniversalId());
        ASSERT_TRUE(sourceData);
        CueData cues(8);
        cues.setQuickCuePosition(5, 22050.0);
        const QByteArray wrapped = PerformanceDataColumns::wrap(PerformanceDataColumn::QuickCues, cues.serialize());
        sourceData->_quickCues.setValue(librarian::Bytes(wrapped.begin(), wrapped.end()));
        const auto computer = source->getDatabase().lock();
        ASSERT_TRUE(computer);
        ASSERT_EQ(sourceData->save(*computer->getDatabaseConnectionPerformanceData()), librarian::Ok);
        const QString performanceData = library(usb()) + "/p.db";
        if (refused)
            testsupport::sqliteWaiting(performanceData,
                "CREATE TRIGGER refuse BEFORE UPDATE ON PerformanceData BEGIN SELECT RAISE(ABORT, 'refused'); END;");

        auto job
            = QSharedPointer<PackTracksJob>::create(librarian, library(usb()), window.map.get(), window.preferences);
        job->setTracksToPack({ source });
        job->blockingExecute();
        EXPECT_EQ(job->filesCopied(), 0);
        const QString stored = testsupport::sqliteWaiting(performanceData,
            "SELECT hex(quickCues) FROM PerformanceData WHERE id = " + QString::number(copy->_id.getValue()));
        EXPECT_EQ(stored == QString::fromLatin1(wrapped.toHex().toUpper()), !refused);
        if (!refused) {
            EXPECT_TRUE(testsupport::pumpUntil([&] { return deck->cueData()->exists(5); }));
        } else {
            // What was announced before the marker reaches the deck first.
            bool marked = false;
            QTimer::singleShot(0, [&marked] { marked = true; });
            ASSERT_TRUE(testsupport::pumpUntil([&] { return marked; }));
            EXPECT_FALSE(deck->cueData()->exists(5));
            // The drive's shared record kept what is stored: a later
            // announcement of the track shows no cue that was refused.
            const auto record = librarian->getPerformanceDataByUniversalId(copy->getUniversalId());
            ASSERT_TRUE(record);
            EXPECT_FALSE(record->_quickCues.getValue() == librarian::Bytes(wrapped.begin(), wrapped.end()));
            librarian->notifyPerformanceDataChangeObservers(copy->getUniversalId(), false);
            marked = false;
            QTimer::singleShot(0, [&marked] { marked = true; });
            ASSERT_TRUE(testsupport::pumpUntil([&] { return marked; }));
            EXPECT_FALSE(deck->cueData()->exists(5));
        }
    }
}

} // namespace
} // namespace packingtest
