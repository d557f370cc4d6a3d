// Index tree blocks as a drive may hand them over: the input's first byte
// picks the node format, the rest fills up to four blocks of the tree's
// class (the first is the root). Every search, walk, payload rewrite, insert
// and delete ends with a result or a code.
#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btnode.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

namespace
{

int compareBytes(void*, const std::uint8_t* key, const std::uint8_t* itemKey, int itemKeyLength, int* out)
{
    *out = std::memcmp(key, itemKey, static_cast<std::size_t>(std::min(4, itemKeyLength)));
    return 0;
}

int countItem(void* arg, const qbe::BtItem&)
{
    return ++*static_cast<int*>(arg) > 100000 ? -1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    static const int drv = [] {
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_CACHE_SIZE_IDB, 3));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_BLK_SIZE, 4096));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_SIZE, 8));
        return qbe::qvt_iodrv_get_interface_number("fio");
    }();
    if (!folder.isValid() || drv < 0 || size < 1)
        return 0;
    const std::string files = folder.path().toStdString() + "/wks";
    QDir(QString::fromStdString(files)).removeRecursively();
    auto bm = qbe::qvt_bm_create(files.c_str(), drv);
    if (!bm)
        return 0;
    qbe::BtShape shape;
    shape.bm = bm.get();
    shape.owner = 1;
    shape.variable = (data[0] & 1) != 0;
    shape.keySize = shape.variable ? 0 : 4;
    // Fixed 4-byte keys may be compared as integers, in the lookup's block walk.
    if (!shape.variable && (data[0] & 2) != 0)
        shape.integerKeys = qbe::BtIntegerKeys::UInt32;
    shape.payloadSize = 4 + (data[0] >> 4);
    shape.compare = compareBytes;
    ++data;
    --size;
    std::uint32_t numbers[4] = {};
    for (int b = 0; b < 4; ++b) {
        std::uint8_t* bytes = nullptr;
        const std::uint32_t number = qbe::qvt_bm_get_block(bm.get(), 0, 1, 1, &bytes, 0);
        if (number == 0)
            return 0;
        numbers[b] = number;
        if (b == 0)
            shape.root = number;
        std::memset(bytes, 0, 4096);
        const std::size_t take = std::min<std::size_t>(size, 4096);
        std::memcpy(bytes, data, take);
        data += take;
        size -= take;
        static_cast<void>(qbe::qvt_bm_block(bytes, qbe::QVT_CM_RELEASE_CHANGED));
    }
    qbe::BtTree tree;
    if (tree.open(shape) != 0)
        return 0;
    static_cast<void>(tree.check());
    const std::uint8_t key[] = { 'k', 'e', 'y', 0, 0, 0, 0, 0 };
    qbe::BtPath path0;
    qbe::BtItem item;
    static_cast<void>(tree.search(1, key, &path0, &item));
    qbe::BtPath first;
    if (tree.offset(0, &first) == 0) {
        int seen = 0;
        static_cast<void>(
            tree.cross(first.levels[static_cast<std::size_t>(first.last)], nullptr, true, false, countItem, &seen));
        qbe::BtLevel current = first.levels[static_cast<std::size_t>(first.last)];
        const qbe::BtLevel start = current;
        const qbe::BtLevel end {};
        for (int i = 0; i < 100000 && tree.fetch(&current, start, end, false, 0, &item) == 1; ++i) { }
    }
    std::uint8_t leaf[64] = {};
    // A rewrite walks the block's items up to its own: near the start, in
    // the middle and past any count.
    for (const std::uint32_t number : numbers)
        for (const int position : { 0, 1, 7, 200, 2000 })
            static_cast<void>(tree.writePayload(number, position, leaf));
    std::memcpy(leaf + shape.payloadSize, key, 4);
    qbe::BtPath path;
    if (tree.search(0, key, &path, nullptr) == 0)
        static_cast<void>(tree.insert(leaf, shape.payloadSize + (shape.variable ? 4 : shape.keySize), path));
    if (tree.search(0, key, &path, nullptr) == 1)
        static_cast<void>(tree.remove(path));
    static_cast<void>(tree.empty());
    static_cast<void>(qbe::qvt_bm_close(std::move(bm)));
    return 0;
}
