// The drive database as the conversion uses it: a fresh drive gets every
// index and the genre list once; tracks are registered, found, updated and
// removed without leaving entries behind; refused tracks leave nothing; the
// source identifier; a damaged workspace is reported and left as it was.

#include "legacy/database.h"
#include "legacy/qbeappli.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"

#include "drivetestsupport.h"

#include <QDir>

#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using Legacy::Database;
using Legacy::Track;

namespace
{

const char* const kAllIndexes[] = { "MSC_MST", "MSC_TITLE", "MSC_MEMO", "MSC_ISFILE", "GNR_MST", "ART_MST", "ALB_MST",
    "PTH_MST", "CMM_MST", "MSK_MST", "FNM_MST", "LBL_MST", "PTH_TBL", "CMM_TBL", "MSK_TBL", "GNR_TBL", "ART_TBL",
    "ALB_TBL", "BPM_TBL", "PBC_TBL", "RYR_TBL", "DAD_TBL", "DRT_TBL", "TRN_TBL", "FNM_TBL", "MEM_TBL", "LBL_TBL",
    "BTR_TBL", "TTL_SRT", "TTB_SRT", "GNRSRT", "ART_SRT", "ALB_SRT", "CMM_SRT", "MSK_SRT", "PTH_SRT", "LBL_SRT",
    "FNM_SRT", "FPT_SRT", "TTL_UNQ_SRT", "GNR_UNQ_SRT", "ART_UNQ_SRT", "ALB_UNQ_SRT", "CMM_UNQ_SRT", "MSK_UNQ_SRT",
    "PTH_UNQ_SRT", "LBL_UNQ_SRT", "FNM_UNQ_SRT", "GNR_UNQ_USR_SRT", "KEY_SCH", "INFORMATION" };

Track makeTrack(const std::wstring& folder, const std::wstring& file, const std::wstring& artist, unsigned bpm)
{
    Track t;
    static_cast<void>(t.setStringMetadataValue(Track::Path, folder));
    t.setFileName(file);
    static_cast<void>(t.setStringMetadataValue(Track::Title, L"Title of " + file));
    static_cast<void>(t.setStringMetadataValue(Track::Artist, artist));
    static_cast<void>(t.setStringMetadataValue(Track::Album, L"Album"));
    static_cast<void>(t.setStringMetadataValue(Track::Genre, L"House"));
    static_cast<void>(t.setStringMetadataValue(Track::MusicKey, L"8A"));
    static_cast<void>(t.setIntMetadataValue(Track::Bpm, bpm));
    static_cast<void>(t.setIntMetadataValue(Track::Duration, 200000));
    return t;
}

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_drive = m_temp.path().toStdString();
        open();
    }
    void open()
    {
        m_db.reset();
        m_db = std::make_unique<Database>(drivetest::wide(root()), &m_driver);
        ASSERT_TRUE(m_db->isDatabaseOpen());
    }
    std::string root() const { return m_drive + "/KESTROMDJ2/"; }

    std::map<int, int> everyCount()
    {
        std::map<int, int> out;
        for (int s = 0; s < 63; ++s)
            if (!QbeAppli::getIndexName(s).empty() && (s < 51 || s > 53))
                out[s] = static_cast<int>(m_db->appli()->getAllDataNum(s));
        return out;
    }

    QTemporaryDir m_temp;
    std::string m_drive;
    QbeDriver m_driver;
    std::unique_ptr<Database> m_db;
};

TEST_F(DatabaseTest, FreshDriveHasEveryIndexAndTheGenresOnce)
{
    EXPECT_TRUE(drivetest::isFolder(root() + "qbeWork"));
    EXPECT_TRUE(drivetest::isFolder(root() + ".RECENT"));
    EXPECT_TRUE(drivetest::isFolder(root() + ".HISTORY"));
    EXPECT_FALSE(drivetest::exists(root() + ".CRATE"));
    EXPECT_FALSE(drivetest::exists(root() + ".PLAYLIST"));
    EXPECT_EQ(m_db->driveRoot(), drivetest::wide(m_drive));
    EXPECT_EQ(m_db->appli()->catalogueResult(), 0);
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_MUSIC_MASTER_N), 0u);
    open();
    open();
    EXPECT_EQ(m_db->appli()->catalogueResult(), 0);
    // The genre list: 148 names and their lower-case forms, entered once.
    EXPECT_EQ(m_db->appli()->control()->getCntAll(QbeAppli::IDX_UNQ_USR_GENRE_SORT), 296);
    EXPECT_EQ(m_db->appli()->control()->getBtreeIntTypeIdByStrKeyWithoutCallback(
                  QbeAppli::IDX_UNQ_USR_GENRE_SORT, L"a capella"),
        1u);
    for (const char* name : kAllIndexes)
        EXPECT_TRUE(m_db->appli()->control()->isIndex(name)) << name;
    EXPECT_TRUE(m_db->getMasterKeys().empty());
}

