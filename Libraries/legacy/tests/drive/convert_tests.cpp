// legacy_convert on generated libraries onto folder-backed drives, checked
// with the drive-database inspector: every index, the genre list, records,
// lookups, orders, information rows, memos and list files; a second run,
// deletions and updates without stale entries; refused names; a missing
// locale; a damaged workspace; a writer killed mid-run.

#include "legacy/container.h"
#include "legacy/database.h"
#include "legacy/qbeappli.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"

#include "converttestsupport.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cctype>

#include <signal.h>

namespace
{

using namespace converttest;

// The test's own title order: a leading article skipped, case folded.
std::string orderKey(const QString& title)
{
    std::string t = title.toLower().toStdString();
    for (const char* article : { "the ", "a ", "an " })
        if (t.rfind(article, 0) == 0) {
            t = t.substr(std::char_traits<char>::length(article));
            break;
        }
    return t;
}

TEST_F(ConvertTest, GeneratedLibraryPassesTheInspector)
{
    if (m_sox.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    const std::vector<Spec> specs = library(12);
    expectCounts(convert(json(specs, specs.size())), 12, 0, 0);
    const QJsonObject ix = inspect();

    EXPECT_EQ(ix.size(), 51);
    for (const char* name : { "MSC_MST", "TTB_SRT", "GNRSRT", "GNR_UNQ_USR_SRT", "KEY_SCH", "INFORMATION" })
        EXPECT_TRUE(ix.contains(name)) << name;
    const QJsonObject genres = entries(ix, "GNR_UNQ_USR_SRT");
    EXPECT_EQ(genres.size(), 296);
    for (const char* genre : { "Blues", "blues", "A capella", "a capella", "SynthPop", "synthpop" })
        EXPECT_EQ(genres.value(genre).toArray(), QJsonArray({ 1 })) << genre;

    const std::map<QString, unsigned> byPath = ids(ix);
    ASSERT_EQ(byPath.size(), specs.size());
    const QJsonObject master = entries(ix, "MSC_MST");
    const QJsonObject bpm = entries(ix, "BPM_TBL");
    const QJsonObject artists = entries(ix, "ART_MST");
    for (const Spec& s : specs) {
        const unsigned id = byPath.at(fullPath(s));
        const QJsonObject record = master.value(QString::number(id)).toObject();
        EXPECT_EQ(record.value("tempo").toInt(), s.bpm + 1);
        EXPECT_EQ(record.value("play_count").toInt(), 1);
        EXPECT_EQ(artists.value(QString::number(record.value("artist").toInt())).toString(), s.artist.trimmed());
        EXPECT_TRUE(bpm.value(QString::number(s.bpm + 1)).toArray().contains(static_cast<double>(id)));
        // The music file and its memo.
        EXPECT_EQ(readBytes(drivePath(fullPath(s))).size(), readBytes((m_dir + "/src/0.wav").toStdString()).size());
        const QString memo = s.folder + ".ZDJMEMO/" + QString(s.file).replace(".wav", ".mwv");
        EXPECT_TRUE(exists(drivePath(memo))) << memo.toStdString();
        EXPECT_EQ(run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH),
                      { "--check", "--memo", QString::fromStdString(drivePath(memo)) })
                      .exitCode,
            0);
    }
    EXPECT_EQ(artists.size(), 3) << "leading spaces make no second artist";
    const QJsonObject information = entries(ix, "INFORMATION");
    ASSERT_EQ(information.size(), 1);
    EXPECT_EQ(information.value("1").toObject(), (QJsonObject { { "first", 1 }, { "second", 0 }, { "flag", 1 } }));
    expectNoStaleEntry(ix);

    // The lists, with their CRCs.
    const Bytes mix = readBytes(drivePath("KESTROMDJ2/.PLAYLIST/Mix.dpl"));
    EXPECT_TRUE(Legacy::containerCrcHolds(mix.data(), mix.size()));
    EXPECT_EQ(Legacy::containerIds(mix.data(), mix.size()),
        std::vector<unsigned>({ byPath.at(fullPath(specs[0])), byPath.at(fullPath(specs[2])) }));
    const Bytes crate = readBytes(drivePath("KESTROMDJ2/.CRATE/Deep/House/crate.dcl"));
    EXPECT_TRUE(Legacy::containerCrcHolds(crate.data(), crate.size()));
    EXPECT_EQ(
        Legacy::containerIds(crate.data(), crate.size()), std::vector<unsigned>({ byPath.at(fullPath(specs[1])) }));
    const Bytes history = readBytes(drivePath("KESTROMDJ2/.HISTORY/History.dpl"));
    EXPECT_TRUE(Legacy::containerCrcHolds(history.data(), history.size()));
    EXPECT_EQ(
        Legacy::containerIds(history.data(), history.size()), std::vector<unsigned>({ byPath.at(fullPath(specs[2])) }));

