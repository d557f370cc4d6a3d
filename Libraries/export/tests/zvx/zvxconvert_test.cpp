// exporttool zvx-convert on folder drives packed by exporttool and analysed
// by analysisctl: the files in the older controller's music folder, the
// legacy database as the inspector reads it, the memos, the drive's
// library after the moves, an abort in the middle and a foreign database.
#include "zvxfixture.h"

#include "legacy/database.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/waveform/waveformdata.h"

namespace packingtest
{
namespace
{

TEST_F(ZvxConvertTest, PackedTracksMoveIntoLetterFoldersWithMemosAndTheLibraryFollows)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", QString::fromUtf8("Æther"), 400),
        song("c.mp3", " lead space", 500), song("d.mp3", "", 600), song("e.mp3", QString::fromUtf8("éclair"), 700),
        song("f.mp3", "Kept", 800) });
    sql(usb(), "UPDATE MetaDataInteger SET value = 0 WHERE type = 12 AND id = " + trackId("f.mp3"));
    setMainCue("a.mp3", 44100);

    const PackRun run = convert();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.status(), "Success");
    EXPECT_EQ(run.outcome.value("moved").toInt(), 5);
    EXPECT_EQ(run.outcome.value("incompatible").toInt(), 1);
    EXPECT_TRUE(run.messages().contains("Finalizing ZVX7000 database"));
    // What is left after each track: none after the last.
    EXPECT_TRUE(run.messages().contains("1 track remaining")) << run.messages().join(" | ").toStdString();
    EXPECT_TRUE(run.messages().contains("0 tracks remaining")) << run.messages().join(" | ").toStdString();
    EXPECT_FALSE(run.messages().contains("1 tracks remaining"));
    // The legacy database's console lines go to the log, not as bare lines.
    for (const char* bare : { "Error : no workspace", "Success : workspace created", "Legacy Database" })
        EXPECT_FALSE(run.errors.contains(QLatin1String(bare))) << run.errors.toStdString();

    const QStringList placed = filesBelow(zdj());
    EXPECT_TRUE(placed.contains("A/Artist Name/Alb/a.mp3")) << placed.join(", ").toStdString();
    EXPECT_TRUE(placed.contains(QString::fromUtf8("Æ/Æther/Alb/b.mp3"))) << placed.join(", ").toStdString();
    EXPECT_TRUE(placed.contains("#etc/ lead space/Alb/c.mp3")) << placed.join(", ").toStdString();
    EXPECT_TRUE(placed.contains("#etc/Unknown/Alb/d.mp3")) << placed.join(", ").toStdString();
    EXPECT_TRUE(placed.contains(QString::fromUtf8("É/éclair/Alb/e.mp3"))) << placed.join(", ").toStdString();
    EXPECT_TRUE(placed.contains("A/Artist Name/Alb/.ZDJMEMO/a.mmp")) << placed.join(", ").toStdString();

    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3" })
        EXPECT_TRUE(json.contains(name)) << name;
    EXPECT_FALSE(json.contains("f.mp3"));
    EXPECT_EQ(memo(zdj() + "/A/Artist Name/Alb/.ZDJMEMO/a.mmp").value("cues").toObject().value("CUEP").toInt(), 1000);

    // Every library path resolves; the incompatible track keeps its own.
    for (const QString& path : trackPaths())
        EXPECT_TRUE(QFileInfo::exists(library(usb()) + "/" + path)) << path.toStdString();
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track WHERE filename = 'f.mp3'"), "Music/Kept/Alb/f.mp3");
    EXPECT_EQ(sql(usb(), "SELECT path FROM Track WHERE filename = 'e.mp3'"),
        QString::fromUtf8("../KESTROMDJ2/ZDJ_MUSIC/É/éclair/Alb/e.mp3"));
    // The folders the moves emptied are gone.
    EXPECT_FALSE(QFileInfo::exists(music(usb()) + "/Artist Name"));
    EXPECT_TRUE(QFileInfo::exists(music(usb()) + "/Kept/Alb/f.mp3"));

    // What the hardware played stays in its history across the next run.
    unsigned played = 0;
    {
        QbeDriver driver;
        Legacy::Database drive(
            Util::StringToWString((legacy() + "/").toStdString()), &driver, Util::StringToWString(usb().toStdString()));
        ASSERT_TRUE(drive.isDatabaseOpen());
        played = drive.getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/A/Artist Name/Alb/a.mp3");
        ASSERT_NE(played, 0u);
        drive.getHistory().tracks() = { played, played };
        ASSERT_TRUE(drive.getHistory().storeContainer());
        drive.getRecent().tracks() = { played };
        ASSERT_TRUE(drive.SaveDatabase());
        drive.closeDatabase();
    }

    // A second run updates in place: nothing moves again, the check holds.
    const PackRun again = convert();
    EXPECT_EQ(again.status(), "Success") << again.errors.toStdString();
    EXPECT_EQ(again.outcome.value("moved").toInt(), 0);
    EXPECT_EQ(filesBelow(zdj()), placed);
    inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_EQ(containerIds(legacy() + "/.HISTORY/History.dpl"), (QJsonArray { int(played), int(played) }));
    EXPECT_FALSE(QFileInfo::exists(legacy() + "/.RECENT"));
}

