// The engine wrapper: creating and opening the workspace with its messages,
// index creators on existing indexes, keyed additions and lookups with
// their failures, bounded texts, the n-gram columns, closing twice.

#include "legacy/engine/cursor.h"
#include "legacy/engine/workspace.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"

#include "drivetestsupport.h"

#include <algorithm>
#include <map>
#include <random>

namespace
{

class QbeControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        ASSERT_TRUE(m_driver.isRegistered());
        m_path = m_temp.path().toStdString() + "/qbeWork";
        Util::createFoldersAlong(m_path + "/");
    }
    std::wstring path() const { return drivetest::wide(m_path); }

    QTemporaryDir m_temp;
    QbeDriver m_driver;
    std::string m_path;
};

TEST_F(QbeControlTest, CreatesTheWorkspaceOnceWithItsMessages)
{
    testing::internal::CaptureStdout();
    {
        QbeControl control(path());
        EXPECT_TRUE(control.created());
        EXPECT_TRUE(control.isDatabaseOpen());
        EXPECT_EQ(control.getWorkingDrvName(), m_path);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : no workspace\nSuccess : workspace created\n");
    qbe::_qbe_wks_info info;
    ASSERT_EQ(qbe::qbe_get_wki(m_path.c_str(), &info, "fio"), 0);
    EXPECT_EQ(info.blk_size, 16384);
    EXPECT_EQ(info.file_max_size, 512);
    EXPECT_EQ(info.lang, 3);
    // The destructor closed it: it opens again without being made anew.
    testing::internal::CaptureStdout();
    {
        QbeControl control(path());
        EXPECT_FALSE(control.created());
        EXPECT_TRUE(control.isDatabaseOpen());
        EXPECT_EQ(control.closeWorkspace(), 0);
        EXPECT_EQ(control.closeWorkspace(), -1);
        EXPECT_FALSE(control.isDatabaseOpen());
        EXPECT_FALSE(control.addDataKeyIntIdInt("m", 1, 2));
        EXPECT_FALSE(control.getCntAll("m"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Success : workspace created\n");
}

TEST_F(QbeControlTest, TheCacheOptionGoesToTheOpen)
{
    testing::internal::CaptureStdout();
    QbeControl bad(path(), "2");
    EXPECT_FALSE(bad.isDatabaseOpen());
    testing::internal::GetCapturedStdout();
}

TEST_F(QbeControlTest, KeyedOperations)
{
    testing::internal::CaptureStdout();
    QbeControl c(path());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.createMTreeIndex("auto"), 0);
    ASSERT_EQ(c.createMTreeIndex("auto"), 0);
    ASSERT_EQ(c.createMTreeIndexKeyNoAuto("keyed"), 0);
    ASSERT_EQ(c.createBTreeIndex("numbers", QbeControl::IntKeyType), 0);
    ASSERT_EQ(c.createBTreeIndex("texts", QbeControl::StrKeyType), 0);
    ASSERT_EQ(c.createNgramIndex("search"), 0);
    EXPECT_TRUE(c.isIndex("texts"));
    EXPECT_FALSE(c.isIndex("absent"));

    EXPECT_EQ(c.getCntAll("auto"), 0);
    EXPECT_FALSE(c.getCntAll("absent"));
    EXPECT_EQ(c.addDataKeyAutoIdStr("auto", L"first"), 1u);
    EXPECT_EQ(c.addDataKeyAutoIdStr("auto", L""), 2u);
    EXPECT_FALSE(c.addDataKeyAutoIdStr("absent", L"x"));
    EXPECT_FALSE(c.addDataKeyAutoIdStr("auto", std::wstring(QbeControl::kMasterUnits + 1, L'x')));
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("auto", 1), std::wstring(L"first"));
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("auto", 2), std::wstring());
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("auto", 9), std::wstring());
    EXPECT_EQ(c.getAllIntTypeKey("auto"), std::vector<std::uint32_t>({ 1, 2 }));

    // A record reads back whole; an absent key reads as zeros.
    EXPECT_EQ(c.addDataKeyAutoIdBin("auto", { 7, 8, 9 }), 3u);
    const QbeControl::Record* record = c.getMtreeBinTypeIdByIntKey("auto", 3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(drivetest::le32(drivetest::Bytes(record->begin(), record->begin() + 12), 8), 9u);
    record = c.getMtreeBinTypeIdByIntKey("auto", 40);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(std::all_of(record->begin(), record->end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(c.getMtreeBinTypeIdByIntKey("absent", 1), nullptr);
    // A stored length beyond a record is damage, not a size to allocate.
    const std::optional<std::uint32_t> longer
        = c.addDataKeyAutoIdBin("auto", std::vector<std::uint32_t>(QbeControl::kRecordBytes / 4 + 1, 5));
    ASSERT_TRUE(longer);
    EXPECT_EQ(c.getMtreeBinTypeIdByIntKey("auto", *longer), nullptr);
    const std::optional<std::uint32_t> exact
        = c.addDataKeyAutoIdBin("auto", std::vector<std::uint32_t>(QbeControl::kRecordBytes / 4, 6));
    ASSERT_TRUE(exact);
    record = c.getMtreeBinTypeIdByIntKey("auto", *exact);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(std::all_of(record->begin(), record->end(), [](std::uint8_t b) { return b == 0 || b == 6; }));
    EXPECT_EQ(record->back(), 0u);
    EXPECT_EQ((*record)[QbeControl::kRecordBytes - 4], 6u);
    EXPECT_TRUE(c.updateMTreeIndexBin("auto", 3, { 1, 2, 3 }));
    EXPECT_FALSE(c.updateMTreeIndexBin("auto", 41, { 1 }));

    EXPECT_TRUE(c.addDataKeyIntIdStr("keyed", 5, L"Title"));
    EXPECT_TRUE(c.updateMTreeIndexStr("keyed", 5, L"Other title"));
    EXPECT_EQ(c.getDataEqString("keyed", 5), L"Other title");
    EXPECT_TRUE(c.deleteDataByKeyInt("keyed", 5));
    EXPECT_FALSE(c.deleteDataByKeyInt("keyed", 5));

    EXPECT_TRUE(c.addDataKeyIntIdIntForBtree("numbers", 10, 1));
    EXPECT_TRUE(c.addDataKeyIntIdIntForBtree("numbers", 10, 2));
    EXPECT_EQ(c.getCntBtreeKeyInt("numbers", 10), 2);
    EXPECT_EQ(c.getCntBtreeKeyInt("numbers", 11), 0);
    EXPECT_TRUE(c.deleteDataByKeyIntIdInt("numbers", 10, 1));
    EXPECT_FALSE(c.deleteDataByKeyIntIdInt("numbers", 10, 1));
    EXPECT_EQ(c.getCntBtreeKeyInt("numbers", 10), 1);

    // Text keys: the collated and the plain lookups, and the bound.
    EXPECT_TRUE(c.addDataKeyStrIdInt("texts", L"The Beat", 4));
    EXPECT_EQ(c.getBtreeIntTypeIdByStrKey("texts", L"The Beat"), 4u);
    EXPECT_EQ(c.getBtreeIntTypeIdByStrKeyWithoutCallback("texts", L"Nothing"), 0u);
    EXPECT_TRUE(c.addDataKeyStrIdIntWithoutCallBack("texts", std::wstring(QbeControl::kKeyUnits, L'k'), 5));
    EXPECT_FALSE(c.addDataKeyStrIdIntWithoutCallBack("texts", std::wstring(QbeControl::kKeyUnits + 1, L'k'), 6));
    EXPECT_FALSE(c.getBtreeIntTypeIdByStrKeyWithoutCallback("texts", std::wstring(QbeControl::kKeyUnits + 1, L'k')));
    EXPECT_TRUE(c.deleteBTreeDataByIdIntWithSortCallback("texts", 4));
    EXPECT_EQ(c.getBtreeIntTypeIdByStrKey("texts", L"The Beat"), 0u);
    EXPECT_TRUE(c.deleteBTreeDataByIdInt("texts", 5));
    EXPECT_EQ(c.getCntAll("texts"), 0);

    // Eight columns; an empty one is a space; removal takes them all.
    const std::vector<std::wstring> columns { L"night", L"house", L"", L"album", L"", L"", L"", L"a.wav" };
    EXPECT_TRUE(c.addDataNgram("search", columns, 9));
    EXPECT_FALSE(c.addDataNgram("search", { L"too", L"few" }, 9));
    EXPECT_FALSE(c.addDataNgram(
        "search", { std::wstring(QbeControl::kNgramUnits + 1, L'x'), L"", L"", L"", L"", L"", L"", L"" }, 9));
    EXPECT_GT(c.getCntAll("search").value_or(0), 0);
    EXPECT_TRUE(c.delDataNgram("search", columns, 9));
    EXPECT_EQ(c.getCntAll("search"), 0);
}

namespace
{

using Ids = std::vector<std::uint32_t>;

// The first 32-bit value of every entry an executed cursor moves over,
// from before the first forwards, or from past the last backwards.
Ids walk(qbe::_qvt_cur* cursor, bool backwards = false)
{
    Ids ids;
    if (!cursor || qbe::qbe_mov_cur(cursor, backwards ? QbeControl::AfterLast : QbeControl::BeforeFirst) < 0)
        return { 0xFFFFFFFFu };
    while (qbe::qbe_mov_cur(cursor, backwards ? QbeControl::Previous : QbeControl::Next) == 1) {
        const std::uint8_t* row = nullptr;
        int length = 0;
        if (qbe::qbe_get_dat(cursor, &row, &length) != 0 || length < 4)
            return { 0xFFFFFFFEu };
        ids.push_back(Legacy::readLe32(row));
    }
    return ids;
}

// The current cursor's entries the way the wrapper's own queries reach them.
Ids walkCurrent(QbeControl& c)
{
    Ids ids;
    if (c.openCursolExe() != 0 || c.moveCursol(QbeControl::BeforeFirst) < 0)
        return { 0xFFFFFFFFu };
    while (c.moveCursol(QbeControl::Next) == 1) {
        const std::uint8_t* row = nullptr;
        int length = 0;
        if (qbe::qbe_get_dat(c.currentCursor(), &row, &length) != 0 || length < 4)
            return { 0xFFFFFFFEu };
        ids.push_back(Legacy::readLe32(row));
    }
    return ids;
}

} // namespace

// Random pairs entered and removed through the keyed operations, then
// every key's cursor, the walk over all and the static forms against the
// model; reopened under small caches in between.
TEST_F(QbeControlTest, CursorsWalkTheBTreeAsTheModelHoldsIt)
{
    testing::internal::CaptureStdout();
    std::multimap<std::uint32_t, std::uint32_t> model;
    std::mt19937 random(169);
    for (const char* cache : { "100000", "3" }) {
        QbeControl c(path(), cache);
        ASSERT_TRUE(c.isDatabaseOpen()) << cache;
        ASSERT_EQ(c.createBTreeIndex("table", QbeControl::IntKeyType), 0);
        for (int op = 0; op < 1500; ++op) {
            const std::uint32_t key = random() % 24;
            const std::uint32_t id = 1 + random() % 400;
            const auto range = model.equal_range(key);
            auto held = std::find_if(range.first, range.second, [&](const auto& e) { return e.second == id; });
            if (random() % 3 != 0) {
                if (held == range.second) {
                    ASSERT_TRUE(c.addDataKeyIntIdIntForBtree("table", key, id)) << op;
                    model.emplace(key, id);
                }
            } else if (held != range.second) {
                ASSERT_TRUE(c.deleteDataByKeyIntIdInt("table", key, id)) << op;
                model.erase(held);
            }
        }
        ASSERT_TRUE(c.openIndex("table"));
        EXPECT_EQ(c.currentIndexName(), "table");
        for (std::uint32_t key = 0; key < 26; ++key) {
            Ids expected;
            for (auto [it, end] = model.equal_range(key); it != end; ++it)
                expected.push_back(it->second);
            std::sort(expected.begin(), expected.end());
            ASSERT_TRUE(c.openCursolTableEq(key)) << key;
            EXPECT_EQ(walkCurrent(c), expected) << key;
            EXPECT_EQ(walk(c.currentCursor(), true), Ids(expected.rbegin(), expected.rend())) << key;
        }
        // Every entry, in key order and within a key by id.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(model.begin(), model.end());
        std::sort(pairs.begin(), pairs.end());
        Ids all;
        for (const auto& pair : pairs)
            all.push_back(pair.second);
        ASSERT_TRUE(c.openCursolAll());
        EXPECT_EQ(walkCurrent(c), all);
        EXPECT_EQ(qbe::qbe_get_cnt(c.currentCursor()), static_cast<int>(model.size()));
        c.closeCursol();
        EXPECT_EQ(c.currentCursor(), nullptr);
        EXPECT_EQ(c.openCursolExe(), -1) << "no cursor to execute";
        EXPECT_EQ(c.closeIndex(), 0);
        EXPECT_EQ(c.closeIndex(), -1);

        // The forms that take an index hand the cursor to the caller.
        QbeControl::Index index = c.openIdx("table");
        ASSERT_TRUE(index);
        QbeControl::Cursor cursor = QbeControl::openCurAll(index.get());
        ASSERT_TRUE(cursor);
        ASSERT_EQ(qbe::qbe_exe_cur(cursor.get()), 0);
        EXPECT_EQ(walk(cursor.get()), all);
        EXPECT_EQ(QbeControl::closeCurAndIdx(std::move(cursor), std::move(index)), 0);
        index = c.openIdx("table");
        cursor = QbeControl::openCursolTableEq(index.get(), 5);
        ASSERT_TRUE(cursor);
        ASSERT_EQ(qbe::qbe_exe_cur(cursor.get()), 0);
        EXPECT_EQ(walk(cursor.get()).size(), model.count(5));
        EXPECT_EQ(QbeControl::closeCurAndIdx(std::move(cursor), std::move(index)), 0);
        EXPECT_EQ(QbeControl::closeCurAndIdx(nullptr, nullptr), -1);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(QbeControlTest, MasterAndTextCursorsAndTheCurrentSlots)
{
    testing::internal::CaptureStdout();
    QbeControl c(path());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.createMTreeIndexKeyNoAuto("master"), 0);
    ASSERT_EQ(c.createBTreeIndex("texts", QbeControl::StrKeyType), 0);
    for (std::uint32_t key : { 3u, 9u, 27u })
        ASSERT_EQ(c.addDataKeyIntIdBin("master", key, { key, key * 2 }), key);
    EXPECT_EQ(c.addDataKeyIntIdBin("absent", 1, { 1 }), 0u);
    // An empty text is a record too, and reads back empty.
    ASSERT_EQ(c.createMTreeIndexKeyNoAuto("titles"), 0);
    EXPECT_TRUE(c.addDataKeyIntIdStr("titles", 1, L""));
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("titles", 1), std::wstring());
    EXPECT_TRUE(c.updateMTreeIndexStr("titles", 1, L"named"));
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("titles", 1), std::wstring(L"named"));
    EXPECT_TRUE(c.updateMTreeIndexStr("titles", 1, L""));
    EXPECT_EQ(c.getMtreeStrTypeIdByIntKey("titles", 1), std::wstring());
    // The units of "\u6261" are the bytes of "ab".
    ASSERT_TRUE(c.addDataKeyStrIdIntWithoutCallBack("texts", L"\u6261", 7));
    ASSERT_TRUE(c.addDataKeyStrIdIntWithoutCallBack("texts", L"\u6162", 8));

    // Nothing is current yet.
    EXPECT_FALSE(c.openCursolAll());
    EXPECT_FALSE(c.openMtreeCursolEq(3));
    EXPECT_EQ(c.moveCursol(QbeControl::Next), -1);
    EXPECT_EQ(c.openIndex("absent"), nullptr);
    EXPECT_EQ(c.currentIndexName(), "absent");
    EXPECT_FALSE(c.openIdx("absent"));

    const struct {
        std::uint32_t key;
        Ids record;
    } masters[] = { { 3, { 3, 6 } }, { 9, { 9, 18 } }, { 27, { 27, 54 } }, { 4, {} } };
    ASSERT_TRUE(c.openIndex("master"));
    for (const auto& row : masters) {
        ASSERT_TRUE(c.openMtreeCursolEq(row.key)) << row.key;
        ASSERT_EQ(c.openCursolExe(), 0) << row.key;
        ASSERT_GE(c.moveCursol(QbeControl::BeforeFirst), 0);
        const int moved = c.moveCursol(QbeControl::Next);
        EXPECT_EQ(moved, row.record.empty() ? 0 : 1) << row.key;
        if (moved != 1)
            continue;
        const std::uint8_t* data = nullptr;
        int length = 0;
        ASSERT_EQ(qbe::qbe_get_dat(c.currentCursor(), &data, &length), 0);
        ASSERT_EQ(length, 8) << row.key;
        EXPECT_EQ((Ids { Legacy::readLe32(data), Legacy::readLe32(data + 4) }), row.record) << row.key;
    }
    // A text key of 8-bit bytes.
    ASSERT_TRUE(c.openIndex("texts"));
    EXPECT_EQ(c.currentCursor(), nullptr) << "the cursor of the index before went with it";
    const struct {
        const char* text;
        Ids ids;
    } texts[] = { { "ab", { 7 } }, { "ba", { 8 } }, { "abc", {} }, { "", {} } };
    for (const auto& row : texts) {
        ASSERT_TRUE(c.openCursolTableEq(std::string(row.text))) << row.text;
        EXPECT_EQ(walkCurrent(c), row.ids) << row.text;
    }
    EXPECT_EQ(c.closeIndex(), 0);
    EXPECT_EQ(c.currentCursor(), nullptr);
    // Closing the workspace lets go of whatever is current.
    ASSERT_TRUE(c.openIndex("master"));
    ASSERT_TRUE(c.openCursolAll());
    ASSERT_TRUE(c.createExtIndex(2));
    EXPECT_EQ(c.closeWorkspace(), 0);
    EXPECT_EQ(c.currentIndex(), nullptr);
    EXPECT_EQ(c.currentCursor(), nullptr);
    EXPECT_EQ(c.extendedList(), nullptr);
    EXPECT_FALSE(c.createExtIndex(2));
}

TEST_F(QbeControlTest, TheExtendedListKeepsItsIdsAscendingAndMeetsAnIndex)
{
    testing::internal::CaptureStdout();
    QbeControl c(path());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.createBTreeIndex("table", QbeControl::IntKeyType), 0);
    for (std::uint32_t id : { 2u, 5u, 8u, 11u, 40u })
        ASSERT_TRUE(c.addDataKeyIntIdIntForBtree("table", 1, id));
    EXPECT_FALSE(c.addDataExtIndex({ 1 })) << "no list yet";
    EXPECT_FALSE(c.createExtIndex(0));
    const struct {
        int count;
        Ids added;
        Ids listed;
        Ids withKey1;
    } rows[] = {
        { 4, { 40, 2, 9, 5, 5, 100, 3 }, { 2, 3, 5, 5, 9, 40, 100 }, { 2, 5, 40 } },
        { 1, { 7 }, { 7 }, {} },
        { 16, {}, {}, {} },
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(c.createExtIndex(row.count)) << row.count;
        ASSERT_TRUE(c.addDataExtIndex(row.added)) << row.count;
        QbeControl::Cursor listed = QbeControl::openCurAll(c.extendedList());
        ASSERT_TRUE(listed);
        ASSERT_EQ(qbe::qbe_exe_cur(listed.get()), 0);
        EXPECT_EQ(walk(listed.get()), row.listed) << row.count;
        listed.reset();
        // Within the entries of key 1 of the index.
        QbeControl::Index index = c.openIdx("table");
        QbeControl::Cursor both = qbe::qbe_pre_and(
            QbeControl::openCurAll(c.extendedList()), QbeControl::openCursolTableEq(index.get(), 1), 1);
        ASSERT_TRUE(both);
        ASSERT_EQ(qbe::qbe_exe_cur(both.get()), 0);
        EXPECT_EQ(walk(both.get()), row.withKey1) << row.count;
        EXPECT_EQ(QbeControl::closeCurAndIdx(std::move(both), std::move(index)), 0);
    }
    EXPECT_FALSE(QbeControl::addDataExtIndex(nullptr, { 1 }));
    c.releaseExtIndex();
    EXPECT_EQ(c.extendedList(), nullptr);
    EXPECT_FALSE(c.addDataExtIndex({ 1 }));
}

TEST(QbeControlText, UnitsAreBoundedAndTerminated)
{
    const auto units = QbeControl::units(L"ab", 2);
    ASSERT_TRUE(units);
    EXPECT_EQ(*units, std::vector<std::uint16_t>({ 'a', 'b', 0 }));
    EXPECT_FALSE(QbeControl::units(L"abc", 2));
    EXPECT_EQ(QbeControl::getQbeString(L"x\0y"), L"x");
    EXPECT_EQ(QbeControl::getQbeString(nullptr), L"");
}

} // namespace