    // The title sort index walks in the title collation.
    QbeDriver driver;
    Legacy::Database db(wide(m_drive.toStdString() + "/KESTROMDJ2/"), &driver);
    ASSERT_TRUE(db.isDatabaseOpen());
    const auto titles = db.appli()->control()->getAllStrTypeKey("TTL_SRT");
    ASSERT_TRUE(titles);
    std::vector<QString> walked;
    for (const std::wstring& t : *titles)
        walked.push_back(QString::fromStdWString(t));
    std::vector<QString> expected;
    for (const Spec& s : specs)
        expected.push_back(s.title);
    std::sort(
        expected.begin(), expected.end(), [](const QString& a, const QString& b) { return orderKey(a) < orderKey(b); });
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(db.getTrackID(wide(fullPath(specs[5]).toStdString())), byPath.at(fullPath(specs[5])));
}

TEST_F(ConvertTest, SecondRunKeepsIdsAndChangesLeaveNoStaleEntry)
{
    std::vector<Spec> specs = library(9);
    expectCounts(convert(json(specs)), 9, 0, 0);
    const std::map<QString, unsigned> first = ids(inspect());
    expectCounts(convert(json(specs)), 0, 0, 0);
    QJsonObject ix = inspect();
    EXPECT_EQ(ids(ix), first);
    EXPECT_EQ(entries(ix, "INFORMATION").size(), 2);
    expectNoStaleEntry(ix);

    // One track gone, one changed, one new.
    const Spec gone = specs[4];
    specs.erase(specs.begin() + 4);
    specs[0].artist = "Someone Else";
    specs[0].title = "Renamed";
    specs[0].bpm = 171;
    specs.push_back({ "KESTROMDJ2/ZDJ_MUSIC/New/", "new.wav", "New", "Newcomer", 90 });
    expectCounts(convert(json(specs)), 1, 1, 0);
    ix = inspect();
    expectNoStaleEntry(ix);
    const std::map<QString, unsigned> now = ids(ix);
    EXPECT_EQ(now.count(fullPath(gone)), 0u);
    EXPECT_EQ(now.at(fullPath(specs[0])), first.at(fullPath(specs[0])));
    const QJsonObject record = entries(ix, "MSC_MST").value(QString::number(now.at(fullPath(specs[0])))).toObject();
    EXPECT_EQ(record.value("tempo").toInt(), 172);
    EXPECT_TRUE(entries(ix, "TTB_SRT").contains("171"));
    EXPECT_TRUE(entries(ix, "TTL_SRT").contains("Renamed"));
    EXPECT_FALSE(exists(drivePath(gone.folder + ".ZDJMEMO/" + QString(gone.file).replace(".wav", ".mwv"))));
}

TEST_F(ConvertTest, RefusedNamesAndAMissingLocaleEndCleanly)
{
    std::vector<Spec> specs = library(3);
    specs.push_back({ "KESTROMDJ2/ZDJ_MUSIC/", QString(300, 'x') + ".wav", "Long", "A", 1 });
    specs.push_back({ "KESTROMDJ2/" + QString(250, 'f') + "/", "a.wav", "Long folder", "A", 1 });
    specs.push_back({ "KESTROMDJ2/ZDJ_MUSIC/", "sub/dir.wav", "Slash", "A", 1 });
    specs.push_back({ "KESTROMDJ2/../../outside/", "a.wav", "Escape", "A", 1 });
    specs.push_back({ "KESTROMDJ2/ZDJ_MUSIC/", "..", "Dots", "A", 1 });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "xx_XX.UTF-8");
    env.insert("LC_ALL", "xx_XX.UTF-8");
    expectCounts(convert(json(specs), env), 3, 0, 5);
    expectNoStaleEntry(inspect());
    EXPECT_FALSE(QDir(m_dir + "/outside").exists());
}

TEST_F(ConvertTest, CopiedFilesLandWhereTheRecordPointsAndARefusedTrackLeavesNone)
{
    const QString source = m_dir + "/src/plain.bin";
    QFile plain(source);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(QByteArray(4096, 'a'));
    plain.close();
    const struct {
        QString folder;
        QString file;
        QString landsAt; // empty: refused, nothing copied
    } cases[] = {
        { "KESTROMDJ2\\ZDJ_MUSIC\\Back\\", "slashed.wav", "KESTROMDJ2/ZDJ_MUSIC/Back/slashed.wav" },
        { "KESTROMDJ2/ZDJ_MUSIC/", QString(240, 'n') + ".wav", "" },
    };
    QJsonArray tracks;
    for (const auto& c : cases)
        tracks.append(QJsonObject { { "path", c.folder }, { "fileName", c.file }, { "title", c.file },
            { "artist", "A" }, { "source", source } });
    const ToolRun r = convert(QJsonObject { { "tracks", tracks } });
    expectCounts(r, 1, 0, 1);
    const std::map<QString, unsigned> held = ids(inspect());
    for (const auto& c : cases) {
        if (c.landsAt.isEmpty()) {
            EXPECT_FALSE(exists(drivePath(c.folder + c.file))) << c.file.toStdString();
            continue;
        }
        EXPECT_EQ(held.count(c.landsAt), 1u) << c.landsAt.toStdString();
        EXPECT_EQ(readBytes(drivePath(c.landsAt)).size(), 4096u) << c.landsAt.toStdString();
    }
}

