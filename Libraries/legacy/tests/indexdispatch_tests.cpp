// Named indexes: creation checks and limits, the catalogue and counters,
// one open handle per index, key functions, description, drop, and dump
// sections of indexes.

#include "legacy/engine/btindex.h"
#include "legacy/engine/catalogue.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/indexdispatch.h"

#include "indextestsupport.h"

#include <set>
#include <string>
#include <vector>

using namespace qbe;
using qbetest::u32;

namespace
{

class IndexDispatchTest : public qbetest::WorkspaceFixture
{
protected:
    // The ids under a key, read through an equality search.
    std::vector<std::uint32_t> idsOf(const char* name, std::uint32_t key)
    {
        IndexHandle idx = qbe_opn_idx(m_wks.get(), name, 0);
        std::vector<std::uint32_t> out;
        if (!idx)
            return out;
        IndexCursor cursor = qvt_idx_cur_prepare(idx.get());
        const auto k = u32(key);
        const std::uint8_t* lower[] = { k.data(), nullptr };
        EXPECT_EQ(qvt_idx_cur_open(cursor.get(), 0, lower, nullptr, nullptr), 0);
        EXPECT_EQ(qvt_idx_cur_setdir(cursor.get(), 0), 0);
        while (qvt_idx_cur_fetch(cursor.get()) == 1) {
            const std::uint8_t* row = nullptr;
            int length = 0;
            while (qvt_idx_cur_getdid(cursor.get(), &row, &length) == 1)
                out.push_back(qbetest::u32Of(row));
        }
        cursor.reset();
        EXPECT_EQ(qbe_cls_idx(std::move(idx)), 0);
        return out;
    }
};

TEST_F(IndexDispatchTest, DescriptionChecksInOrder)
{
    struct Case {
        const char* what;
        _qbe_idx_info info;
        int code;
    };
    auto with = [](auto change) {
        _qbe_idx_info info = btree();
        change(info);
        return info;
    };
    const Case cases[] = {
        { "width 3", with([](_qbe_idx_info& i) { i.idSize = 3; }), QBE_E_IDX_WIDTH },
        { "type 6", with([](_qbe_idx_info& i) { i.type = 6; }), QBE_E_IDX_TYPE },
        { "key type 0", with([](_qbe_idx_info& i) { i.keyType = 0x100; }), QBE_E_IDX_KEY_TYPE },
        { "key type 16", with([](_qbe_idx_info& i) { i.keyType = 16; }), QBE_E_IDX_KEY_TYPE },
        { "row form 2", with([](_qbe_idx_info& i) { i.rowForm = 2; }), QBE_E_IDX_ROW_FORM },
        { "key type 10", with([](_qbe_idx_info& i) { i.keyType = 10; }), QVT_E_BT_KEY_TYPE },
        { "key type 15", with([](_qbe_idx_info& i) { i.keyType = 15; }), QVT_E_BT_KEY_TYPE },
        { "z-order of key type 6", with([](_qbe_idx_info& i) { i.type = 4; }), QVT_E_BT_KEY_TYPE },
        { "keyword tree of key type 6", with([](_qbe_idx_info& i) { i.type = 2; }), QVT_E_BT_KEY_TYPE },
    };
    for (const Case& c : cases) {
        qvt_error_clear();
        EXPECT_EQ(qbe_cre_idx(m_wks.get(), "x", &c.info), -1) << c.what;
        EXPECT_EQ(qvt_error_code(), c.code) << c.what;
    }
    EXPECT_EQ(qbe_cre_idx(nullptr, "x", &cases[0].info), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_IDX_ARG);
    EXPECT_EQ(m_wks->index_count, 0);
    EXPECT_EQ(m_wks->last_index_id, 0);
}

TEST_F(IndexDispatchTest, NamesAndDuplicates)
{
    const _qbe_idx_info info = btree();
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    struct Case {
        std::string name;
        int code; // 0 for success
    };
    const Case cases[]
        = { { name31, 0 }, { name32, QVT_E_IDX_NAME_LONG }, { "", QVT_E_IDX_NO_NAME }, { name31, QVT_E_IDX_EXISTS } };
    for (const Case& c : cases) {
        qvt_error_clear();
        const int count = m_wks->index_count;
        const int last = m_wks->last_index_id;
        const int result = qbe_cre_idx(m_wks.get(), c.name.c_str(), &info);
        EXPECT_EQ(result, c.code == 0 ? 0 : -1) << c.name.size();
        if (c.code != 0) {
            EXPECT_EQ(qvt_error_code(), c.code) << c.name.size();
            EXPECT_EQ(m_wks->index_count, count);
            EXPECT_EQ(m_wks->last_index_id, last);
        }
    }
    EXPECT_EQ(m_wks->index_count, 1);
}

TEST_F(IndexDispatchTest, TwoHundredFiftySixIndexesAndNoMore)
{
    const _qbe_idx_info info = btree(0);
    for (int i = 1; i <= 256; ++i)
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), ("i" + std::to_string(i)).c_str(), &info), 0)
            << i << " " << qvt_error_code();
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "i257", &info), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_FULL);
    reopen();
    EXPECT_EQ(m_wks->index_count, 256);
    EXPECT_EQ(m_wks->last_index_id, 256);
    fill("i256", { { 7, 70 } });
    EXPECT_EQ(idsOf("i256", 7), std::vector<std::uint32_t>({ 70 }));
}