TEST_F(DatabaseTest, IndexNamesBySelector)
{
    const std::pair<int, const char*> cases[]
        = { { 41, "TTB_SRT" }, { 44, "GNRSRT" }, { 51, "GNR_NAME_SRT" }, { 0, "MSC_MST" }, { 35, "MEM_TBL" },
              { 62, "FNM_UNQ_SRT" }, { 12, "" }, { 19, "" }, { 36, "" }, { 39, "" }, { 63, "" }, { -1, "" } };
    for (const auto& [selector, name] : cases)
        EXPECT_EQ(QbeAppli::getIndexName(selector), name) << selector;
    EXPECT_EQ(QbeAppli::GENRE_NAMES[136], std::wstring(L"Christian Gangsta"));
    EXPECT_EQ(QbeAppli::GENRE_NAMES[147], std::wstring(L"SynthPop"));
    EXPECT_EQ(QbeAppli::tempoText(7), L"007");
    EXPECT_EQ(QbeAppli::tempoText(120), L"120");
    EXPECT_EQ(QbeAppli::tempoText(1000), L"1000");
    EXPECT_EQ(QbeAppli::WStringToLower(L"A capella \u00C9T\u00C9 42!"), L"a capella \u00E9t\u00E9 42!");
}

TEST_F(DatabaseTest, SearchColumnsAreLowerCaseWithTheFolderTail)
{
    const auto columns = QbeAppli::searchColumns(L"Ti", L"Ge", L"Ar", L"Al", L"", L"La", L"Music/Deep");
    const std::vector<std::wstring> expected { L"ti", L"ge", L"ar", L"al", L"", L"la", L"la", L"deep" };
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(QbeAppli::searchColumns(L"", L"", L"", L"", L"", L"", L"Music/")[7], L"");
    EXPECT_EQ(QbeAppli::searchColumns(L"", L"", L"", L"", L"", L"", L"NoSlash")[7], L"noslash");
}

TEST_F(DatabaseTest, TracksAreRegisteredOnceAndReadBack)
{
    Track a = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"a.wav", L"  Artist", 120);
    const std::int64_t id = m_db->AddTrack(&a);
    ASSERT_GT(id, 0);
    EXPECT_EQ(m_db->AddTrack(&a), 0);
    EXPECT_EQ(m_db->getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/a.wav"), static_cast<unsigned>(id));
    EXPECT_EQ(m_db->getTrackID(L"KESTROMDJ2\\ZDJ_MUSIC\\a.wav"), static_cast<unsigned>(id));
    EXPECT_EQ(m_db->getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/b.wav"), 0u);
    const auto track = m_db->getTrack(static_cast<unsigned>(id));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getStringMetadataValue(Track::Artist), L"Artist");
    EXPECT_EQ(track->getStringMetadataValue(Track::Path), L"KESTROMDJ2/ZDJ_MUSIC/");
    EXPECT_EQ(track->fileName(), L"a.wav");
    EXPECT_EQ(track->getStringMetadataValue(Track::Title), L"Title of a.wav");
    EXPECT_EQ(track->getIntMetadataValue(Track::Bpm), 120u);
    EXPECT_EQ(track->getIntMetadataValue(Track::PlayCount), 0u);
    EXPECT_EQ(track->driveRoot(), drivetest::wide(m_drive));
    EXPECT_FALSE(m_db->getTrack(static_cast<unsigned>(id) + 1));
    EXPECT_FALSE(m_db->getTrack(0u));
    EXPECT_EQ(m_db->appli()->getKeyAllBrowse(26), std::vector<std::uint32_t>({ 120 }));
    // Leading spaces are one value with the plain text.
    Track b = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"b.wav", L"Artist", 128);
    ASSERT_GT(m_db->AddTrack(&b), 0);
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_ARTIST_MASTER_N), 1u);
    EXPECT_EQ(m_db->appli()->getKeyAllBrowse(26), std::vector<std::uint32_t>({ 120, 128 }));
    open();
    EXPECT_EQ(m_db->getMasterKeys().size(), 2u);
    EXPECT_EQ(m_db->getTrackID(L"KESTROMDJ2/ZDJ_MUSIC/a.wav"), static_cast<unsigned>(id));
}

