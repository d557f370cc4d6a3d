// Master tables: records of any length under unique or self-assigned keys,
// lookups, updates, cursors over records, dumps, and random work against a
// model with reopening under tiny caches.

#include "legacy/engine/btindex.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/dumpfile.h"

#include "indextestsupport.h"

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace qbe;
using qbetest::u32;
using qbetest::u32Of;

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes record(std::size_t length, std::uint32_t seed)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return out;
}

class MasterTableTest : public qbetest::WorkspaceFixture
{
protected:
    static _qbe_idx_info master(int keyType = 15, int keyLength = 0)
    {
        _qbe_idx_info info;
        info.type = 5;
        info.idSize = 4;
        info.keyType = static_cast<std::uint16_t>(keyType);
        info.keyLength = static_cast<std::uint16_t>(keyLength);
        return info;
    }

    int make(const _qbe_idx_info& info) { return qbe_cre_idx(m_wks.get(), "m", &info); }

    void open(const char* name = "m")
    {
        m_idx.reset();
        m_idx = qbe_opn_idx(m_wks.get(), name, 0);
        ASSERT_TRUE(m_idx) << qvt_error_code();
    }

    // Inserts under a self-assigned key; the key, or 0.
    std::uint32_t add(const Bytes& data)
    {
        auto key = u32(0);
        const std::uint8_t* keys[] = { key.data(), nullptr };
        if (qbe_ins_dat(m_idx.get(), keys, data.data(), static_cast<int>(data.size())) != 0)
            return 0;
        return u32Of(key.data());
    }

    int remove(std::uint32_t key)
    {
        const auto k = u32(key);
        const std::uint8_t* keys[] = { k.data(), nullptr };
        return qbe_del_dat(m_idx.get(), keys, nullptr);
    }

    Bytes lookup(std::uint32_t key)
    {
        const auto k = u32(key);
        const int length = qbe_get_mtd(m_idx.get(), k.data(), nullptr, 0);
        if (length < 0)
            return {};
        Bytes out(static_cast<std::size_t>(length));
        EXPECT_EQ(qbe_get_mtd(m_idx.get(), k.data(), out.data(), length), length);
        return out;
    }

    // Every (key, record) through a cursor over all rows.
    std::map<std::uint32_t, Bytes> all()
    {
        std::map<std::uint32_t, Bytes> out;
        CursorHandle cursor = qbe_pre_all(m_idx.get());
        EXPECT_TRUE(cursor);
        EXPECT_EQ(qbe_exe_cur(cursor.get()), 0);
        while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1) {
            const std::uint8_t* row = nullptr;
            int length = 0;
            EXPECT_EQ(qbe_get_dat(cursor.get(), &row, &length), 0);
            std::array<std::uint8_t, 4> key {};
            EXPECT_EQ(qbe_get_key(cursor.get(), key.data(), 4), 0);
            out[u32Of(key.data())] = Bytes(row, row + length);
        }
        return out;
    }

    void TearDown() override
    {
        m_idx.reset();
        WorkspaceFixture::TearDown();
    }

    IndexHandle m_idx;
};

TEST_F(MasterTableTest, SelfAssignedKeysAreTheLargestPlusOne)
{
    ASSERT_EQ(make(master()), 0) << qvt_error_code();
    _qbe_idx_info info;
    ASSERT_EQ(qbe_get_ixi(m_wks.get(), "m", &info), 0);
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(info.ft1 + info.ft2 + info.spare + info.flag, 0);
    open();
    for (std::uint32_t k = 1; k <= 5; ++k)
        EXPECT_EQ(add(record(10, k)), k);
    ASSERT_EQ(remove(3), 0);
    ASSERT_EQ(remove(5), 0);
    EXPECT_EQ(remove(5), -1);
    EXPECT_EQ(qvt_error_code(), 150012);
    EXPECT_EQ(add(record(10, 50)), 5u);
    EXPECT_EQ(lookup(5), record(10, 50));
    EXPECT_TRUE(lookup(3).empty());
    EXPECT_EQ(qvt_error_code(), 150012);
    const Bytes empty;
    auto key = u32(0);
    const std::uint8_t* keys[] = { key.data(), nullptr };
    const std::uint8_t nothing = 0;
    EXPECT_EQ(qbe_ins_dat(m_idx.get(), keys, &nothing, 0), -1);
    EXPECT_EQ(qvt_error_code(), 150016);
}

