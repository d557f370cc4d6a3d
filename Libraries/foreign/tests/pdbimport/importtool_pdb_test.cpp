// importtool's drive export commands on a folder-backed drive: the export
// printed, an import requested and started as the drives view does, the
// answer of a request afterwards, a forced failure, and runs killed while
// they move the drive's Serato tracks into its library and import.
#include "drivefixture.h"
#include "seratowriter.h"

#include "testsupport/besideprogram.h"
#include "testsupport/sox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <iostream>

namespace
{

using pdbimporttest::DriveFixture;
using pdbimporttest::kTracks;

struct ToolRun {
    int exitCode = -1;
    QJsonObject result;
    QString errors;
};

class ImportToolDrive : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        makeFiles();
        writeExport({});
        // The tool's drive: its library is made by the tool, not by this process.
        tool = tools.file("Roots/USB");
        QDir().mkpath(tool);
        ASSERT_EQ(
            QProcess::execute("cp", { "-R", drive() + "/PIONEER", drive() + "/Contents", drive() + "/Other", tool }),
            0);
    }

    ToolRun run(const QStringList& arguments) const
    {
        QStringList command;
        command << "--create"
                << "--library" << tools.file("Computer") << "--device-roots" << tools.file("Roots") << arguments;
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH), command);
        process.waitForFinished(120000);
        ToolRun result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    QString toolSql(const QString& statement) const
    {
        return testsupport::sqliteWaiting(
            tool + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db", statement);
    }

    testsupport::TempFolder tools;
    QString tool;
};

TEST_F(ImportToolDrive, PdbPrintsTheTablesAndEachTracksCues)
{
    const ToolRun printed = run({ "pdb", tool });
    ASSERT_EQ(printed.exitCode, 0) << printed.errors.toStdString();
    EXPECT_TRUE(printed.result.value("valid").toBool());
    EXPECT_EQ(printed.result.value("counter").toInt(), 41);
    const QJsonObject counts = printed.result.value("counts").toObject();
    EXPECT_EQ(counts.value("tracks").toInt(), 300);
    EXPECT_EQ(counts.value("playlists").toInt(), 3);
    EXPECT_EQ(counts.value("playlistItems").toInt(), 5);
    EXPECT_EQ(counts.value("artwork").toInt(), 1);
    EXPECT_EQ(printed.result.value("tracks").toArray().at(0).toObject().value("tempo").toInt(), 12850);
    EXPECT_EQ(printed.result.value("keys").toArray().at(0).toObject().value("name").toString(), "Am");
    const QJsonObject first = printed.result.value("cues").toArray().at(0).toObject();
    EXPECT_EQ(first.value("analyzePath").toString(), "/PIONEER/USBANLZ/P001/ANLZ0000.DAT");
    EXPECT_EQ(first.value("cues").toArray().at(0).toObject().value("comment").toString(), "Drop");
}

TEST_F(ImportToolDrive, DriveImportsOnceAndStoresTheCounter)
{
    const ToolRun failed = run({ "drive", tool, "--fail-in", "removal" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.result.value("status").toString(), "Failed");
    EXPECT_EQ(failed.result.value("stored").toInt(), 0);
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "0");

    const ToolRun aborted = run({ "drive", tool, "--abort-in", "playlists" });
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_EQ(aborted.result.value("status").toString(), "Aborted");
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "0");

    const ToolRun imported = run({ "drive", tool });
    ASSERT_EQ(imported.exitCode, 0) << imported.errors.toStdString();
    EXPECT_TRUE(imported.result.value("offered").toBool());
    EXPECT_EQ(imported.result.value("status").toString(), "Success");
    EXPECT_EQ(imported.result.value("counter").toInt(), 41);
    EXPECT_EQ(imported.result.value("stored").toInt(), 41);
    EXPECT_EQ(imported.result.value("imported").toInt(), 300);
    EXPECT_EQ(imported.result.value("playlists").toInt(), 3);
    EXPECT_EQ(toolSql("SELECT COUNT(*) FROM Track"), "300");

    const ToolRun asked = run({ "drive-request", tool });
    ASSERT_EQ(asked.exitCode, 0) << asked.errors.toStdString();
    EXPECT_FALSE(asked.result.value("offered").toBool());
    EXPECT_EQ(run({ "drive", tool, "--fail-in", "nowhere" }).exitCode, 2);
}