TEST_F(DatabaseTest, RefusedTracksLeaveNothing)
{
    const std::map<int, int> before = everyCount();
    const std::wstring longName(240, L'x');
    struct Case {
        std::wstring folder;
        std::wstring file;
    };
    const Case cases[] = {
        { L"KESTROMDJ2/ZDJ_MUSIC/" + std::wstring(20, L'f') + L"/", longName + L".wav" },
        { L"KESTROMDJ2/" + std::wstring(300, L'p') + L"/", L"a.wav" },
        { L"KESTROMDJ2/ZDJ_MUSIC/", L"a/b.wav" },
        { L"KESTROMDJ2/../../etc/", L"a.wav" },
        { L"KESTROMDJ2/ZDJ_MUSIC/", L".." },
    };
    for (const Case& c : cases) {
        Track t = makeTrack(c.folder, c.file, L"Artist", 120);
        EXPECT_EQ(m_db->AddTrack(&t), -1) << Util::WStringToString(c.file);
    }
    EXPECT_EQ(everyCount(), before);
    // Long other texts are kept to the key length, not refused.
    Track t = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"ok.wav", std::wstring(600, L'a'), 120);
    static_cast<void>(t.setStringMetadataValue(Track::Title, std::wstring(700, L't')));
    const std::int64_t id = m_db->AddTrack(&t);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(m_db->DeleteTrack(static_cast<unsigned>(id)));
    EXPECT_EQ(everyCount(), before);
}

TEST_F(DatabaseTest, RemovalAndUpdateLeaveNoStaleEntry)
{
    const std::map<int, int> before = everyCount();
    Track a = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"a.wav", L"Shared", 120);
    Track b = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"b.wav", L"Shared", 120);
    static_cast<void>(b.setStringMetadataValue(Track::Comment, L"  a comment"));
    static_cast<void>(b.setStringMetadataValue(Track::Label, L"Label"));
    const auto ida = static_cast<unsigned>(m_db->AddTrack(&a));
    const auto idb = static_cast<unsigned>(m_db->AddTrack(&b));
    ASSERT_GT(ida, 0u);
    ASSERT_GT(idb, 0u);

    // An update moves every changed value; the old ones go when unused.
    Track changed = b;
    static_cast<void>(changed.setStringMetadataValue(Track::Artist, L"Other"));
    static_cast<void>(changed.setStringMetadataValue(Track::Title, L"New title"));
    static_cast<void>(changed.setStringMetadataValue(Track::Comment, L""));
    static_cast<void>(changed.setIntMetadataValue(Track::Bpm, 128));
    ASSERT_TRUE(m_db->UpdateTrack(&changed));
    const auto track = m_db->getTrack(idb);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getStringMetadataValue(Track::Artist), L"Other");
    EXPECT_EQ(track->getStringMetadataValue(Track::Title), L"New title");
    EXPECT_EQ(track->getIntMetadataValue(Track::Bpm), 128u);
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_ARTIST_MASTER_N), 2u);
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_COMMENT_MASTER_N), 1u);
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_BPM_SORT_N), 2u);
    EXPECT_EQ(m_db->appli()->getKeyAllBrowse(26), std::vector<std::uint32_t>({ 120, 128 }));

    Track unknown = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"none.wav", L"X", 1);
    EXPECT_FALSE(m_db->UpdateTrack(&unknown));
    EXPECT_FALSE(m_db->DeleteTrack(&unknown));
    EXPECT_FALSE(m_db->DeleteTrack(12345u));

    ASSERT_TRUE(m_db->DeleteTrack(ida));
    EXPECT_EQ(m_db->appli()->getAllDataNum(QbeAppli::IDX_ARTIST_MASTER_N), 1u);
    ASSERT_TRUE(m_db->DeleteTrack(&changed));
    EXPECT_EQ(everyCount(), before);
    EXPECT_TRUE(m_db->getMasterKeys().empty());
}