TEST_F(IndexDispatchTest, DropKeepsTheLastIdAndFreesTheName)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "b", &info), 0);
    fill("a", { { 1, 10 }, { 1, 11 }, { 2, 20 } });
    ASSERT_EQ(qbe_del_idx(m_wks.get(), "a"), 0) << qvt_error_code();
    EXPECT_EQ(m_wks->index_count, 1);
    EXPECT_EQ(m_wks->last_index_id, 2);
    EXPECT_FALSE(qbe_opn_idx(m_wks.get(), "a", 0));
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_ABSENT);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    EXPECT_EQ(m_wks->last_index_id, 3);
    EXPECT_TRUE(idsOf("a", 1).empty());
    reopen();
    EXPECT_EQ(m_wks->index_count, 2);
    EXPECT_EQ(m_wks->last_index_id, 3);
}

TEST_F(IndexDispatchTest, OneOpenHandlePerIndex)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    IndexHandle first = qbe_opn_idx(m_wks.get(), "a", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameHash, qvt_idx_name_hash("a"));
    EXPECT_FALSE(qbe_opn_idx(m_wks.get(), "a", 0));
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_BUSY);
    // Creating and dropping need the workspace; an open index does not hold it.
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "b", &info), 0);
    ASSERT_EQ(qbe_cls_idx(std::move(first)), 0);
    IndexHandle again = qbe_opn_idx(m_wks.get(), "a", 0);
    EXPECT_TRUE(again);
    // Closing the workspace closes what is still open; the handle stays.
    reopen();
    EXPECT_EQ(again->wks, nullptr);
    EXPECT_EQ(qbe_cls_idx(std::move(again)), 0);
    EXPECT_TRUE(qbe_opn_idx(m_wks.get(), "a", 0));
}

TEST_F(IndexDispatchTest, DescriptionsReportTheType)
{
    struct Case {
        int type;
        int flag;
        int reported;
    };
    const Case cases[] = { { 0, 0, 0 }, { 1, 0, 1 }, { 0, 1, 7 }, { 1, 1, 7 } };
    int n = 0;
    for (const Case& c : cases) {
        _qbe_idx_info info = btree(c.type);
        info.flag = static_cast<std::uint16_t>(c.flag);
        const std::string name = "t" + std::to_string(n++);
        ASSERT_EQ(qbe_cre_idx(m_wks.get(), name.c_str(), &info), 0);
        _qbe_idx_info got;
        got.type = 7;
        got.flag = 9;
        ASSERT_EQ(qbe_get_ixi(m_wks.get(), name.c_str(), &got), 0);
        EXPECT_EQ(got.type, c.reported) << name;
        EXPECT_EQ(got.flag, 0);
        EXPECT_EQ(got.idSize, 4);
        EXPECT_EQ(got.keyType, 6);
        EXPECT_EQ(got.rowForm, 1);
    }
    _qbe_idx_info got;
    EXPECT_EQ(qbe_get_ixi(m_wks.get(), "none", &got), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_RLST_ABSENT);
}

