#pragma once
// One block class's cache: entries allocated lazily up to the class's cache
// size, found by a hash of the block number, kept in recency order, pinned
// while a store works on a block, written back at once or deferred, and the
// class's chain of free blocks (last in, first out). The blocks' bytes lie in
// one reserved region per cache whose pages the system provides on first
// use; the entries lie densely apart from them, so that finding a block
// touches no block. A block pointer leads back to its entry by its place in
// the region, and a pointer outside every cache's region is refused.
// Reached only through the block manager, under its mutex.

#include "legacy/engine/filemanager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

// Block operations.
enum : int {
    QVT_CM_WRITE = 0,
    QVT_CM_RELEASE = 1,
    QVT_CM_RELEASE_CHANGED = 2,
    QVT_CM_RELEASE_FORGET = 3,
    QVT_CM_ZERO = 4,
    QVT_CM_FREE = 5,
    QVT_CM_EXCHANGE = 6,
};

// Cache operations.
enum : int {
    QVT_CM_FLUSH = 0,
    QVT_CM_FLUSH_DROP = 1,
    QVT_CM_DROP = 2,
    QVT_CM_DISCARD = 3,
};

constexpr std::uint16_t QVT_CM_MAGIC = 0x1213;

// Who holds each block of one class, as a walk of every store finds it: the
// stores' own drops run with a ledger set, and a block they free is only
// entered under the holder being walked (nothing is changed or written). A
// block entered twice fails the free (QVT_E_CM_HELD_TWICE) and is kept in
// `twice`.
struct BlockLedger {
    static constexpr std::uint16_t kNone = 0;
    std::vector<std::uint16_t> holders; // by block number, kNone when unheld
    std::uint16_t current = kNone; // the holder being walked
    std::uint32_t twice = 0; // the first block entered twice
    std::uint16_t firstHolder = kNone; // and who held it before

    // Enters a block under the current holder; -1 when it is held already.
    [[nodiscard]] int enter(std::uint32_t block);
};

class BlockCache
{
public:
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    static std::unique_ptr<BlockCache> create(FileManager* files, int cls);

    // Pins block k (0: a new block) and returns its number, 0 on failure.
    std::uint32_t get(std::uint32_t block, std::uint32_t owner, std::uint8_t** out, bool extend);
    // The bytes of existing block k (1 to the class total), read in when not
    // cached, without a pin: they stay valid only while the caller keeps the
    // block manager's mutex and asks this cache for no other block. Null on
    // failure.
    std::uint8_t* view(std::uint32_t block, std::uint32_t owner);
    // The bytes of block k when it is cached, with the same lifetime as
    // view()'s; null when it is not, with nothing read, written or set.
    std::uint8_t* cached(std::uint32_t block);
    [[nodiscard]] static int blockOp(std::uint8_t* block, int op, std::uint8_t* other, int arg);
    [[nodiscard]] int drop(std::uint32_t block);
    [[nodiscard]] int cacheOp(int op, std::uint32_t owner, int arg);
    // Writes every changed block and the header, then frees every entry.
    [[nodiscard]] int destroy();

    const qvt_block_header& header() const { return m_header; }
    int curCount() const { return m_curCount; }
    int lockCount() const { return m_lockCount; }
    int releaseCount() const { return m_releaseCount; }
    int maxCount() const { return m_maxCount; }
    bool deferred() const { return m_deferred; }
    void infoPrint(std::uint32_t owner, const char* title) const;
    // While set (not null), a freed block is entered in the ledger instead.
    void setLedger(BlockLedger* ledger) { m_ledger = ledger; }

private:
    struct Entry;
    BlockCache(FileManager* files, int cls);
    [[nodiscard]] int checkHeader();
    Entry* lookup(std::uint32_t block) const;
    Entry* take(std::uint32_t block, std::uint32_t owner, bool& found);
    // The entry of existing block k, read in when not cached; null with the
    // error set (and settled) on failure.
    Entry* existing(std::uint32_t block, std::uint32_t owner);
    Entry* allocate();
    void hashInsert(Entry* e);
    void hashRemove(Entry* e);
    void ringFront(Entry* e);
    void ringRemove(Entry* e);
    void forget(Entry* e);
    void growBuckets();
    [[nodiscard]] int writeEntry(Entry* e);
    [[nodiscard]] int readEntry(Entry* e);
    [[nodiscard]] int writeHeaderIfDirty();
    [[nodiscard]] int writeHeaderNow();
    // Flushes the touched files once when the file set writes in sync mode.
    [[nodiscard]] int settle(int result);
    // settle() on a failed get; always 0.
    std::uint32_t failed();
    // The entry of a block pointer of any cache (and that cache), or null.
    static Entry* entryOf(std::uint8_t* block, BlockCache** cache);
    Entry* at(std::uint32_t link) const;
    std::uint32_t linkOf(const Entry* e) const;
    std::uint8_t* bytesOf(const Entry* e) const;
    void releaseRegion();
    [[nodiscard]] int op(Entry* e, int operation, std::uint8_t* other, int arg);

    FileManager* m_files;
    int m_class;
    std::size_t m_blockSize;
    int m_blockShift = -1; // log2 of the block size when it is a power of two
    int m_maxCount = 0;
    std::size_t m_hashMask = 0; // buckets - 1 (buckets may grow)
    bool m_deferred = true;
    int m_curCount = 0;
    int m_lockCount = 0;
    int m_releaseCount = 0;
    std::vector<std::uint32_t> m_buckets; // entry numbers
    Entry* m_mru = nullptr;
    Entry* m_release = nullptr;
    // Every entry ever allocated, by index, and the blocks' bytes: max count
    // of each reserved at create, provided by the system page by page.
    Entry* m_entryTable = nullptr;
    std::size_t m_entryTableSize = 0;
    std::uint8_t* m_region = nullptr;
    std::size_t m_regionSize = 0;
    struct EntryRange {
        Entry* first;
        Entry* last;
        Entry* begin() const { return first; }
        Entry* end() const { return last; }
    };
    EntryRange entries() const;
    qvt_block_header m_header;
    bool m_headerDirty = false;
    bool m_wrote = false;
    BlockLedger* m_ledger = nullptr;
};

std::unique_ptr<BlockCache> qvt_cm_create(FileManager* files, int cls);
[[nodiscard]] int qvt_cm_destroy(std::unique_ptr<BlockCache> cache);
std::uint32_t qvt_cm_get(BlockCache* cache, std::uint32_t block, std::uint32_t owner, std::uint8_t** out, int extend);
[[nodiscard]] int qvt_cm_block(std::uint8_t* block, int op, std::uint8_t* other, int arg);
[[nodiscard]] int qvt_cm_drop(BlockCache* cache, std::uint32_t block);
[[nodiscard]] int qvt_cm_cache(BlockCache* cache, int op, std::uint32_t owner, int arg);
void qvt_cm_info_print(const BlockCache* cache, std::uint32_t owner, const char* title);

} // namespace qbe