TEST_F(ZvxConvertTest, CratesKeepTheirTreeAndPlaylistsTheirNames)
{
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--crate", "Rock", song("a.mp3", "Artist Name", 300) });
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--crate", "Jazz", song("b.mp3", "Band", 400) });
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--crate", "Jazz/Live", song("c.mp3", "Cello", 500) });
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--crate", "Jazz/Live/Old", song("d.mp3", "Drums", 600) });
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--crate", "Rock/Blues", folder.file("src/b.mp3") });
    tool(ULVO_LIBJOBS_TOOL_PATH,
        { "add", "--playlist", "Warm <up>", folder.file("src/a.mp3"), folder.file("src/c.mp3") });
    tool(ULVO_LIBJOBS_TOOL_PATH, { "add", "--playlist", "Warm <up>", folder.file("src/a.mp3") });
    for (const QStringList& list :
        { QStringList { "Rock" }, QStringList { "Jazz" }, QStringList { "--as", "playlist", "Warm <up>" } })
        tool(ULVO_EXPORTTOOL_PATH, QStringList { "pack-list", "--drive", usb() } + list);
    analyseAndMark();

    const PackRun run = convert();
    ASSERT_EQ(run.status(), "Success") << run.errors.toStdString();
    EXPECT_EQ(run.outcome.value("crates").toInt(), 5);
    EXPECT_EQ(run.outcome.value("playlists").toInt(), 1);
    const QString crates = legacy() + "/.CRATE";
    // A crate holds the tracks of the crates below it too, each once.
    const std::pair<const char*, int> sizes[]
        = { { "Rock", 2 }, { "Rock/Blues", 1 }, { "Jazz", 3 }, { "Jazz/Live", 2 }, { "Jazz/Live/Old", 1 } };
    for (const auto& [crate, size] : sizes)
        EXPECT_EQ(containerIds(crates + "/" + crate + "/crate.dcl").size(), size) << crate;
    EXPECT_EQ(containerIds(crates + "/Rock/Blues/crate.dcl").at(0), containerIds(crates + "/Jazz/crate.dcl").at(0));
    // "<" and ">" are no characters of a file name; the playlist keeps its
    // repeated track.
    const QJsonArray playlist = containerIds(legacy() + "/.PLAYLIST/Warm _up_.dpl");
    ASSERT_EQ(playlist.size(), 3) << run.errors.toStdString();
    EXPECT_EQ(playlist.at(0), playlist.at(2));
    EXPECT_EQ(containerIds(crates + "/Rock/crate.dcl").at(0), playlist.at(0));
    bool ok = false;
    inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
}