// The two registrations side by side: what each stores, and that removing
// either leaves every index as it was.
TEST_F(DatabaseTest, TheBulkRegistrationKeepsTheTracksNumbersAndLeavesOutItsTexts)
{
    QbeAppli& appli = *m_db->appli();
    QbeControl& control = *appli.control();
    const std::map<int, int> before = everyCount();
    const struct {
        bool mass;
        std::uint32_t playCount, bitRate;
        std::wstring title;
        std::uint32_t memo;
        int tempoTexts, comments, labels;
        std::wstring fullPath;
    } rows[] = {
        { false, 0, 0, L"Title of m.wav", 1, 1, 1, 1, L"KESTROMDJ2\\ZDJ_MUSIC\\m.wav" },
        { true, 7, 320, L"", 2, 0, 0, 0, L"KESTROMDJ2/ZDJ_MUSIC/m.wav" },
    };
    for (const auto& row : rows) {
        Track t = makeTrack(L"KESTROMDJ2\\ZDJ_MUSIC\\", L"m.wav", L"Artist", 120);
        static_cast<void>(t.setIntMetadataValue(Track::PlayCount, 7));
        static_cast<void>(t.setIntMetadataValue(Track::BitRate, 320));
        static_cast<void>(t.setStringMetadataValue(Track::Comment, L"A comment"));
        static_cast<void>(t.setStringMetadataValue(Track::Label, L"A label"));
        const std::int64_t registered = row.mass ? appli.regMusicMasterMass(t) : appli.regMusicMaster(t);
        ASSERT_GT(registered, 0) << row.mass;
        const auto id = static_cast<std::uint32_t>(registered);
        EXPECT_EQ(appli.getFileInfoNumber(QbeAppli::IDX_PLAYBACKCOUNT_TABLE_N, id), row.playCount) << row.mass;
        EXPECT_EQ(appli.getFileInfoNumber(QbeAppli::IDX_BITRATE_TABLE_N, id), row.bitRate) << row.mass;
        EXPECT_EQ(appli.getFileInfoNumber(QbeAppli::IDX_BPM_TABLE_N, id), 120u) << row.mass;
        EXPECT_EQ(appli.getIdMaster(QbeAppli::IDX_MUSIC_TITLE_MASTER_N, id), row.title) << row.mass;
        EXPECT_EQ(appli.getFileInfoText(QbeAppli::IDX_ARTIST_MASTER_N, id), L"Artist") << row.mass;
        EXPECT_EQ(control.getMtreeBinTypeIdByIntKey("MSC_MEMO", id)->front(), row.memo) << row.mass;
        EXPECT_EQ(control.getCntBtreeKeyInt("MEM_TBL", row.memo), 1) << row.mass;
        EXPECT_EQ(appli.getAllDataNum(QbeAppli::IDX_BPM_SORT_N), before.at(41) + row.tempoTexts) << row.mass;
        EXPECT_EQ(appli.getAllDataNum(QbeAppli::IDX_COMMENT_MASTER_N), before.at(6) + row.comments) << row.mass;
        EXPECT_EQ(appli.getAllDataNum(QbeAppli::IDX_COMMENT_TABLE_N), before.at(21) + row.comments) << row.mass;
        EXPECT_EQ(appli.getAllDataNum(QbeAppli::IDX_LABEL_MASTER_N), before.at(8) + row.labels) << row.mass;
        EXPECT_EQ(appli.getAllDataNum(QbeAppli::IDX_LABEL_TABLE_N), before.at(33) + row.labels) << row.mass;
        EXPECT_EQ(appli.getKeyOfSameData(row.fullPath), id) << row.mass;
        EXPECT_TRUE(appli.deleteIndexData(id)) << row.mass;
        EXPECT_EQ(everyCount(), before) << row.mass;
    }
}