TEST_F(ImportToolDrive, AKilledImportKeepsEachMoveWholeAndTheNextRunCompletes)
{
    // The drive's Serato library lists every seventh file of the export,
    // spread over its batches: a whole run moves them into the drive's
    // library, then imports the export.
    constexpr int kStep = 7;
    const int listed = (kTracks + kStep - 1) / kStep;
    seratotest::Library serato;
    for (int id = 1; id <= kTracks; id += kStep)
        serato.database += seratotest::track(filePath(id).mid(1));
    ASSERT_TRUE(serato.write(tool));
    const QString music = tools.file("Music");
    ASSERT_TRUE(QDir().mkpath(music));
    const QString library = tool + QString::fromStdString(librarian::Librarian::kLibraryDirectory);
    const auto sql = [&](const char* file, const QString& statement) {
        return testsupport::sqliteWaiting(library + "/" + file, statement);
    };
    // A Serato row still on its own whose file the drive's library holds: a
    // move half made (the drive's library committed, the mirror not).
    const auto halfMoved = [&] {
        return sql("sm.db",
            QStringLiteral("ATTACH '%1/m.db' AS drive; SELECT count(*) FROM Track s WHERE NOT s.isExternalTrack AND "
                           "s.path IN (SELECT path FROM drive.Track)")
                .arg(library));
    };
    // Killed once `killAt` progress messages were printed; whether it ran to its end, and its messages.
    const auto killedAt = [&](int killAt) {
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH),
            { "--create", "--library", tools.file("Computer"), "--device-roots", tools.file("Roots"), "drive", tool });
        EXPECT_TRUE(process.waitForStarted());
        QByteArray errors;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
            if (killAt > 0 && errors.count("message: ") >= killAt) {
                process.kill();
                break;
            }
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
        }
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(60000));
        }
        errors += process.readAllStandardError();
        QStringList messages;
        for (const QByteArray& line : errors.split('\n'))
            if (line.startsWith("message: "))
                messages.append(QString::fromUtf8(line.mid(9)));
        return std::make_pair(process.exitStatus() == QProcess::NormalExit, messages);
    };
    // The drive's Serato mirror made once, its library folders kept and put back before each run.
    const QString computer = tools.file("Computer");
    const auto fresh = [&] {
        for (const QString& folder : { library, computer }) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_EQ(QProcess::execute("cp", { "-R", folder + ".kept", folder }), 0);
        }
    };
    {
        const ToolRun mirrored = run({ "serato", "--music", music });
        ASSERT_EQ(mirrored.exitCode, 0) << mirrored.errors.toStdString();
        ASSERT_EQ(sql("sm.db", "SELECT count(*) FROM Track WHERE NOT isExternalTrack"), QString::number(listed));
        for (const QString& folder : { library, computer })
            ASSERT_EQ(QProcess::execute("cp", { "-R", folder, folder + ".kept" }), 0);
    }
    fresh();
    const auto [finished, messages] = killedAt(0);
    ASSERT_TRUE(finished);
    ASSERT_EQ(sql("sm.db", "SELECT count(*) FROM Track WHERE isExternalTrack"), QString::number(listed))
        << "a whole run moves every Serato track";
    // At each message of the moves and the first of the import (the moves
    // done, the import's transaction begun), then over the rest of the run.
    const int imports = static_cast<int>(messages.indexOf(QStringLiteral("Importing Tracks"))) + 1;
    ASSERT_GT(imports, 1) << messages.join(" | ").toStdString();
    std::vector<int> points;
    for (int at = 1; at <= imports + 1; ++at)
        points.push_back(at);
    for (int k = 1; k <= 2; ++k)
        points.push_back(imports + 1 + (static_cast<int>(messages.size()) - imports - 1) * k / 3);
    int kills = 0;
    int movedBefore = 0;
    int cut = 0;
    for (const int at : points) {
        SCOPED_TRACE("killed at message " + std::to_string(at));
        fresh();
        kills += killedAt(at).first ? 0 : 1;
        for (const char* file : { "m.db", "p.db", "sm.db", "sp.db" })
            EXPECT_EQ(sql(file, "PRAGMA integrity_check"), "ok") << file;
        // A kill between the commits of a batch of moves leaves that one
        // batch half made: the Serato tracks of 128 rows of the export.
        const int half = halfMoved().toInt();
        EXPECT_LE(half, (128 + kStep - 1) / kStep);
        cut += half;
        movedBefore += sql("sm.db", "SELECT count(*) FROM Track WHERE isExternalTrack").toInt() > 0 ? 1 : 0;
        // The next run completes: every track moved and imported, counted as a whole run counts them.
        const ToolRun again = run({ "drive", tool });
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_EQ(again.result.value("imported").toInt(), kTracks) << again.errors.toStdString();
        EXPECT_EQ(sql("m.db", "SELECT count(*) FROM Track"), QString::number(kTracks));
        EXPECT_EQ(sql("sm.db", "SELECT count(*) FROM Track WHERE isExternalTrack"), QString::number(listed));
        EXPECT_EQ(halfMoved(), "0");
    }
    std::cout << kills << " of " << points.size() << " runs killed, " << movedBefore << " after some moves, " << cut
              << " with a move half made; every next run completed\n";
    EXPECT_GE(kills, static_cast<int>(points.size()) / 2);
}