TEST_F(ZvxConvertTest, AnAbortPutsEveryFileBackAndKeepsWhatTheDriveHeldBefore)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400) });
    ASSERT_EQ(convert().status(), "Success");
    const QStringList before = filesBelow(zdj());
    ASSERT_EQ(before.size(), 4) << before.join(", ").toStdString();

    prepare({ song("c.mp3", "Cello", 500), song("d.mp3", "Drums", 600), song("e.mp3", "Echo", 700) });
    const QMap<QString, QByteArray> packed = hashes(music(usb()));
    ASSERT_EQ(packed.size(), 3);
    const QStringList pathsBefore = trackPaths();

    // Two tracks are converted (the two earlier ones), the third stops it.
    const PackRun run = convert({ "--abort-after", "3" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Aborted") << run.errors.toStdString();
    EXPECT_TRUE(run.messages().contains("Rolling back database"));
    EXPECT_EQ(hashes(music(usb())), packed);
    EXPECT_EQ(filesBelow(zdj()), before);
    EXPECT_EQ(trackPaths(), pathsBefore);
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_TRUE(json.contains("a.mp3"));
    EXPECT_TRUE(json.contains("b.mp3"));
    EXPECT_FALSE(json.contains("c.mp3"));

    // The next full run converts the rest.
    const PackRun full = convert();
    EXPECT_EQ(full.status(), "Success") << full.errors.toStdString();
    EXPECT_EQ(full.outcome.value("moved").toInt(), 3);
}

// A legacy database that takes no more tracks fails the run and says how
// many did not fit; the tracks it holds stay, also the ones the library
// lists after the first that did not fit.
TEST_F(ZvxConvertTest, AFullLegacyDatabaseFailsTheRunCountsWhatDidNotFitAndKeepsWhatItHolds)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400), song("c.mp3", "Cello", 500) });
    ASSERT_EQ(convert().status(), "Success");
    // The first track's record goes, so the database holds two and the
    // library's first track is new to it.
    {
        QbeDriver driver;
        Legacy::Database drive(
            Util::StringToWString((legacy() + "/").toStdString()), &driver, Util::StringToWString(usb().toStdString()));
        ASSERT_TRUE(drive.isDatabaseOpen());
        const unsigned first = drive.getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/A/Artist Name/Alb/a.mp3");
        ASSERT_NE(first, 0u);
        ASSERT_TRUE(drive.DeleteTrack(first));
        ASSERT_TRUE(drive.SaveDatabase());
        drive.closeDatabase();
    }
    const QStringList placed = filesBelow(zdj());

    const PackRun run = convert({ "--track-limit", "2" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.status(), "Failed") << run.errors.toStdString();
    EXPECT_EQ(run.outcome.value("notFitted").toInt(), 1);
    EXPECT_EQ(run.outcome.value("converted").toInt(), 2);
    EXPECT_TRUE(run.outcome.value("error").toObject().value("message").toString().contains(
        "is full: 1 track did not fit; the 2 tracks converted are kept"))
        << QJsonDocument(run.outcome).toJson().toStdString();
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_FALSE(json.contains("a.mp3"));
    EXPECT_TRUE(json.contains("b.mp3")) << "a record after the full point is kept";
    EXPECT_TRUE(json.contains("c.mp3"));
    EXPECT_EQ(filesBelow(zdj()), placed) << "nothing moved, nothing removed";
    for (const QString& path : trackPaths())
        EXPECT_TRUE(QFileInfo::exists(library(usb()) + "/" + path)) << path.toStdString();

    // Room again: the next run converts it.
    const PackRun again = convert();
    EXPECT_EQ(again.status(), "Success") << again.errors.toStdString();
    EXPECT_EQ(again.outcome.value("notFitted").toInt(), 0);
    EXPECT_TRUE(inspect(ok).contains("a.mp3"));
}

TEST_F(ZvxConvertTest, AnAbortAtTheSecondOfFiveTracksLeavesTheMusicFolderWithoutFiles)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400), song("c.mp3", "Cello", 500),
        song("d.mp3", "Drums", 600), song("e.mp3", "Echo", 700) });
    const QMap<QString, QByteArray> packed = hashes(music(usb()));
    const PackRun run = convert({ "--abort-after", "2" });
    EXPECT_EQ(run.status(), "Aborted") << run.errors.toStdString();
    EXPECT_EQ(run.outcome.value("converted").toInt(), 2);
    EXPECT_EQ(hashes(music(usb())), packed);
    EXPECT_TRUE(filesBelow(zdj()).isEmpty()) << filesBelow(zdj()).join(", ").toStdString();
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_FALSE(json.contains("a.mp3"));
}

// The legacy tracks an aborted run had not reached yet are still the
// hardware's: the database keeps them, and the memos beside their files.
TEST_F(ZvxConvertTest, AnAbortKeepsTheLegacyTracksTheRunHadNotReachedYet)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400), song("c.mp3", "Cello", 500) });
    ASSERT_EQ(convert().status(), "Success");
    const QStringList before = filesBelow(zdj());
    bool ok = false;
    const QString held = inspect(ok);
    ASSERT_TRUE(ok) << lastErrors.toStdString();
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3" })
        ASSERT_TRUE(held.contains(name)) << name;

    const PackRun run = convert({ "--abort-after", "1" });
    EXPECT_EQ(run.status(), "Aborted") << run.errors.toStdString();
    EXPECT_EQ(run.outcome.value("converted").toInt(), 1);
    EXPECT_EQ(filesBelow(zdj()), before);
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    for (const char* name : { "a.mp3", "b.mp3", "c.mp3" })
        EXPECT_TRUE(json.contains(name)) << name;
}