TEST_F(DatabaseTest, SingleStepsOnTheNamedIndexes)
{
    QbeAppli& appli = *m_db->appli();
    QbeControl& control = *appli.control();
    EXPECT_EQ(QbeAppli::getNeedEmptySize(), 104857600u);
    for (int (QbeAppli::*create)() : { &QbeAppli::createMmMasterIndex, &QbeAppli::createMmBrowseIndex,
             &QbeAppli::createMmSortIndex, &QbeAppli::createMmSearchIndex, &QbeAppli::createMmFlagIndex })
        EXPECT_EQ((appli.*create)(), 0);
    EXPECT_EQ(control.getCntAll(QbeAppli::IDX_UNQ_USR_GENRE_SORT), 296) << "the genre list is entered once";

    // The music master assigns its own keys, whatever key is offered.
    const std::uint32_t key = appli.addDataToMusicMasterNoAuto(500, { 1, 2, 3 });
    ASSERT_NE(key, 0u);
    EXPECT_EQ(appli.getIdMusicMaster(key)->at(2), 3u);
    EXPECT_TRUE(appli.regBrowseMemo(key, 1));
    EXPECT_EQ(control.getCntBtreeKeyInt("MEM_TBL", 1), 1);
    EXPECT_TRUE(appli.deleteMemoInfo(key));
    EXPECT_FALSE(appli.deleteMemoInfo(key)) << "nothing left to remove";
    EXPECT_TRUE(control.addDataKeyIntIdInt("MSC_ISFILE", key, 1));
    EXPECT_TRUE(appli.deleteIsFileInfo(key));
    EXPECT_FALSE(appli.deleteIsFileInfo(key));
    EXPECT_TRUE(appli.delDataMasterIndex(QbeAppli::IDX_MUSIC_MASTER_N, key));

    const std::optional<std::uint32_t> artist = appli.addMasterAndSort(QbeAppli::IDX_ARTIST_SORT_N, L"The Band");
    ASSERT_TRUE(artist);
    EXPECT_EQ(appli.getIdMaster(QbeAppli::IDX_ARTIST_MASTER_N, *artist), L"The Band");
    EXPECT_EQ(appli.getIdSort(QbeAppli::IDX_ARTIST_SORT_N, L"the band"), *artist) << "collated";
    EXPECT_FALSE(appli.addMasterAndSort(QbeAppli::IDX_TITLE_SORT_N, L"x")) << "no master of its own";
    EXPECT_TRUE(appli.delDataSortIndex(QbeAppli::IDX_ARTIST_SORT_N, *artist));
    EXPECT_TRUE(appli.delDataMasterIndex(QbeAppli::IDX_ARTIST_MASTER_N, *artist));
    EXPECT_TRUE(appli.addDataToSortWithoutCallBack(QbeAppli::IDX_UNQ_ARTIST_SORT_N, L"Plain", 9));
    EXPECT_EQ(appli.getIdSortWithoutCallback(QbeAppli::IDX_UNQ_ARTIST_SORT_N, L"Plain"), 9u);
    EXPECT_EQ(appli.getIdSortWithoutCallback(QbeAppli::IDX_UNQ_ARTIST_SORT_N, L"plain"), 0u);
    EXPECT_TRUE(appli.delDataSortIndexWithoutCallback(QbeAppli::IDX_UNQ_ARTIST_SORT_N, 9));
    EXPECT_EQ(QbeAppli::getMusicMasterData(QbeAppli::MusicMasterData { 1, 2 }).size(), 15u);

    // A track without a title is registered with the empty title.
    Track untitled = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"untitled.wav", L"Artist", 120);
    static_cast<void>(untitled.setStringMetadataValue(Track::Title, L""));
    const std::int64_t id = m_db->AddTrack(&untitled);
    ASSERT_GT(id, 0);
    EXPECT_EQ(m_db->getTrack(static_cast<unsigned>(id))->getStringMetadataValue(Track::Title), L"");
    EXPECT_TRUE(m_db->DeleteTrack(static_cast<unsigned>(id)));

    // The search columns of a record as the facade registers it.
    Track t = makeTrack(L"Music/Deep/", L"t.wav", L"ARTIST", 1);
    static_cast<void>(t.setStringMetadataValue(Track::Label, L"Label"));
    EXPECT_EQ(QbeAppli::getRegNgramString(t),
        (std::vector<std::wstring> { L"title of t.wav", L"house", L"artist", L"album", L"", L"label", L"label", L"" }));
    const std::optional<int> before = control.getCntAll(QbeAppli::IDX_SEARCH);
    EXPECT_TRUE(appli.regSearchIndex(77, t));
    EXPECT_GT(control.getCntAll(QbeAppli::IDX_SEARCH), before);
    EXPECT_TRUE(control.delDataNgram(QbeAppli::IDX_SEARCH, QbeAppli::getRegNgramString(t), 77));
    EXPECT_EQ(control.getCntAll(QbeAppli::IDX_SEARCH), before);
}

