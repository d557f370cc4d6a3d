#include "damagedtrees.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/keywordtree.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"

#include <array>
#include <cstring>
#include <filesystem>

namespace fuzzing
{

namespace
{

using namespace qbe;

const char* const kTitles[] = { "RED HOT CHILI", "AB ABC", "HOTEL CALIFORNIA", "   ", "\x83\x41\x83\x43 \xb1\xb2",
    "A A A", "HOT HOT HEAT", "RED RED WINE", "CHILL OUT" };
constexpr int kTitleCount = sizeof kTitles / sizeof kTitles[0];

std::array<std::uint8_t, 8> point(std::uint32_t x, std::uint32_t y)
{
    std::array<std::uint8_t, 8> p {};
    std::memcpy(p.data(), &x, 4);
    std::memcpy(p.data() + 4, &y, 4);
    return p;
}

const std::uint8_t* text(int i)
{
    return reinterpret_cast<const std::uint8_t*>(kTitles[i % kTitleCount]);
}

bool build(const std::string& path)
{
    _qbe_wks_info info;
    info.lang = QVT_CODE_SJIS;
    info.file_max_size = 8;
    if (qbe_cre_wks(path.c_str(), &info, "fio") != 0)
        return false;
    auto wks = qbe_opn_wks(path.c_str(), nullptr, "fio");
    if (!wks)
        return false;
    _qbe_idx_info k;
    k.type = 2;
    k.keyType = 9;
    k.keyLength = 127;
    _qbe_idx_info z;
    z.type = 4;
    z.keyType = 14;
    bool ok = qbe_cre_idx(wks.get(), "kt", &k) == 0 && qbe_cre_idx(wks.get(), "z", &z) == 0;
    {
        IndexHandle kt = ok ? qbe_opn_idx(wks.get(), "kt", 0) : nullptr;
        IndexHandle zt = ok ? qbe_opn_idx(wks.get(), "z", 0) : nullptr;
        ok = kt && zt;
        for (std::uint32_t row = 1; ok && row <= 40; ++row) {
            const std::uint8_t* keys[] = { text(static_cast<int>(row)), nullptr };
            const auto p = point(row % 7, row / 3);
            const std::uint8_t* at[] = { p.data(), nullptr };
            ok = qbe_ins_dat(kt.get(), keys, reinterpret_cast<const std::uint8_t*>(&row), 4) == 0
                && qbe_ins_dat(zt.get(), at, reinterpret_cast<const std::uint8_t*>(&row), 4) == 0;
        }
    }
    return qbe_cls_wks(std::move(wks)) == 0 && ok;
}

void damage(BlockManager* bm, const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t blockSize = qvt_bm_block_size(bm);
    for (std::size_t at = 0; at + 4 <= size && at < 4 * 64; at += 4) {
        const std::uint8_t where = data[at], which = data[at + 1], low = data[at + 2], value = data[at + 3];
        // Mostly the tree's rows and header (class 4), else the inner trees
        // and the z-order header (class 1).
        const int cls = (where & 3) == 3 ? 1 : 4;
        const std::uint32_t total = qvt_bm_total(bm, cls);
        if (total == 0)
            continue;
        const std::uint32_t block = 1 + which % total;
        const std::uint32_t offset = ((static_cast<std::uint32_t>(where >> 2) << 8) | low) % blockSize;
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(bm, block, 0, cls, &bytes, 0) == 0)
            continue;
        bytes[offset] = value;
        static_cast<void>(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED));
    }
}

void rows(CursorHandle cursor)
{
    if (!cursor || qbe_exe_cur(cursor.get()) != 0)
        return;
    std::array<std::uint8_t, 256> key {};
    for (int steps = 0; steps < 1000 && qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1; ++steps)
        static_cast<void>(qbe_get_key(cursor.get(), key.data(), static_cast<int>(key.size())));
}