TEST_F(MasterTableTest, UniqueKeysLookupsAndUpdates)
{
    ASSERT_EQ(make(master(6)), 0);
    open();
    const auto seven = u32(7);
    const std::uint8_t* keys[] = { seven.data(), nullptr };
    const Bytes first = record(100, 1);
    ASSERT_EQ(qbe_ins_dat(m_idx.get(), keys, first.data(), 100), 0);
    const Bytes other = record(30, 2);
    EXPECT_EQ(qbe_ins_dat(m_idx.get(), keys, other.data(), 30), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_ONE_ID);
    EXPECT_EQ(all(), (std::map<std::uint32_t, Bytes> { { 7, first } }));

    // Lookups: the length without a buffer, 150013 one byte short.
    EXPECT_EQ(qbe_get_mtd(m_idx.get(), seven.data(), nullptr, 0), 100);
    Bytes buffer(99);
    EXPECT_EQ(qbe_get_mtd(m_idx.get(), seven.data(), buffer.data(), 99), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_KEY_LONG);

    // Updates to other lengths keep the key.
    for (std::size_t length : { 5u, 3000u, 64u }) {
        const Bytes next = record(length, static_cast<std::uint32_t>(length));
        ASSERT_EQ(qbe_upd_mtd(m_idx.get(), keys, next.data(), static_cast<int>(length)), 0);
        EXPECT_EQ(lookup(7), next);
        EXPECT_EQ(all(), (std::map<std::uint32_t, Bytes> { { 7, next } }));
    }
    const auto absent = u32(8);
    const std::uint8_t* absentKeys[] = { absent.data(), nullptr };
    EXPECT_EQ(qbe_upd_mtd(m_idx.get(), absentKeys, first.data(), 10), -1);
    EXPECT_EQ(qvt_error_code(), 150012);
    EXPECT_EQ(qbe_del_ids(m_idx.get(), seven.data(), 1), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_LS_KIND);
    // Intersections refuse record cursors; lookups refuse other kinds.
    EXPECT_FALSE(qbe_pre_and(qbe_pre_all(m_idx.get()), qbe_pre_all(m_idx.get()), 1));
    EXPECT_EQ(qvt_error_code(), QVT_E_CUR_KIND);
    const std::uint8_t* values[] = { seven.data(), nullptr };
    EXPECT_FALSE(qbe_pre_mtc(m_idx.get(), QVT_COND_ANY, values));
    EXPECT_EQ(qvt_error_code(), QBE_E_CUR_CONDITION);
    EXPECT_TRUE(qbe_pre_mtc(m_idx.get(), QVT_COND_EQ, values));
}

TEST_F(MasterTableTest, TextKeysUpToTheirLength)
{
    ASSERT_EQ(make(master(9, 8)), 0);
    _qbe_idx_info tooLong = master(9, 513);
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "x", &tooLong), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_KEY_LONG);
    _qbe_idx_info wide = master(10, 8);
    EXPECT_EQ(qbe_cre_idx(m_wks.get(), "y", &wide), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_KEY_TYPE);
    open();
    auto text = [](const std::string& s) {
        Bytes out;
        for (char c : s) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(0);
        }
        out.insert(out.end(), { 0, 0 });
        return out;
    };
    const Bytes data = record(20, 3);
    const Bytes eight = text("abcdefgh");
    const Bytes nine = text("abcdefghi");
    const std::uint8_t* ok[] = { eight.data(), nullptr };
    const std::uint8_t* bad[] = { nine.data(), nullptr };
    EXPECT_EQ(qbe_ins_dat(m_idx.get(), ok, data.data(), 20), 0);
    EXPECT_EQ(qbe_ins_dat(m_idx.get(), bad, data.data(), 20), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_BT_KEY_LONG);
}