// A full path found through its folder and file name; a file name its sort
// no longer holds is found through the folder's tracks.
TEST_F(DatabaseTest, KeyByPathGoesThroughTheFolderAndTheFileName)
{
    Track a = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"a.wav", L"Artist", 120);
    Track b = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"b.wav", L"Artist", 120);
    Track c = makeTrack(L"KESTROMDJ2/Other/", L"a.wav", L"Artist", 120);
    const auto ida = static_cast<std::uint32_t>(m_db->AddTrack(&a));
    const auto idb = static_cast<std::uint32_t>(m_db->AddTrack(&b));
    const auto idc = static_cast<std::uint32_t>(m_db->AddTrack(&c));
    ASSERT_TRUE(ida > 0 && idb > 0 && idc > 0);
    QbeAppli& appli = *m_db->appli();
    const struct {
        const wchar_t* path;
        std::uint32_t id;
    } rows[] = {
        { L"KESTROMDJ2/ZDJ_MUSIC/a.wav", ida },
        { L"KESTROMDJ2/ZDJ_MUSIC/b.wav", idb },
        { L"KESTROMDJ2/Other/a.wav", idc },
        { L"KESTROMDJ2/Other/b.wav", 0 },
        { L"KESTROMDJ2/ZDJ_MUSIC/none.wav", 0 },
        { L"kestromdj2/zdj_music/a.wav", 0 },
        { L"KESTROMDJ2/ZDJ_MUSIC/A.WAV", 0 },
        { L"Elsewhere/a.wav", 0 },
        { L"a.wav", 0 },
        { L"", 0 },
    };
    testing::internal::CaptureStdout();
    for (const auto& row : rows)
        EXPECT_EQ(appli.getKeyByPath(row.path), row.id) << Util::WStringToString(row.path);
    const std::string trace = testing::internal::GetCapturedStdout();
    const QbeAppli::MusicMasterData record = *appli.getIdMusicMaster(idb);
    const std::string folderId = std::to_string(record[3]);
    EXPECT_NE(trace.find("KESTROMDJ2/ZDJ_MUSIC/ FIND:" + folderId + "\nb.wav FIND:" + std::to_string(record[14])),
        std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Elsewhere/ NOT FOUND\n"), std::string::npos) << trace;

    // b.wav leaves the file-name sort: the folder's tracks are asked instead.
    ASSERT_TRUE(appli.delDataSortIndex(QbeAppli::IDX_FILENAME_SORT_N, record[14]));
    testing::internal::CaptureStdout();
    EXPECT_EQ(appli.getKeyByPath(L"KESTROMDJ2/ZDJ_MUSIC/b.wav"), idb);
    EXPECT_EQ(appli.getKeyByPath(L"KESTROMDJ2/ZDJ_MUSIC/a.wav"), ida);
    EXPECT_EQ(appli.getKeyByPath(L"KESTROMDJ2/Other/a.wav"), idc);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("b.wav NOT FOUND\n"), std::string::npos);
    // The trailing NUL the path may carry is not part of it.
    std::uint32_t id = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(appli.control()->getMasterKeyfromPath(
                  std::wstring(L"KESTROMDJ2/ZDJ_MUSIC/") + L'\0', std::wstring(L"a.wav") + L'\0', id),
        0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(id, ida);
}

TEST_F(DatabaseTest, CopyFileAndMemoMakesTheFoldersOnce)
{
    const std::string source = m_drive + "/source.bin";
    const drivetest::Bytes data(1000, 0x5A);
    drivetest::writeBytes(source, data);
    drivetest::writeBytes(m_drive + "/existing.bin", { 1, 2, 3 });
    const struct {
        std::string source;
        std::string destination; // below the drive
        std::string printed;
        bool copied;
    } rows[] = {
        { source, "/ZDJ_MUSIC/a/b/new.bin", "Copy processing - Create folder if copy destination does not exist\n",
            true },
        { source, "/existing.bin", "", true },
        { source, "/source.bin/under/a.bin",
            "Copy processing - Create folder if copy destination does not exist\n"
            "Copy processing result - folder creation failure\n",
            false },
        { m_drive + "/missing.bin", "/ZDJ_MUSIC/other/x.bin",
            "Copy processing - Create folder if copy destination does not exist\n", false },
    };
    for (const auto& row : rows) {
        const std::wstring destination = drivetest::wide(m_drive + row.destination);
        testing::internal::CaptureStdout();
        const std::wstring result = copyFileAndMemo(drivetest::wide(row.source), destination, 0, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed) << row.destination;
        EXPECT_EQ(result, row.copied ? destination : std::wstring()) << row.destination;
        if (row.copied) {
            EXPECT_EQ(drivetest::readBytes(m_drive + row.destination), data) << row.destination;
        }
    }
    EXPECT_TRUE(drivetest::isFolder(m_drive + "/ZDJ_MUSIC/other")) << "the folder is made before the copy";
}