TEST_F(ZvxConvertTest, AFileAlreadyInPlaceIsNeverReplaced)
{
    prepare({ song("a.mp3", "Artist Name", 300) });
    QDir().mkpath(zdj() + "/A/Artist Name/Alb");
    QFile stranger(zdj() + "/A/Artist Name/Alb/a.mp3");
    ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
    stranger.write("someone else's file");
    stranger.close();

    const PackRun run = convert();
    EXPECT_EQ(run.status(), "Success") << run.errors.toStdString();
    QFile kept(zdj() + "/A/Artist Name/Alb/a.mp3");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's file"));
    EXPECT_TRUE(QFileInfo::exists(zdj() + "/A/Artist Name/Alb/a 0.mp3"));
    EXPECT_EQ(sql(usb(), "SELECT path || '|' || filename FROM Track"),
        "../KESTROMDJ2/ZDJ_MUSIC/A/Artist Name/Alb/a 0.mp3|a 0.mp3");
}

TEST_F(ZvxConvertTest, AForeignLegacyDatabaseIsWipedOnlyBelowTheDrive)
{
    prepare({ song("a.mp3", "Artist Name", 300) });
    {
        QbeDriver driver;
        QDir().mkpath(legacy());
        Legacy::Database foreign(
            Util::StringToWString((legacy() + "/").toStdString()), &driver, Util::StringToWString(usb().toStdString()));
        ASSERT_TRUE(foreign.isDatabaseOpen());
        Legacy::Track track;
        static_cast<void>(track.setStringMetadataValue(Legacy::Track::Path, L"Other/"));
        track.setFileName(L"x.mp3");
        ASSERT_GT(foreign.AddTrack(&track), 0);
        ASSERT_TRUE(foreign.SaveDatabase());
        foreign.closeDatabase();
    }
    for (const QString& memoFolder : { usb() + "/Other/.ZDJMEMO", folder.file("Drives/Elsewhere/.ZDJMEMO") }) {
        QDir().mkpath(memoFolder);
        QFile memo(memoFolder + "/x.mmp");
        ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
    }

    const PackRun run = convert();
    EXPECT_EQ(run.status(), "Success") << run.errors.toStdString();
    EXPECT_TRUE(run.messages().contains("Removing old ZVX7000 database"));
    EXPECT_FALSE(QFileInfo::exists(usb() + "/Other/.ZDJMEMO"));
    EXPECT_TRUE(QFileInfo::exists(folder.file("Drives/Elsewhere/.ZDJMEMO/x.mmp")));
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_TRUE(json.contains("a.mp3"));
    EXPECT_FALSE(json.contains("x.mp3"));
}

TEST_F(ZvxConvertTest, UnanalysedTracksAreLeftOutOrAnalysedFirst)
{
    const PackRun packed = pack({ "--files", song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400) });
    ASSERT_EQ(packed.status(), "Success");
    sql(usb(), "UPDATE MetaDataInteger SET value = 1 WHERE type = 12");

    // Going on without them, as the dialog's "Continue" does.
    const PackRun run = convert();
    EXPECT_EQ(run.status(), "Success") << run.errors.toStdString();
    EXPECT_EQ(run.outcome.value("unanalysedFound").toInt(), 2);
    EXPECT_EQ(run.outcome.value("unanalysed").toInt(), 2);
    EXPECT_EQ(run.outcome.value("moved").toInt(), 0);
    EXPECT_EQ(filesBelow(music(usb())).size(), 2);

    // Asked to analyse first: the analysis runs, then the conversion.
    const PackRun analysed = convert({ "--analyse" });
    EXPECT_EQ(analysed.exitCode, 0) << analysed.errors.toStdString();
    EXPECT_EQ(analysed.status(), "Success");
    EXPECT_EQ(analysed.outcome.value("queued").toInt(), 2);
    EXPECT_EQ(analysed.outcome.value("unanalysed").toInt(), 0);
    EXPECT_EQ(analysed.outcome.value("moved").toInt(), 2);
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_TRUE(json.contains("a.mp3"));
}

// The drive library's file has lost its track table: the library is refused
// before the run starts, and every legacy track and moved file stays; with
// the library whole again the next run keeps them. (A read that fails while
// the library is open is ZvxUnreadableLibraryTest's.)
TEST_F(ZvxConvertTest, ALibraryWithoutItsTrackTableIsRefusedAndRemovesNothing)
{
    prepare({ song("a.mp3", "Artist Name", 300), song("b.mp3", "Band", 400) });
    ASSERT_EQ(convert().status(), "Success");
    const QMap<QString, QByteArray> before = hashes(legacy());
    const QString metaData = library(usb()) + "/m.db";
    ASSERT_TRUE(QFile::copy(metaData, folder.file("m.db")));
    sql(usb(), "DROP TABLE Track");

    const PackRun run = convert();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.status(), "Success");
    EXPECT_TRUE(run.errors.contains("table Track is missing")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("was refused; nothing was done")) << run.errors.toStdString();
    EXPECT_EQ(hashes(legacy()), before) << "the legacy database and the moved files stay as they were";

    ASSERT_TRUE(QFile::remove(metaData));
    ASSERT_TRUE(QFile::copy(folder.file("m.db"), metaData));
    const PackRun again = convert();
    EXPECT_EQ(again.status(), "Success") << again.errors.toStdString();
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_TRUE(json.contains("a.mp3"));
    EXPECT_TRUE(json.contains("b.mp3"));
}