void workOnKeywords(_qvt_idx* kt)
{
    KtSearch search;
    std::array<std::uint8_t, 257> next {};
    int count = 0;
    if (qbe_sch_ton(kt, &search, 0, QVT_KT_START, next.data(), 257, &count)) {
        for (const char c : std::string("HOTEL")) {
            static_cast<void>(qbe_sch_ton(kt, &search, c, QVT_KT_TYPE, next.data(), 257, &count));
            rows(qbe_pre_ktc(search.get()));
        }
        for (int i = 0; i < 3; ++i)
            static_cast<void>(qbe_sch_ton(kt, &search, 0, QVT_KT_BACKSPACE, next.data(), 257, &count));
    }
    qbe_ton_end(std::move(search));
    for (const char* prefix : { "H", "RED", "AB", "\x83\x41" }) {
        const std::uint8_t* values[] = { reinterpret_cast<const std::uint8_t*>(prefix), nullptr };
        rows(qvt_cur_prepare(kt, QVT_COND_PREFIX, values));
    }
    rows(qbe_pre_all(kt));
    for (std::uint32_t row = 1; row <= 12; ++row) {
        const std::uint8_t* keys[] = { text(static_cast<int>(row)), nullptr };
        static_cast<void>(qbe_del_dat(kt, keys, reinterpret_cast<const std::uint8_t*>(&row)));
    }
    const std::uint32_t ids[] = { 13, 14, 15 };
    static_cast<void>(qbe_del_ids(kt, reinterpret_cast<const std::uint8_t*>(ids), 3));
    for (std::uint32_t row = 100; row < 106; ++row) {
        const std::uint8_t* keys[] = { text(static_cast<int>(row)), nullptr };
        static_cast<void>(qbe_ins_dat(kt, keys, reinterpret_cast<const std::uint8_t*>(&row), 4));
    }
    static_cast<void>(qvt_kt_idx_debug(kt));
}

void workOnPoints(_qvt_idx* zt)
{
    const auto a = point(1, 1);
    const auto b = point(5, 9);
    rows(qbe_pre_ztc(zt, a.data(), nullptr));
    rows(qbe_pre_ztc(zt, a.data(), b.data()));
    rows(qbe_pre_ztc(zt, b.data(), a.data()));
    rows(qbe_pre_all(zt));
    const std::uint8_t* keys[] = { a.data(), nullptr };
    const std::uint32_t row = 3;
    static_cast<void>(qbe_del_dat(zt, keys, reinterpret_cast<const std::uint8_t*>(&row)));
    static_cast<void>(qbe_del_dat(zt, keys, nullptr));
    static_cast<void>(qbe_ins_dat(zt, keys, reinterpret_cast<const std::uint8_t*>(&row), 4));
}

} // namespace

void exerciseDamagedTrees(const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    const std::string path = folder + "/trees";
    const std::string again = folder + "/again";
    const std::string dump = folder + "/trees.dump";
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::remove_all(again, ignored);
    std::filesystem::remove(dump, ignored);
    if (!build(path))
        return;
    if (auto wks = qbe_opn_wks(path.c_str(), nullptr, "fio")) {
        damage(wks->bm.get(), data, size);
        static_cast<void>(qbe_cls_wks(std::move(wks)));
    }
    if (auto wks = qbe_opn_wks(path.c_str(), nullptr, "fio")) {
        if (IndexHandle kt = qbe_opn_idx(wks.get(), "kt", 0))
            workOnKeywords(kt.get());
        if (IndexHandle zt = qbe_opn_idx(wks.get(), "z", 0))
            workOnPoints(zt.get());
        static_cast<void>(qbe_cls_wks(std::move(wks)));
    }
    if (qbe_exp_dmp(path.c_str(), nullptr, dump.c_str(), "fio") == 0)
        static_cast<void>(qbe_imp_dmp(again.c_str(), dump.c_str(), "fio"));
    qvt_error_clear();
}

} // namespace fuzzing