TEST_F(DatabaseTest, SourceIdentifierRows)
{
    EXPECT_EQ(m_db->getSourceIdentifier(), -1);
    EXPECT_FALSE(m_db->setSourceIdentifier(1, 0, 2));
    EXPECT_FALSE(m_db->setSourceIdentifier(1, 0, -1));
    EXPECT_EQ(m_db->appli()->getAllDataNum(-1), 0u);
    ASSERT_TRUE(m_db->setSourceIdentifier(1, 0, 1));
    ASSERT_TRUE(m_db->setSourceIdentifier(5, 6, 0));
    open();
    EXPECT_EQ(m_db->getSourceIdentifier(), 1);
    EXPECT_EQ(m_db->information().first, 1);
    EXPECT_EQ(m_db->information().second, 0);
}

TEST_F(DatabaseTest, PlaylistsAndCrates)
{
    ASSERT_TRUE(m_db->addPlaylist(L"Mix"));
    EXPECT_FALSE(m_db->addPlaylist(L"../x"));
    ASSERT_TRUE(m_db->getRootCrate().addCrate(L"A"));
    Legacy::Container* crate = m_db->getCrate(m_db->getRootCrate().path() + L"A/", L"A");
    ASSERT_NE(crate, nullptr);
    crate->addTrack(7u);
    m_db->playlists()[0].addTrack(7u);
    ASSERT_TRUE(m_db->SaveDatabase());
    drivetest::writeBytes(root() + ".PLAYLIST/x.DPL", {});
    drivetest::writeBytes(root() + ".PLAYLIST/notes", {});
    open();
    ASSERT_EQ(m_db->getPlaylistNum(), 1u);
    EXPECT_EQ(m_db->getPlaylist(0u)->tracks(), std::vector<unsigned>({ 7 }));
    ASSERT_EQ(m_db->crates().size(), 1u);
    EXPECT_EQ(m_db->crates().front().tracks(), std::vector<unsigned>({ 7 }));
    EXPECT_FALSE(m_db->getPlaylist(1u));
    EXPECT_FALSE(m_db->removePlaylist(1u));
    EXPECT_TRUE(m_db->removePlaylist(0u));
    EXPECT_EQ(m_db->getPlaylistNum(), 0u);
}

