// The developer tool's list and unanalysed commands on a library in a folder.

#include "refreshfixtures.h"
#include "toolrun.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace
{

struct ToolLines {
    int exitCode;
    QStringList lines;
    QString errors;
};

// One library of three tagged files for every test (they only read it).
class ListToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        m_folder = new testsupport::TempFolder;
        QDir(m_folder->path()).mkpath("Drives/USB");
        QStringList files;
        for (const auto& [name, title, artist] : { std::tuple { "one.mp3", "Deep One", "Zed" },
                 std::tuple { "two.mp3", "Deep Two", "Abe" }, std::tuple { "acid.mp3", "Acid", "Abe" } }) {
            const QString path = m_folder->file(name);
            refreshfixtures::ffmpegFile(path,
                refreshfixtures::taggedMp3Arguments()
                    + QStringList { "-metadata", QStringLiteral("title=%1").arg(title), "-metadata",
                        QStringLiteral("artist=%1").arg(artist) });
            files.append(path);
        }
        ASSERT_EQ(run(QStringList { "refresh" } + files).exitCode, 0);
    }
    static void TearDownTestSuite()
    {
        delete m_folder;
        m_folder = nullptr;
    }

    static ToolLines run(const QStringList& arguments)
    {
        const libjobstest::ToolRun done = libjobstest::runTool(*m_folder, arguments);
        return { done.exitCode, done.output.split('\n', Qt::SkipEmptyParts), done.errors };
    }
    // The tsv rows' columns `column` (after the header).
    static QStringList column(const ToolLines& run, int column)
    {
        QStringList values;
        for (const QString& line : run.lines.mid(1))
            values.append(line.split('\t').value(column));
        return values;
    }

    static testsupport::TempFolder* m_folder;
};

testsupport::TempFolder* ListToolTest::m_folder = nullptr;

TEST_F(ListToolTest, ListsByArtistAndTitleAndNarrowsBySearch)
{
    const ToolLines all = run({ "list", "--format", "tsv" });
    EXPECT_EQ(all.exitCode, 0) << all.errors.toStdString();
    ASSERT_FALSE(all.lines.isEmpty());
    EXPECT_EQ(all.lines.first(), "artist\ttitle\ttempo\tkey\tgenre\tlength\trating\tadded\tanalysed");
    EXPECT_EQ(column(all, 1), (QStringList { "Acid", "Deep Two", "Deep One" }));
    EXPECT_EQ(column(all, 8), (QStringList { "no", "no", "no" }));
    EXPECT_TRUE(all.errors.contains("tracks: 3\nstatus: Success\n")) << all.errors.toStdString();

    EXPECT_EQ(
        column(run({ "list", "--format", "tsv", "--search", "deep" }), 1), (QStringList { "Deep Two", "Deep One" }));
    EXPECT_EQ(column(run({ "list", "--format", "tsv", "--search", "deep 'o" }), 1), QStringList {});
    EXPECT_EQ(column(run({ "list", "--format", "tsv", "--search", "   " }), 1).size(), 3);

    const ToolLines plain = run({ "list", "--search", "acid", "--columns", "id,path" });
    ASSERT_EQ(plain.lines.size(), 2);
    EXPECT_TRUE(plain.lines[1].endsWith("  " + m_folder->file("acid.mp3"))) << plain.lines[1].toStdString();
}

TEST_F(ListToolTest, UnknownCrateIsRefused)
{
    const ToolLines crate = run({ "list", "--crate", "House/Deep" });
    EXPECT_EQ(crate.exitCode, 1);
    EXPECT_EQ(crate.lines, QStringList {});
    EXPECT_TRUE(crate.errors.contains("error: no library holds the crate \"House/Deep\"\n"))
        << crate.errors.toStdString();
}

