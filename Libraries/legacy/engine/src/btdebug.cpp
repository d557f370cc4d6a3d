#include "legacy/engine/blockcache.h"

#include "blockbytes.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qbe
{

namespace
{

using blockbytes::get32;

long long idValue(const std::uint8_t* id, int size)
{
    long long v = 0;
    for (int i = 0; i < std::min(size, 8); ++i)
        v |= static_cast<long long>(id[i]) << (8 * i);
    return v;
}

template <typename T> T read(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void printKey(const _qvt_bt* h, const BtItem& item)
{
    const std::uint8_t* k = item.key.data();
    switch (h->keyType & 0xff) {
    case 1:
        std::printf("i8:[%d] ", read<std::int8_t>(k));
        break;
    case 2:
        std::printf("i16:[%d] ", read<std::int16_t>(k));
        break;
    case 3:
        std::printf("i32:[%d] ", read<std::int32_t>(k));
        break;
    case 4:
        std::printf("ui8:[%u] ", read<std::uint8_t>(k));
        break;
    case 5:
        std::printf("ui16:[%u] ", read<std::uint16_t>(k));
        break;
    case 6:
    case 15:
        std::printf("ui32:[%u] ", read<std::uint32_t>(k));
        break;
    case 7:
        std::printf("float:[%f] ", static_cast<double>(read<float>(k)));
        break;
    case 8:
        std::printf("double:[%.g] ", read<double>(k));
        break;
    case 9:
    case 10: {
        // Units below 128 as they are, others as '?': the printout is ASCII.
        std::string text;
        const int unit = h->language == 3 ? 2 : 1;
        for (int i = 0; i + unit <= item.keyLength; i += unit) {
            const int c = unit == 2 ? (k[i] | (k[i + 1] << 8)) : k[i];
            if (c == 0)
                break;
            text.push_back(c < 128 && c >= 32 ? static_cast<char>(c) : '?');
        }
        std::printf("varchar:[%s] ", text.c_str());
        break;
    }
    case 11:
        std::printf("date:[%04d%02d%02d] ", read<std::int16_t>(k), read<std::int8_t>(k + 2), read<std::int8_t>(k + 3));
        break;
    case 12:
        std::printf("time:[%04d%02d%02d%02d%02d%02d] ", read<std::int16_t>(k), read<std::int8_t>(k + 2),
            read<std::int8_t>(k + 3), read<std::int8_t>(k + 4), read<std::int8_t>(k + 5), read<std::int8_t>(k + 6));
        break;
    default:
        std::printf("ms:[%04d%02d%02d%02d%02d%02d%06d] ", read<std::int16_t>(k), read<std::int8_t>(k + 2),
            read<std::int8_t>(k + 3), read<std::int8_t>(k + 4), read<std::int8_t>(k + 5), read<std::int8_t>(k + 6),
            read<std::int32_t>(k + 8));
        break;
    }
}

struct Walk {
    _qvt_bt* h = nullptr;
    int detail = 0;
    long long keys = 0;
    long long ids = 0;
    long long most = 0;
    long long least = -1;
    long long inlineOnly = 0;
    long long chunked = 0;
    long long trees = 0;
    std::array<long long, 10> bands {};
    bool print = true;
};

int visitItem(void* arg, const BtItem& item)
{
    auto* w = static_cast<Walk*>(arg);
    if (w->print)
        qvt_bt_com_debug(w->h, item, w->detail);
    long long count = 1;
    if (w->h->desc.inlineIds >= 2) {
        count = get32(item.payload.data());
        const std::uint8_t* ref = item.payload.data() + 4;
        if (!qvt_crl_exists(ref)) {
            ++w->inlineOnly;
        } else if (qvt_crl_is_tree(ref)) {
            ++w->trees;
            static const long long limits[] = { 5000, 10000, 15000, 20000, 30000, 40000, 50000, 60000, 70000 };
            std::size_t band = 0;
            while (band < 9 && count > limits[band])
                ++band;
            ++w->bands[band];
        } else {
            ++w->chunked;
        }
    } else {
        ++w->inlineOnly;
    }
    ++w->keys;
    w->ids += count;
    w->most = std::max(w->most, count);
    w->least = w->least < 0 ? count : std::min(w->least, count);
    return 0;
}

// Per level from the root: the first block, by the leftmost descent.
int levelsOf(_qvt_bt* h, BtPath* path)
{
    return h->tree.offset(0, path);
}

// Block count and item total of one level, following its chain; the
// blocks' numbers go to `numbers` when given.
int walkLevel(_qvt_bt* h, std::uint32_t first, bool print, long long* blocks, long long* items,
    std::vector<std::uint32_t>* numbers = nullptr)
{
    const std::uint32_t total = qvt_bm_total(h->bm, 1);
    std::uint32_t block = first;
    for (std::uint32_t steps = 0; block != 0; ++steps) {
        if (steps > total || block > total) {
            qvt_error_set(QVT_E_BT_DAMAGED);
            return -1;
        }
        std::uint8_t* b = nullptr;
        if (qvt_bm_get_block(h->bm, block, h->owner, 1, &b, 0) != block)
            return -1;
        const std::uint32_t previous = get32(b);
        const std::uint32_t next = get32(b + 4);
        const std::uint32_t right = get32(b + 8);
        const std::uint32_t count = get32(b + 12);
        if (qvt_bm_block(b, QVT_CM_RELEASE) != 0)
            return -1;
        if (print)
            std::printf("bno :[%u] prev:%u next:%u right:%u count:%u\n", block, previous, next, right, count);
        ++*blocks;
        *items += count;
        if (numbers)
            numbers->push_back(block);
        block = next;
    }
    return 0;
}

} // namespace

void qvt_bt_com_debug(_qvt_bt* h, const BtItem& item, int detail)
{
    if (!h)
        return;
    const std::uint8_t* p = item.payload.data();
    int count = 1;
    if (h->desc.inlineIds >= 2) {
        count = static_cast<int>(get32(p));
        std::printf("d:%d b:%u p:%d c:%d ", count, get32(p + 4), p[8] | (p[9] << 8), p[10] | (p[11] << 8));
    }
    std::printf("rno:sz[%d]", h->idSize);
    const int held = h->desc.inlineIds >= 2 ? std::min<int>(std::max(count, 0), h->desc.inlineIds) : 1;
    const std::uint8_t* first = h->desc.inlineIds >= 2 ? p + 12 : p;
    for (int i = 0; i < held; ++i)
        std::printf("[%lld] ", idValue(first + static_cast<std::size_t>(i) * h->idSize, h->idSize));
    printKey(h, item);
    if (detail && count > held && count > 0) {
        RowIdList ids = qvt_rlst_alloc(nullptr, h->idSize, 0, 16, 256, 0);
        const std::uint8_t* ref = p + 4;
        const int r = !ids ? -1
            : h->overflow  ? qvt_crl_getlst(h->overflow.get(), ref, count - held, ids.get())
            : h->chain     ? qvt_orl2_getlst(h->chain.get(), ref, count - held, ids.get(), nullptr)
                           : -1;
        if (r == 0) {
            std::array<std::uint8_t, 8> id {};
            for (int i = 0; i < ids->count; ++i) {
                if (qvt_rlst_get_id(ids.get(), i, id.data()) == 0)
                    std::printf("[%lld] ", idValue(id.data(), h->idSize));
            }
        }
    }
    std::printf("\n");
}

int qvt_bt_debug_print(_qvt_bt* h, int kind, _qvt_bt_work* work)
{
    if (!h || !work) {
        qvt_error_set(QVT_E_BT_NULL);
        return -1;
    }
    BtPath path;
    switch (kind) {
    case 1:
        std::printf(" *** BTREE DESC  ***\n [common]\n    variable : %d\n    id size : %d\n    usable : %d\n"
                    "    leaf payload : %d\n [fixed]\n    node item : %d\n    leaf item : %d\n    node max : %d\n"
                    "    leaf max : %d\n",
            h->variable ? 1 : 0, h->idSize, h->usable, h->payloadSize, h->variable ? 0 : h->keySize + 4,
            h->variable ? 0 : h->keySize + h->payloadSize, h->tree.nodeMax(), h->tree.leafMax());
        std::printf("data type[%d]   :type :%o size :%d\n", 0, static_cast<unsigned>(h->keyType), h->keySize);
        if (h->overflow)
            qvt_crl_debug_print(h->overflow.get());
        return 0;
    case 2:
    case 3: {
        if (h->tree.offset(0, &path) != 0)
            return -1;
        Walk w;
        w.h = h;
        w.detail = kind == 2 ? 1 : 0;
        return h->tree.cross(path.levels[static_cast<std::size_t>(path.last)], nullptr, true, false, visitItem, &w);
    }
    case 4: {
        if (levelsOf(h, &path) != 0)
            return -1;
        for (int level = path.last; level >= 0; --level) {
            std::printf(" *** BTREE LEVEL : %d ***\n", path.last - level);
            long long blocks = 0;
            long long items = 0;
            if (level == path.last) {
                Walk w;
                w.h = h;
                if (h->tree.cross(path.levels[static_cast<std::size_t>(level)], nullptr, true, false, visitItem, &w)
                    != 0)
                    return -1;
            } else if (walkLevel(h, path.levels[static_cast<std::size_t>(level)].block, true, &blocks, &items) != 0) {
                return -1;
            }
        }
        return 0;
    }
    case 5: {
        if (levelsOf(h, &path) != 0)
            return -1;
        std::printf(" *** BTREE STATISTICS ***\n height : %d\n format : %s\n node max : %d\n leaf max : %d\n",
            path.last + 1, h->variable ? "variable" : "fixed", h->tree.nodeMax(), h->tree.leafMax());
        long long allBlocks = 0;
        for (int level = path.last; level >= 0; --level) {
            long long blocks = 0;
            long long items = 0;
            if (walkLevel(h, path.levels[static_cast<std::size_t>(level)].block, false, &blocks, &items) != 0)
                return -1;
            std::printf(" level %d : blocks %lld items average %.1f\n", path.last - level, blocks,
                blocks ? static_cast<double>(items) / static_cast<double>(blocks) : 0.0);
            allBlocks += blocks;
        }
        Walk w;
        w.h = h;
        w.print = false;
        if (h->tree.cross(path.levels[static_cast<std::size_t>(path.last)], nullptr, true, false, visitItem, &w) != 0)
            return -1;
        std::printf(" total items : %lld\n ids a key : average %.1f largest %lld smallest %lld\n", w.keys,
            w.keys ? static_cast<double>(w.ids) / static_cast<double>(w.keys) : 0.0, w.most, std::max(0LL, w.least));
        std::printf(" no overflow : %lld\n overflow in segments : %lld\n overflow in an id tree : %lld\n", w.inlineOnly,
            w.chunked, w.trees);
        static const char* const names[] = { "~5000", "5001~10000", "10001~15000", "15001~20000", "20001~30000",
            "30001~40000", "40001~50000", "50001~60000", "60001~70000", "70001~" };
        for (std::size_t i = 0; i < w.bands.size(); ++i)
            std::printf("   %s : %lld\n", names[i], w.bands[i]);
        const std::uint32_t blockSize = qvt_bm_block_size(h->bm);
        std::printf(" total blocks : %lld\n block size : %u\n total size : %lld\n", allBlocks, blockSize,
            allBlocks * static_cast<long long>(blockSize));
        return 0;
    }
    case 6: {
        // Runs of consecutive block numbers, cut where a file ends.
        if (levelsOf(h, &path) != 0)
            return -1;
        std::vector<std::uint32_t> numbers;
        for (int level = path.last; level >= 0; --level) {
            long long blocks = 0;
            long long items = 0;
            if (walkLevel(h, path.levels[static_cast<std::size_t>(level)].block, false, &blocks, &items, &numbers) != 0)
                return -1;
        }
        std::sort(numbers.begin(), numbers.end());
        const FileManager* files = h->bm->files();
        const std::uint32_t perFile = files->blocksPerFile();
        const std::uint32_t blockSize = files->blockSize();
        std::printf(" *** BTREE BLOCK MAP ***\n");
        for (std::size_t i = 0; i < numbers.size();) {
            std::size_t j = i;
            const qvt_block_place first = qvt_fm_place(numbers[i], perFile, blockSize);
            while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1
                && qvt_fm_place(numbers[j + 1], perFile, blockSize).sequence == first.sequence)
                ++j;
            const qvt_block_place last = qvt_fm_place(numbers[j], perFile, blockSize);
            char from[32];
            char to[32];
            std::snprintf(from, sizeof from, "%12lld", static_cast<long long>(first.offset));
            std::snprintf(to, sizeof to, "%12lld", static_cast<long long>(last.offset + blockSize - 1));
            std::printf("%s %s %10d.qvt\n", from, to, files->fileNumber(1, first.sequence));
            i = j + 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace qbe