TEST_F(DatabaseTest, DamagedWorkspaceIsReportedAndLeftAlone)
{
    m_db.reset();
    const std::string control = root() + "qbeWork/0.qbe";
    drivetest::Bytes bytes = drivetest::readBytes(control);
    ASSERT_GT(bytes.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    drivetest::writeBytes(control, bytes);
    Database db(drivetest::wide(root()), &m_driver);
    EXPECT_FALSE(db.isDatabaseOpen());
    Track t = makeTrack(L"KESTROMDJ2/ZDJ_MUSIC/", L"a.wav", L"A", 1);
    EXPECT_EQ(db.AddTrack(&t), -1);
    EXPECT_FALSE(db.getTrack(1u));
    EXPECT_EQ(drivetest::readBytes(control), bytes);
}

TEST_F(DatabaseTest, CopyChecksEveryStep)
{
    const std::string source = m_drive + "/source.bin";
    drivetest::Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    drivetest::writeBytes(source, data);
    const std::wstring from = drivetest::wide(source);
    const std::wstring to = drivetest::wide(m_drive + "/copy.bin");
    ASSERT_TRUE(copy(from.c_str(), to.c_str()));
    EXPECT_EQ(drivetest::readBytes(m_drive + "/copy.bin"), data);
    drivetest::writeBytes(source, {});
    ASSERT_TRUE(copy(from.c_str(), to.c_str()));
    EXPECT_TRUE(drivetest::readBytes(m_drive + "/copy.bin").empty());
    drivetest::writeBytes(source, data);
    ASSERT_TRUE(copy(from.c_str(), to.c_str()));
    // A failed copy keeps the previous file whole and leaves no partial one beside it.
    const std::wstring missing = drivetest::wide(m_drive + "/none.bin");
    const std::wstring folder = drivetest::wide(m_drive + "/KESTROMDJ2");
    for (const std::wstring* bad : { &missing, &folder }) {
        EXPECT_FALSE(copy(bad->c_str(), to.c_str()));
        EXPECT_EQ(drivetest::readBytes(m_drive + "/copy.bin"), data);
    }
    EXPECT_EQ(QDir(QString::fromStdString(m_drive)).entryList({ "copy.bin.*" }, QDir::Files), QStringList());
}

TEST_F(DatabaseTest, CopyOntoItselfOrALinkLeavesOtherFilesAlone)
{
    drivetest::Bytes data(3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13);
    const std::string source = m_drive + "/source.bin";
    drivetest::writeBytes(source, data);
    const std::string outside = m_drive + "/outside.bin";
    drivetest::writeBytes(outside, { 1, 2, 3 });
    const std::string hardLink = m_drive + "/hard.bin";
    ASSERT_EQ(::link(source.c_str(), hardLink.c_str()), 0);
    const std::string symLink = m_drive + "/sym.bin";
    ASSERT_EQ(::symlink(outside.c_str(), symLink.c_str()), 0);

    const struct {
        std::string to;
        const char* what;
    } cases[] = { { source, "the same path" }, { hardLink, "a hard link to the source" }, { symLink, "a symlink" } };
    for (const auto& c : cases) {
        EXPECT_TRUE(copy(drivetest::wide(source).c_str(), drivetest::wide(c.to).c_str())) << c.what;
        EXPECT_EQ(drivetest::readBytes(c.to), data) << c.what;
        EXPECT_EQ(drivetest::readBytes(source), data) << c.what;
    }
    // The link was replaced by the copy; the file it pointed at is untouched.
    struct stat link {
    };
    ASSERT_EQ(::lstat(symLink.c_str(), &link), 0);
    EXPECT_FALSE(S_ISLNK(link.st_mode));
    EXPECT_EQ(drivetest::readBytes(outside), (drivetest::Bytes { 1, 2, 3 }));
}

TEST_F(DatabaseTest, PlaylistOfAnExistingNameIsRefusedAndKeepsItsTracks)
{
    ASSERT_TRUE(m_db->addPlaylist(L"Set"));
    ASSERT_EQ(m_db->playlists().size(), 1u);
    const std::string file = root() + ".PLAYLIST/Set.dpl";
    drivetest::writeBytes(file, { 9, 9, 9, 9 });
    EXPECT_FALSE(m_db->addPlaylist(L"Set"));
    EXPECT_EQ(m_db->playlists().size(), 1u);
    EXPECT_EQ(drivetest::readBytes(file), (drivetest::Bytes { 9, 9, 9, 9 }));
    // A file left by another program is not emptied either.
    const std::string other = root() + ".PLAYLIST/Other.dpl";
    drivetest::writeBytes(other, { 7 });
    EXPECT_FALSE(m_db->addPlaylist(L"Other"));
    EXPECT_EQ(drivetest::readBytes(other), drivetest::Bytes { 7 });
}

TEST_F(DatabaseTest, OpenAndCloseLinesGoToStandardOutput)
{
    m_db.reset();
    testing::internal::CaptureStdout();
    m_db = std::make_unique<Database>(drivetest::wide(root()), &m_driver);
    m_db.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Legacy Database Open\n" + root() + "Success : workspace created\nSuccess : workspace created\n"
            + "Legacy Database Close\n");
}

TEST(DatabaseRoot, DriveRootIsTheParentUnlessGiven)
{
    EXPECT_EQ(Database::defaultDriveRoot(L"/Volumes/Stick/KESTROMDJ2/"), L"/Volumes/Stick");
    EXPECT_EQ(Database::defaultDriveRoot(L"/media/me/USB/KESTROMDJ2/"), L"/media/me/USB");
    EXPECT_EQ(Database::defaultDriveRoot(L"/KESTROMDJ2/"), L"/");
}

} // namespace