// SQLite's file change counter (bytes 24-27 of the header): one more for
// each transaction that wrote the file, so many commits of it, each with
// its syncs.
int changeCounter(const QString& file)
{
    QFile database(file);
    if (!database.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = database.read(28);
    if (header.size() < 28)
        return -1;
    return static_cast<int>(static_cast<unsigned char>(header[24]) << 24 | static_cast<unsigned char>(header[25]) << 16
        | static_cast<unsigned char>(header[26]) << 8 | static_cast<unsigned char>(header[27]));
}

// The moves of the drive's Serato tracks into its library are committed a
// batch at a time, not one move at a time: the files' commits (and syncs)
// do not grow with the tracks moved.
TEST_F(ImportToolDrive, TheMovesOfABatchOfSeratoTracksShareTheirCommits)
{
    seratotest::Library serato;
    for (int id = 1; id <= kTracks; ++id)
        serato.database += seratotest::track(filePath(id).mid(1));
    ASSERT_TRUE(serato.write(tool));
    const QString music = tools.file("Music");
    ASSERT_TRUE(QDir().mkpath(music));
    const ToolRun mirrored = run({ "serato", "--music", music });
    ASSERT_EQ(mirrored.exitCode, 0) << mirrored.errors.toStdString();
    const QString library = tool + QString::fromStdString(librarian::Librarian::kLibraryDirectory);
    const auto counters = [&] {
        std::vector<int> all;
        for (const char* file : { "m.db", "p.db", "sm.db", "sp.db" })
            all.push_back(changeCounter(library + "/" + file));
        return all;
    };
    const std::vector<int> before = counters();
    const ToolRun imported = run({ "drive", tool });
    ASSERT_EQ(imported.exitCode, 0) << imported.errors.toStdString();
    ASSERT_EQ(testsupport::sqliteWaiting(library + "/sm.db", "SELECT count(*) FROM Track WHERE isExternalTrack"),
        QString::number(kTracks));
    const std::vector<int> after = counters();
    // 300 moves in three batches: a commit of each file per batch, and the
    // import's own few.
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(before[i], 0);
        EXPECT_LE(after[i] - before[i], 8) << "commits of the file for " << kTracks << " moves";
    }
}

} // namespace