TEST_F(IndexDispatchTest, PairsStayAcrossReopening)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < 3000; ++i)
        pairs.emplace_back(i % 100, i);
    fill("a", pairs);
    reopen();
    const auto ids = idsOf("a", 42);
    ASSERT_EQ(ids.size(), 30u);
    EXPECT_EQ(ids.front(), 42u);
    EXPECT_EQ(ids.back(), 2942u);
    // Deleting through the interface; an absent pair reads as "no key".
    IndexHandle idx = qbe_opn_idx(m_wks.get(), "a", 0);
    const auto k = u32(42);
    const auto d = u32(42);
    const std::uint8_t* keys[] = { k.data(), nullptr };
    ASSERT_EQ(qbe_del_dat(idx.get(), keys, d.data()), 0);
    EXPECT_EQ(qbe_del_dat(idx.get(), keys, d.data()), -1);
    const auto absent = u32(4242);
    const std::uint8_t* absentKeys[] = { absent.data(), nullptr };
    EXPECT_EQ(qbe_del_dat(idx.get(), absentKeys, d.data()), -1);
    EXPECT_EQ(qvt_error_code(), 150012);
    const std::uint8_t* none[] = { nullptr };
    EXPECT_EQ(qbe_ins_dat(idx.get(), none, d.data(), 4), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_KEY_FN);
    // The diagnostic printout of the index's tree, and none of a wrong kind.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qbe_dbg_idx(idx.get(), 5, 0), 0);
    EXPECT_EQ(qbe_dbg_idx(idx.get(), 5, 1), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    ASSERT_EQ(qbe_cls_idx(std::move(idx)), 0);
    EXPECT_EQ(idsOf("a", 42).size(), 29u);
}

// A key function that gives no text for a key starting with 'X'.
const std::uint8_t* upperKey(const std::uint8_t* key, const _qbe_code_entry* code, int* length)
{
    static thread_local std::vector<std::uint8_t> text;
    if (key[0] == 'X')
        return nullptr;
    const int bytes = code->lib.blen(key, 512, 1);
    text.assign(key, key + bytes);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        if (text[i] >= 'a' && text[i] <= 'z' && text[i + 1] == 0)
            text[i] = static_cast<std::uint8_t>(text[i] - 'a' + 'A');
    *length = bytes;
    return text.data();
}

std::vector<std::uint8_t> utf16(const std::string& s)
{
    std::vector<std::uint8_t> out;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST_F(IndexDispatchTest, KeyFunctionConvertsEveryKey)
{
    _qbe_idx_info info = btree();
    info.keyType = 9;
    info.keyLength = 32;
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "t", &info), 0);
    _qbe_idx_info numeric = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "n", &numeric), 0);
    IndexHandle plain = qbe_opn_idx(m_wks.get(), "n", 0);
    EXPECT_EQ(qbe_set_sfn(plain.get(), nullptr, upperKey), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_NO_SFN);
    ASSERT_EQ(qbe_cls_idx(std::move(plain)), 0);

    IndexHandle idx = qbe_opn_idx(m_wks.get(), "t", 0);
    ASSERT_EQ(qbe_set_sfn(idx.get(), nullptr, upperKey), 0);
    const auto abc = utf16("abc");
    const auto bad = utf16("Xyz");
    const auto id = u32(5);
    const std::uint8_t* failing[] = { abc.data(), bad.data(), nullptr };
    EXPECT_EQ(qbe_ins_dat(idx.get(), failing, id.data(), 4), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_KEY_FN);
    const std::uint8_t* keys[] = { abc.data(), nullptr };
    ASSERT_EQ(qbe_ins_dat(idx.get(), keys, id.data(), 4), 0);
    IndexCursor cursor = qvt_idx_cur_prepare(idx.get());
    const auto upper = utf16("ABC");
    const std::uint8_t* lower[] = { upper.data(), nullptr };
    ASSERT_EQ(qvt_idx_cur_open(cursor.get(), 0, lower, nullptr, nullptr), 0);
    ASSERT_EQ(qvt_idx_cur_setdir(cursor.get(), 0), 0);
    EXPECT_EQ(qvt_idx_cur_fetch(cursor.get()), 1);
    cursor.reset();
    ASSERT_EQ(qbe_cls_idx(std::move(idx)), 0);
}

