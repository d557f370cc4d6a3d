#include "damagedstores.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/segment.h"
#include "legacy/engine/vrow.h"

#include <filesystem>
#include <vector>

namespace fuzzing
{

namespace
{

using namespace qbe;

constexpr std::uint32_t kOwner = 4;
constexpr int kSegClass = 2;
constexpr int kRowClass = 4;

struct Stores {
    std::uint32_t root = 0;
    std::vector<qvt_seg_addr> chunks;
    std::vector<std::uint32_t> blocks;
    _qvt_vrow_desc desc;
    std::vector<std::uint32_t> rows;
};

void build(BlockManager* bm, std::uint8_t choice, Stores& s)
{
    static const int payloads[] = { 8, 16, 40 };
    s.root = qvt_seg_create(bm, kOwner, kSegClass, payloads[choice % 3]);
    if (Segment seg = s.root ? qvt_seg_open(bm, kOwner, kSegClass, s.root) : nullptr) {
        for (int i = 0; i < 40; ++i) {
            qvt_seg_addr a;
            std::uint8_t* p = nullptr;
            if (qvt_seg_alloc(seg.get(), 1 + i % 9, &a, &p) != 0)
                break;
            p[0] = static_cast<std::uint8_t>(i);
            if (qvt_seg_rel_internal(seg.get(), &a, p, 1) != 0)
                break;
            if (i % 3 == 2)
                static_cast<void>(qvt_seg_free(seg.get(), &a));
            s.chunks.push_back(a);
        }
        std::uint8_t* block = nullptr;
        if (const std::uint32_t b = qvt_seg_new_blk(seg.get(), &block)) {
            static_cast<void>(qvt_bm_block(block, QVT_CM_RELEASE_CHANGED));
            s.blocks.push_back(b);
        }
    }
    if (qvt_vrow_create(bm, &s.desc, kRowClass, 2) != 0)
        return;
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    for (int i = 0; i < 60; ++i) {
        const int length = 1 + (i * 377) % 2999;
        const std::uint32_t row = qvt_vrow_insert(bm, kOwner, &s.desc, bytes.data(), length);
        if (row == 0)
            break;
        s.rows.push_back(row);
        if (i % 4 == 3)
            static_cast<void>(qvt_vrow_delete(bm, kOwner, &s.desc, row));
        if (i % 5 == 4)
            static_cast<void>(qvt_vrow_update(bm, kOwner, &s.desc, row, bytes.data(), length / 2 + 1));
    }
}

void damage(BlockManager* bm, const std::uint8_t* data, std::size_t size, Stores& s)
{
    const std::uint32_t blockSize = qvt_bm_block_size(bm);
    for (std::size_t at = 1; at + 4 <= size && at < 1 + 4 * 64; at += 4) {
        const std::uint8_t where = data[at], which = data[at + 1], low = data[at + 2], value = data[at + 3];
        if (where == 0xFF) {
            // The descriptor the owner keeps.
            std::uint8_t d[QVT_VROW_DESC_SIZE];
            s.desc.encode(d);
            d[low % QVT_VROW_DESC_SIZE] = value;
            s.desc = _qvt_vrow_desc::decode(d);
            continue;
        }
        const int cls = (where & 1) ? kRowClass : kSegClass;
        const std::uint32_t total = qvt_bm_total(bm, cls);
        if (total == 0)
            continue;
        const std::uint32_t block = 1 + which % total;
        const std::uint32_t offset = ((static_cast<std::uint32_t>(where >> 1) << 8) | low) % blockSize;
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(bm, block, 0, cls, &bytes, 0) == 0)
            continue;
        bytes[offset] = value;
        static_cast<void>(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED));
    }
}

void workOnSegment(BlockManager* bm, Stores& s)
{
    Segment seg = qvt_seg_open(bm, kOwner, kSegClass, s.root);
    if (!seg)
        return;
    for (qvt_seg_addr& a : s.chunks) {
        std::uint8_t* p = nullptr;
        if (qvt_seg_get(seg.get(), &a, &p) == 0)
            static_cast<void>(qvt_seg_rel_internal(seg.get(), &a, p, 1));
        if (qvt_seg_realloc(seg.get(), 2, &a, &p) == 0)
            static_cast<void>(qvt_seg_rel_internal(seg.get(), &a, p, 1));
    }
    for (int i = 0; i < 30; ++i) {
        qvt_seg_addr a;
        std::uint8_t* p = nullptr;
        if (qvt_seg_alloc(seg.get(), 1 + i % 20, &a, &p) == 0) {
            static_cast<void>(qvt_seg_rel_internal(seg.get(), &a, p, 1));
            static_cast<void>(qvt_seg_free(seg.get(), &a));
        }
    }
    for (const qvt_seg_addr& a : s.chunks)
        static_cast<void>(qvt_seg_free(seg.get(), &a));
    for (std::uint32_t b : s.blocks)
        static_cast<void>(qvt_seg_del_blk(seg.get(), b));
    seg.reset();
    static_cast<void>(qvt_seg_empty(bm, kOwner, kSegClass, s.root));
    static_cast<void>(qvt_seg_drop(bm, kOwner, kSegClass, s.root));
}

void workOnRows(BlockManager* bm, Stores& s)
{
    std::vector<std::uint8_t> buffer(4000);
    int length = 0;
    std::uint32_t next = 0;
    // A walk from the first row, bounded by the rows that were made.
    std::uint32_t row = s.desc.sepBit < 32 ? (s.desc.startBlock << s.desc.sepBit) | 1 : 1;
    for (int steps = 0; steps < 200 && row != 0; ++steps) {
        if (qvt_vrow_get(bm, kOwner, &s.desc, row, buffer.data(), static_cast<int>(buffer.size()), &length, &next) < 0
            || next == 0)
            break;
        row = next;
    }
    for (std::uint32_t r : s.rows) {
        static_cast<void>(
            qvt_vrow_get(bm, kOwner, &s.desc, r, buffer.data(), static_cast<int>(buffer.size()), &length, &next));
        static_cast<void>(qvt_vrow_get_siz(bm, kOwner, &s.desc, r, &length));
        static_cast<void>(qvt_vrow_update(bm, kOwner, &s.desc, r, buffer.data(), 700));
        static_cast<void>(qvt_vrow_delete(bm, kOwner, &s.desc, r));
    }
    for (int i = 0; i < 20; ++i)
        static_cast<void>(qvt_vrow_insert(bm, kOwner, &s.desc, buffer.data(), 1 + i * 150));
    qvt_vrow_stat_info stat;
    static_cast<void>(qvt_vrow_stat(bm, &s.desc, &stat));
    static_cast<void>(qvt_vrow_drop(bm, kOwner, &s.desc));
}

} // namespace

void exerciseDamagedStores(const std::uint8_t* data, std::size_t size, const std::string& folder, int driver)
{
    const std::string path = folder + "/stores";
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    auto bm = qvt_bm_create(path.c_str(), driver);
    if (!bm)
        return;
    const std::uint8_t choice = size > 0 ? data[0] : 0;
    Stores s;
    build(bm.get(), choice, s);
    damage(bm.get(), data, size, s);
    if (choice & 0x80) {
        // Read back from the files, as a drive would hand them over.
        if (qvt_bm_close(std::move(bm)) != 0)
            return;
        bm = qvt_bm_open(path.c_str(), driver);
        if (!bm)
            return;
    }
    workOnSegment(bm.get(), s);
    workOnRows(bm.get(), s);
    static_cast<void>(qvt_bm_close(std::move(bm)));
}

} // namespace fuzzing