TEST_F(MasterTableTest, RandomWorkMatchesAModelAcrossReopening)
{
    ASSERT_EQ(make(master()), 0);
    const _qbe_option tiny[]
        = { { "QBE_CACHE_SIZE_IDB", "3" }, { "QBE_CACHE_SIZE_ODB", "3" }, { "QBE_CACHE_SIZE_PDB", "3" },
              { "QBE_CACHE_SIZE_MDB", "3" }, { "QBE_CACHE_SIZE_BDB", "3" }, { nullptr, nullptr } };
    std::map<std::uint32_t, Bytes> model;
    std::mt19937 random(124);
    for (int round = 0; round < 4; ++round) {
        m_idx.reset();
        reopen(tiny);
        open();
        for (int op = 0; op < 400; ++op) {
            const unsigned choice = random() % 10;
            const std::size_t length = 1 + random() % (random() % 8 == 0 ? 5000 : 200);
            if (choice < 6 || model.empty()) {
                const Bytes data = record(length, random());
                const std::uint32_t expected = model.empty() ? 1 : model.rbegin()->first + 1;
                ASSERT_EQ(add(data), expected);
                model[expected] = data;
            } else {
                auto it = model.begin();
                std::advance(it, static_cast<long>(random() % model.size()));
                if (choice < 8) {
                    ASSERT_EQ(remove(it->first), 0);
                    model.erase(it);
                } else {
                    const Bytes data = record(length, random());
                    const auto k = u32(it->first);
                    const std::uint8_t* keys[] = { k.data(), nullptr };
                    ASSERT_EQ(qbe_upd_mtd(m_idx.get(), keys, data.data(), static_cast<int>(length)), 0);
                    it->second = data;
                }
            }
        }
        ASSERT_EQ(all(), model) << round;
    }
    m_idx.reset();
    reopen();
    open();
    EXPECT_EQ(all(), model);
    for (const auto& [key, data] : model)
        ASSERT_EQ(lookup(key), data);
}

TEST_F(MasterTableTest, DumpsKeepTheKeys)
{
    ASSERT_EQ(make(master()), 0);
    open();
    for (std::uint32_t k = 1; k <= 20; ++k)
        ASSERT_EQ(add(record(k * 150, k)), k);
    for (std::uint32_t k : { 2u, 9u, 20u })
        ASSERT_EQ(remove(k), 0);
    const auto before = all();
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string dump = folder() + "/m.qbe";
    qvt_fd fd = qvt_iodrv_create(m_drv, dump.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(qvt_wks_export(workspace().c_str(), fd, m_drv), 0);
    reopen();
    ASSERT_EQ(qvt_idx_export(m_wks.get(), "m", fd, m_drv), 0) << qvt_error_code();
    // Into the same workspace: the table is emptied and filled again.
    ASSERT_EQ(qvt_idx_import(m_wks.get(), fd, m_drv, 0), 0) << qvt_error_code();
    qvt_iodrv_close(m_drv, fd);
    open();
    EXPECT_EQ(all(), before);
    EXPECT_EQ(add(record(5, 5)), 20u);
}

TEST_F(MasterTableTest, AKeptHighestKeyLeavesNoNextKey)
{
    ASSERT_EQ(make(master()), 0);
    open();
    const Bytes data = record(10, 1);
    ASSERT_EQ(add(data), 1u);
    m_idx.reset();
    ASSERT_EQ(qbe_cls_wks(std::move(m_wks)), 0);
    const std::string dump = folder() + "/m.qbe";
    qvt_fd fd = qvt_iodrv_create(m_drv, dump.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(qvt_wks_export(workspace().c_str(), fd, m_drv), 0);
    reopen();
    ASSERT_EQ(qvt_idx_export(m_wks.get(), "m", fd, m_drv), 0) << qvt_error_code();
    // The one record's key, 1, becomes the highest: marker, key length,
    // key, data length, data, end.
    const std::int64_t size = qvt_iodrv_fsize(m_drv, fd);
    const std::int64_t keyAt = size - 1 - static_cast<std::int64_t>(data.size()) - 4 - 4;
    std::array<std::uint8_t, 4> key {};
    ASSERT_EQ(qvt_iodrv_read(m_drv, fd, keyAt, key.data(), 4), 0);
    ASSERT_EQ(key, u32(1));
    const std::array<std::uint8_t, 4> highest = u32(0xffffffffu);
    ASSERT_EQ(qvt_iodrv_write(m_drv, fd, keyAt, highest.data(), 4, 0), 0);
    ASSERT_EQ(qvt_idx_import(m_wks.get(), fd, m_drv, 0), 0) << qvt_error_code();
    qvt_iodrv_close(m_drv, fd);
    open();
    EXPECT_EQ(lookup(0xffffffffu), data);
    // No key wraps round to 0: the table is full, and stays readable.
    EXPECT_EQ(add(record(5, 5)), 0u);
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_FULL);
    EXPECT_EQ(all().size(), 1u);
}

} // namespace