// A drive library read whole that holds no track any more: the legacy
// tracks go with them, and the run succeeds.
TEST_F(ZvxConvertTest, ALibraryReadWholeWithoutTracksRemovesTheLegacyOnes)
{
    prepare({ song("a.mp3", "Artist Name", 300) });
    ASSERT_EQ(convert().status(), "Success");
    sql(usb(), "DELETE FROM Track");

    const PackRun run = convert();
    EXPECT_EQ(run.status(), "Success") << run.errors.toStdString();
    EXPECT_TRUE(run.messages().contains("Removing old tracks from database"));
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_FALSE(json.contains("a.mp3"));
}

TEST_F(ZvxConvertTest, UnusualTrackDataEndsCleanly)
{
    // (A short file at 320 kbit/s reads as slightly more, which the tag rule refuses.)
    prepare({ song("a.mp3", "Artist Name", 300, "256k"), song("b.mp3", "Band", 400), song("c.mp3", "Cello", 500),
        song("d.mp3", "Drums", 600), song("e.mp3", "Echo", 700) });
    // A file gone from the drive, and a track whose compatibility is not checked yet.
    ASSERT_TRUE(QFile::remove(music(usb()) + "/Echo/Alb/e.mp3"));
    sql(usb(), "UPDATE MetaDataInteger SET value = 2 WHERE type = 12 AND id = " + trackId("a.mp3"));
    // A comment of 300 bytes of three-byte characters keeps 83 of them.
    const QString euros(100, QChar(0x20AC));
    sql(usb(),
        QString("INSERT OR REPLACE INTO MetaData (id, type, text) VALUES (%1, 5, '%2')").arg(trackId("a.mp3"), euros));
    setColumn("b.mp3", PerformanceDataColumn::TrackData, TrackDataChunk(0, 0, 0.5f, -1).serialize());
    setMainCue("c.mp3", -1);
    std::vector<TriBandRms> points(5000, TriBandRms(30));
    setColumn("d.mp3", PerformanceDataColumn::OverviewWaveFormData,
        OverviewWaveformData::serialize(points.data(), points.size(), TriBandRms(30), 5000, 70));

    // The missing file fails the run; the rest is converted.
    const PackRun run = convert();
    ASSERT_EQ(run.status(), "Failed") << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errorMessage().contains("missing")) << run.errorMessage().toStdString();
    EXPECT_EQ(run.outcome.value("missing").toInt(), 1);
    EXPECT_EQ(sql(usb(), "SELECT text FROM MetaData WHERE type = 16 AND id = " + trackId("e.mp3")), "0");
    // The tags decide the unchecked track: moved when they say compatible.
    const QString checked
        = sql(usb(), "SELECT value FROM MetaDataInteger WHERE type = 12 AND id = " + trackId("a.mp3"));
    EXPECT_EQ(checked, "1");
    EXPECT_EQ(run.outcome.value("moved").toInt(), 4);
    EXPECT_EQ(run.outcome.value("incompatible").toInt(), 0);
    bool ok = false;
    const QString json = inspect(ok);
    EXPECT_TRUE(ok) << lastErrors.toStdString();
    EXPECT_TRUE(json.contains(QString(83, QChar(0x20AC))));
    EXPECT_FALSE(json.contains(QString(84, QChar(0x20AC))));
    // No usable rate: no cue time; an unset main cue stays unset.
    EXPECT_EQ(memo(zdj() + "/B/Band/Alb/.ZDJMEMO/b.mmp").value("cues").toObject().value("CUEP").toInt(), -1);
    EXPECT_EQ(memo(zdj() + "/C/Cello/Alb/.ZDJMEMO/c.mmp").value("cues").toObject().value("CUEP").toInt(), -1);
    EXPECT_EQ(memo(zdj() + "/D/Drums/Alb/.ZDJMEMO/d.mmp").value("waveforms").toObject().value("WAVE").toInt(), 1024);
}

} // namespace
} // namespace packingtest