TEST_F(ConvertTest, LinkedFoldersOnTheDriveLeadNothingOffIt)
{
    const QString outside = m_dir + "/music";
    ASSERT_TRUE(QDir().mkpath(outside + "/Set"));
    QFile keep(outside + "/Set/keep.wav");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("k");
    keep.close();
    const std::vector<Spec> specs = library(3);
    expectCounts(convert(json(specs)), 3, 0, 0);
    // Every folder a run empties, and a track folder, replaced by links outside.
    ASSERT_TRUE(QDir().mkpath(m_drive + "/KESTROMDJ2/ZDJ_MUSIC"));
    for (const char* folder : { ".CRATE", ".PLAYLIST", ".RECENT", ".HISTORY", "ZDJ_MUSIC/Linked" })
        ASSERT_TRUE(QDir(m_drive + "/KESTROMDJ2/" + folder).removeRecursively()
            && QFile::link(outside, m_drive + "/KESTROMDJ2/" + folder))
            << folder;
    const QString source = m_dir + "/src/plain.bin";
    QFile plain(source);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("p");
    plain.close();
    QJsonObject lib = json(specs);
    QJsonArray tracks = lib.value("tracks").toArray();
    tracks.append(QJsonObject { { "path", "KESTROMDJ2/ZDJ_MUSIC/Linked/New/" }, { "fileName", "new.wav" },
        { "title", "New" }, { "artist", "A" }, { "source", source } });
    lib.insert("tracks", tracks);
    const ToolRun r = convert(lib);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("added 0\ndeleted 0\nrefused 1\n")) << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(outside + "/Set/keep.wav"));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "Set" });
    expectNoStaleEntry(inspect());
}

TEST_F(ConvertTest, ListEntriesThatAreNoTrackAreNamedAndFailTheRun)
{
    const std::vector<Spec> specs = library(3);
    QJsonObject lib = json(specs);
    const struct {
        const char* list;
        QJsonValue value;
    } cases[] = {
        { "playlists", QJsonObject { { "Mix", QJsonArray { fullPath(specs[0]), "KESTROMDJ2/ZDJ_MUSIC/gone1.wav" } } } },
        { "crates", QJsonObject { { "Deep", QJsonArray { "KESTROMDJ2/ZDJ_MUSIC/gone2.wav" } } } },
        { "history", QJsonArray { "KESTROMDJ2/ZDJ_MUSIC/gone3.wav", fullPath(specs[1]) } },
    };
    for (const auto& c : cases)
        lib.insert(c.list, c.value);
    const ToolRun r = convert(lib);
    EXPECT_EQ(r.exitCode, 1);
    for (const char* gone : { "gone1.wav", "gone2.wav", "gone3.wav" })
        EXPECT_TRUE(r.err.contains(QStringLiteral("ZDJ_MUSIC/%1 is no track").arg(gone))) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("added 3\ndeleted 0\nrefused 0\n")) << r.out.toStdString();
    expectNoStaleEntry(inspect());
}

TEST_F(ConvertTest, DamagedWorkspaceIsMadeAnew)
{
    const std::vector<Spec> specs = library(4);
    expectCounts(convert(json(specs)), 4, 0, 0);
    const std::string control = drivePath("KESTROMDJ2/qbeWork/0.qbe");
    Bytes bytes = readBytes(control);
    ASSERT_GT(bytes.size(), 64u);
    std::fill(bytes.begin(), bytes.begin() + 64, std::uint8_t(0x5A));
    writeBytes(control, bytes);
    const ToolRun r = convert(json(specs));
    expectCounts(r, 4, 0, 0);
    EXPECT_TRUE(r.err.contains("made anew")) << r.err.toStdString();
    expectNoStaleEntry(inspect());
}

TEST_F(ConvertTest, WriterKilledMidRunLeavesADatabaseThatOpensOrIsMadeAnew)
{
    const std::vector<Spec> specs = library(400);
    QFile file(m_dir + "/lib.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(json(specs)).toJson());
    file.close();
    QProcess writer;
    writer.start(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH), { m_dir + "/lib.json", m_drive });
    ASSERT_TRUE(writer.waitForStarted());
    // Killed once some tracks are in: their memos are on the drive.
    const std::string someMemo
        = drivePath(specs[30].folder + ".ZDJMEMO/" + QString(specs[30].file).replace(".wav", ".mwv"));
    QDeadlineTimer deadline(60000);
    const auto pid = static_cast<pid_t>(writer.processId());
    while (!exists(someMemo) && writer.state() == QProcess::Running && !deadline.hasExpired())
        writer.waitForFinished(5);
    // Stopped at once, so that a busy machine cannot let it run on to the end.
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(exists(someMemo)) << "the writer wrote no memo in time";
    ASSERT_EQ(writer.state(), QProcess::Running) << "the writer ended before it could be stopped";
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));

    const ToolRun r = convert(json(specs));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("deleted 0\nrefused 0\n")) << r.out.toStdString();
    const QJsonObject ix = inspect();
    expectNoStaleEntry(ix);
    EXPECT_EQ(ids(ix).size(), specs.size());
}

} // namespace