class IndexDumpTest : public IndexDispatchTest
{
protected:
    std::string dumpPath() const { return folder() + "/dump.qbe"; }

    // Writes the workspace's header and description, then one section per index.
    void exportAll(const std::vector<std::string>& names, const std::string& path)
    {
        ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
        static_cast<void>(qvt_iodrv_remove(m_drv, path.c_str()));
        qvt_error_clear();
        const qvt_fd fd = qvt_iodrv_create(m_drv, path.c_str());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(qvt_wks_export(workspace().c_str(), fd, m_drv), 0);
        reopen();
        for (const auto& name : names)
            ASSERT_EQ(qvt_idx_export(m_wks.get(), name.c_str(), fd, m_drv), 0) << qvt_error_code();
        qvt_iodrv_close(m_drv, fd);
    }
};

TEST_F(IndexDumpTest, SectionsRoundTripToIdenticalBytes)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "b", &info), 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < 500; ++i)
        pairs.emplace_back(i % 37, i);
    fill("a", pairs);
    fill("b", { { 1, 2 } });
    exportAll({ "a", "b" }, dumpPath());

    // Into a fresh workspace.
    const std::string other = workspace("other");
    const qvt_fd fd = qvt_iodrv_open(m_drv, dumpPath().c_str());
    ASSERT_GE(fd, 0);
    qvt_dump_header header;
    ASSERT_EQ(qvt_wks_import(other.c_str(), fd, m_drv, &header), 0);
    ASSERT_EQ(header.count, 2u);
    {
        auto wks = qbe_opn_wks(other.c_str(), nullptr, "fio");
        ASSERT_TRUE(wks);
        for (std::uint32_t i = 0; i < header.count; ++i)
            ASSERT_EQ(qvt_idx_import(wks.get(), fd, m_drv, static_cast<int>(i)), 0) << qvt_error_code();
        // A second import empties and fills again.
        ASSERT_EQ(qvt_idx_import(wks.get(), fd, m_drv, 0), 0) << qvt_error_code();
        EXPECT_EQ(wks->index_count, 2);
        ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
    }
    qvt_iodrv_close(m_drv, fd);

    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string again = folder() + "/again.qbe";
    {
        const qvt_fd out = qvt_iodrv_create(m_drv, again.c_str());
        ASSERT_GE(out, 0);
        ASSERT_EQ(qvt_wks_export(other.c_str(), out, m_drv), 0);
        auto wks = qbe_opn_wks(other.c_str(), nullptr, "fio");
        ASSERT_TRUE(wks);
        for (const char* name : { "a", "b" })
            ASSERT_EQ(qvt_idx_export(wks.get(), name, out, m_drv), 0);
        ASSERT_EQ(qbe_cls_wks(std::move(wks)), 0);
        qvt_iodrv_close(m_drv, out);
    }
    const auto first = qbetest::readBytes(dumpPath());
    const auto second = qbetest::readBytes(again);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "at " << i;
    reopen();
}

// Text keys in the reverse of the usual order.
int reverseOrder(void*, const _qbe_code_entry* code, const std::uint8_t* key, int keyBytes, const std::uint8_t* itemKey,
    int itemKeyBytes)
{
    return -code->lib.cmp(key, keyBytes, itemKey, itemKeyBytes);
}