// The computer's collection and crates are its own library's: a drive
// below the device roots with copies of the tracks in a crate of the same
// name (as packing leaves it) adds no row to them.
TEST(ListToolDrives, TheComputersListsHoldItsOwnTracksNotADrivesCopies)
{
    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Music");
    QDir(folder.path()).mkpath("Drives/USB/Music");
    QStringList computer;
    QStringList drive;
    for (const char* title : { "Groove 145", "Late Bloom" }) {
        const QString name = QString::fromLatin1(title).replace(' ', '_') + ".mp3";
        const QStringList tags = refreshfixtures::taggedMp3Arguments()
            + QStringList { "-metadata", QStringLiteral("title=%1").arg(QLatin1String(title)) };
        computer.append(folder.file("Music/" + name));
        drive.append(folder.file("Drives/USB/Music/" + name));
        refreshfixtures::ffmpegFile(computer.back(), tags);
        refreshfixtures::ffmpegFile(drive.back(), tags);
    }
    const auto run = [&folder](const QStringList& arguments) { return libjobstest::runTool(folder, arguments); };
    ASSERT_EQ(run(QStringList { "add", "--crate", "Friday Set" } + computer).exitCode, 0);
    ASSERT_EQ(run(QStringList { "add", "--crate", "Friday Set" } + drive).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(folder.file("Drives/USB/Korvel Library/m.db")));

    for (const QStringList& arguments : { QStringList { "list", "--crate", "Friday Set" }, QStringList { "list" },
             QStringList { "list", "--search", "groove" } }) {
        const libjobstest::ToolRun listed
            = run(arguments + QStringList { "--format", "tsv", "--columns", "title,path" });
        ASSERT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
        QStringList rows = listed.output.split('\n', Qt::SkipEmptyParts).mid(1);
        for (const QString& row : rows)
            EXPECT_TRUE(row.contains(folder.file("Music/")))
                << arguments.join(' ').toStdString() << ": " << row.toStdString();
        const int expected = arguments.contains("--search") ? 1 : 2;
        EXPECT_EQ(rows.size(), expected) << arguments.join(' ').toStdString();
        EXPECT_TRUE(listed.errors.contains(QStringLiteral("tracks: %1\n").arg(expected)))
            << listed.errors.toStdString();
    }
    // The drive's own listing holds its copies.
    const libjobstest::ToolRun onDrive = run({ "list", "--drive", folder.file("Drives/USB"), "--crate", "Friday Set",
        "--format", "tsv", "--columns", "path" });
    ASSERT_EQ(onDrive.exitCode, 0) << onDrive.errors.toStdString();
    QStringList drivePaths = onDrive.output.split('\n', Qt::SkipEmptyParts).mid(1);
    drivePaths.sort();
    EXPECT_EQ(drivePaths, drive);
    EXPECT_EQ(run({ "list", "--drive", folder.file("Drives/None") }).exitCode, 1);
    // The drive's crate is still whole in its own library.
    EXPECT_EQ(testsupport::sqliteWaiting(folder.file("Drives/USB/Korvel Library/m.db"),
                  "SELECT trackCount FROM List WHERE title = 'Friday Set' AND type = 4")
                  .trimmed(),
        "2");
}

TEST_F(ListToolTest, APlaylistIsListedInItsOwnOrder)
{
    // Tracks already in the library join the playlist in the order given.
    ASSERT_EQ(run({ "add", "--playlist", "Set", m_folder->file("two.mp3"), m_folder->file("acid.mp3"),
                      m_folder->file("one.mp3") })
                  .exitCode,
        0);
    const ToolLines set = run({ "list", "--playlist", "Set", "--format", "tsv" });
    EXPECT_EQ(set.exitCode, 0) << set.errors.toStdString();
    EXPECT_EQ(column(set, 1), (QStringList { "Deep Two", "Acid", "Deep One" }));
    EXPECT_EQ(column(run({ "list", "--playlist", "Set", "--format", "tsv", "--order", "title" }), 1),
        (QStringList { "Acid", "Deep One", "Deep Two" }));
    EXPECT_EQ(column(run({ "list", "--playlist", "Set", "--format", "tsv", "--search", "deep" }), 1),
        (QStringList { "Deep Two", "Deep One" }));

    const ToolLines unknown = run({ "list", "--playlist", "Warm up" });
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.errors.contains("error: no library holds the playlist \"Warm up\"\n"))
        << unknown.errors.toStdString();
    EXPECT_EQ(run({ "list", "--playlist", "Set", "--crate", "A" }).exitCode, 2);
}

TEST_F(ListToolTest, UnanalysedCountsAndNamesTracks)
{
    EXPECT_EQ(run({ "unanalysed", "--count" }).lines, (QStringList { "count: 3" }));
    const ToolLines named = run({ "unanalysed" });
    ASSERT_EQ(named.lines.size(), 3);
    EXPECT_TRUE(named.lines[0].endsWith(".mp3"));
    EXPECT_EQ(named.exitCode, 0);

    const ToolLines drive = run({ "unanalysed", "--count", "--drive", m_folder->file("Drives/USB") });
    EXPECT_EQ(drive.lines, (QStringList { "count: 0" }));
    EXPECT_TRUE(drive.errors.contains("status: Success\n")) << drive.errors.toStdString();
    EXPECT_EQ(run({ "unanalysed", "--drive" }).exitCode, 2);
    EXPECT_EQ(run({ "list", "--format", "xml" }).exitCode, 2);
}

