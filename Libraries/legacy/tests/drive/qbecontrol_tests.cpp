// The engine wrapper: creating and opening the workspace with its messages,
// index creators on existing indexes, keyed additions and lookups with
// their failures, bounded texts, the n-gram columns, closing twice.

#include "legacy/engine/workspace.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"

#include "drivetestsupport.h"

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