TEST_F(IndexDumpTest, TextKeysImportInTheDumpsOrder)
{
    _qbe_idx_info info = btree();
    info.keyType = 9;
    info.keyLength = 32;
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "t", &info), 0);
    {
        IndexHandle idx = qbe_opn_idx(m_wks.get(), "t", 0);
        ASSERT_TRUE(idx);
        ASSERT_EQ(qbe_set_sfn(idx.get(), reinterpret_cast<void*>(&reverseOrder), nullptr), 0);
        std::uint32_t id = 1;
        for (const char* text : { "delta", "alpha", "echo", "charlie", "bravo" }) {
            const auto key = utf16(text);
            const auto d = u32(id++);
            const std::uint8_t* keys[] = { key.data(), nullptr };
            ASSERT_EQ(qbe_ins_dat(idx.get(), keys, d.data(), 4), 0) << qvt_error_code();
        }
        ASSERT_EQ(qbe_cls_idx(std::move(idx)), 0);
    }
    exportAll({ "t" }, dumpPath());
    // The import keeps the dumped order, so the copy dumps to the same bytes.
    const std::string other = workspace("other");
    const std::string again = folder() + "/again.qbe";
    ASSERT_EQ(qbe_imp_dmp(other.c_str(), dumpPath().c_str(), "fio"), 0) << qvt_error_code();
    ASSERT_EQ(qbe_exp_dmp(other.c_str(), nullptr, again.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::readBytes(dumpPath()), qbetest::readBytes(again));
}

TEST_F(IndexDumpTest, ImportRefusesAnotherShapeAndDamagedSections)
{
    const _qbe_idx_info info = btree();
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &info), 0);
    fill("a", { { 1, 10 }, { 2, 20 } });
    exportAll({ "a" }, dumpPath());
    // The same name with another key type.
    ASSERT_EQ(qbe_del_idx(m_wks.get(), "a"), 0);
    _qbe_idx_info other = btree();
    other.keyType = 5;
    ASSERT_EQ(qbe_cre_idx(m_wks.get(), "a", &other), 0);
    const qvt_fd fd = qvt_iodrv_open(m_drv, dumpPath().c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qvt_idx_import(m_wks.get(), fd, m_drv, 0), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_SHAPE);
    EXPECT_EQ(qvt_idx_import(m_wks.get(), fd, m_drv, 1), -1);
    EXPECT_EQ(qvt_error_code(), QBE_E_WKS_VERSION);
    qvt_iodrv_close(m_drv, fd);

    // Damaged sections give codes, never a crash, and change nothing else.
    const auto good = qbetest::readBytes(dumpPath());
    ASSERT_EQ(qbe_del_idx(m_wks.get(), "a"), 0);
    std::uint32_t x = 12345;
    const std::string damaged = folder() + "/damaged.qbe";
    for (int round = 0; round < 150; ++round) {
        auto bytes = good;
        for (int n = 0; n < 1 + round % 4; ++n) {
            x = x * 1103515245u + 12345u;
            const std::size_t at = 1120 + (x >> 8) % (bytes.size() - 1120);
            bytes[at] = static_cast<std::uint8_t>(x >> 3);
        }
        if (round % 10 == 0)
            bytes.resize(1120 + (x >> 4) % (bytes.size() - 1120));
        qbetest::writeBytes(damaged, bytes);
        const qvt_fd in = qvt_iodrv_open(m_drv, damaged.c_str());
        ASSERT_GE(in, 0);
        qvt_error_clear();
        if (qvt_idx_import(m_wks.get(), in, m_drv, 0) != 0) {
            EXPECT_NE(qvt_error_code(), 0) << round;
        }
        qvt_iodrv_close(m_drv, in);
        std::vector<std::string> names;
        IndexCatalogue catalogue(m_wks->bm.get());
        ASSERT_GE(catalogue.list(&names), 0);
        for (const auto& name : names)
            ASSERT_EQ(qbe_del_idx(m_wks.get(), name.c_str()), 0) << round << " " << qvt_error_code();
    }
    EXPECT_EQ(m_wks->index_count, 0);
}

} // namespace