// A listing longer than the pages it is read in: every track once, in the
// order asked.
TEST(ListToolPages, EveryTrackOfAListingLongerThanAPageInItsOrder)
{
    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Library");
    const int count = static_cast<int>(librarian::Track::kTracksPerStatement) * 2 + 37;
    {
        auto library = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(library->addDefaultDevice(folder.file("Library").toStdString()));
        std::vector<librarian::Librarian::TrackWithPerformanceData> added;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = QStringLiteral("%1.wav").arg(i, 4, 10, QLatin1Char('0')).toStdString();
            track->_path.setValue(folder.file("Music/" + QString::fromStdString(name)).toStdString());
            track->_filename.setValue(name);
            track->_trackType.setValue(1);
            // Titles in the reverse of the rows' order.
            track->_title.setValue(QStringLiteral("Title %1").arg(count - i, 4, 10, QLatin1Char('0')).toStdString());
            added.emplace_back(std::move(track), std::make_shared<librarian::PerformanceData>());
        }
        ASSERT_EQ(library->addTracksWithPerformanceData(added, librarian::NormalDatabase, {}), librarian::Ok);
    }
    const libjobstest::ToolRun listed = libjobstest::runTool(
        folder, { "list", "--format", "tsv", "--columns", "title,filename,id", "--order", "title" });
    ASSERT_EQ(listed.exitCode, 0) << listed.errors.toStdString();
    const QStringList lines = listed.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), count + 1);
    EXPECT_EQ(lines.first(), "title\tfilename\tid");
    QSet<QString> ids;
    for (int row = 0; row < count; ++row) {
        const QStringList cells = lines[row + 1].split('\t');
        ASSERT_EQ(cells.size(), 3) << row;
        const int i = count - 1 - row;
        EXPECT_EQ(cells[0], QStringLiteral("Title %1").arg(count - i, 4, 10, QLatin1Char('0'))) << row;
        EXPECT_EQ(cells[1], QStringLiteral("%1.wav").arg(i, 4, 10, QLatin1Char('0'))) << row;
        ids.insert(cells[2]);
    }
    // Each row its own track.
    EXPECT_EQ(ids.size(), count);
    EXPECT_TRUE(listed.errors.contains(QStringLiteral("tracks: %1\n").arg(count))) << listed.errors.toStdString();
}

// The whole collection is read in one ordered pass; a search that every
// track matches reads the ids first and then the tracks: both list the same
// text in every format and ordering, attributes set on some tracks only.
// (Not the ids: a run numbers its tracks as it first meets them, and a
// search's index, read on a thread of its own, may meet them first.)
TEST(ListToolPages, TheWholeCollectionListsAsASearchOfEveryTrackDoes)
{
    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath("Library");
    const int count = static_cast<int>(librarian::Track::kTracksPerStatement) + 23;
    {
        auto library = std::make_shared<librarian::Librarian>();
        ASSERT_TRUE(library->addDefaultDevice(folder.file("Library").toStdString()));
        std::vector<librarian::Librarian::TrackWithPerformanceData> added;
        for (int i = 0; i < count; ++i) {
            auto track = std::make_shared<librarian::Track>();
            const std::string name = QStringLiteral("%1.wav").arg(i).toStdString();
            track->_path.setValue(folder.file("Music/" + QString::fromStdString(name)).toStdString());
            track->_filename.setValue(name);
            track->_trackType.setValue(1);
            track->_title.setValue(QStringLiteral("Title %1").arg(i % 17).toStdString());
            if (i % 3 != 0)
                track->_artist.setValue(QStringLiteral("Artist %1").arg(i % 5).toStdString());
            if (i % 4 == 0)
                track->_comment.setValue(QStringLiteral("Tab\there %1").arg(i).toStdString());
            if (i % 5 != 1)
                track->_key.setValue(i % 24);
            if (i % 2 == 0)
                track->_bpmAnalyzed.setValue(100.0 + i % 40);
            track->_rating.setValue(i % 6);
            track->_length.setValue(60 + i);
            added.emplace_back(std::move(track), std::make_shared<librarian::PerformanceData>());
        }
        ASSERT_EQ(library->addTracksWithPerformanceData(added, librarian::NormalDatabase, {}), librarian::Ok);
    }
    const QString columns = QStringLiteral(
        "artist,title,tempo,key,genre,length,rating,added,analysed,album,year,label,comment,filename,path");
    for (const char* format : { "tsv", "json", "table" }) {
        for (const char* order : { "artist", "tempo:desc", "key,rating:desc", "comment" }) {
            const QStringList arguments { "list", "--format", format, "--columns", columns, "--order", order };
            const libjobstest::ToolRun whole = libjobstest::runTool(folder, arguments);
            const libjobstest::ToolRun searched
                = libjobstest::runTool(folder, arguments + QStringList { "--search", "title" });
            const std::string what = std::string(format) + " " + order;
            ASSERT_EQ(whole.exitCode, 0) << what << whole.errors.toStdString();
            ASSERT_EQ(searched.exitCode, 0) << what << searched.errors.toStdString();
            EXPECT_EQ(whole.output, searched.output) << what;
            EXPECT_TRUE(whole.errors.contains(QStringLiteral("tracks: %1\n").arg(count)))
                << what << whole.errors.toStdString();
        }
    }
}

} // namespace
