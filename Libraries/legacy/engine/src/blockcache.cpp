#include "legacy/engine/blockcache.h"

#include "legacy/engine/enginelogging.h"
#include "legacy/engine/qvt.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace qbe
{

namespace
{

constexpr std::uint16_t kDirty = 1;
constexpr std::uint16_t kValid = 2;
// Regions from this size on ask for large pages.
constexpr std::size_t kLargePageRegion = std::size_t { 64 } << 20;

// The settings each class's cache takes (classes 3 to 5 take those of other
// names).
const qvt_env_index kCacheSetting[QVT_FM_CLASSES] = { QVT_ENV_CACHE_SIZE_SDB, QVT_ENV_CACHE_SIZE_IDB,
    QVT_ENV_CACHE_SIZE_ODB, QVT_ENV_CACHE_SIZE_BDB, QVT_ENV_CACHE_SIZE_PDB, QVT_ENV_CACHE_SIZE_MDB };
const qvt_env_index kHashSetting[QVT_FM_CLASSES] = { QVT_ENV_HASH_SIZE_SDB, QVT_ENV_HASH_SIZE_IDB,
    QVT_ENV_HASH_SIZE_ODB, QVT_ENV_HASH_SIZE_BDB, QVT_ENV_HASH_SIZE_PDB, QVT_ENV_HASH_SIZE_MDB };

std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t nextPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

// 32 bytes per entry: links are entry numbers (index + 1, 0 for none), so
// that many entries stay in few cache lines.
struct alignas(32) BlockCache::Entry {
    std::uint16_t flags = 0;
    std::int16_t cls = 0;
    std::int16_t pins = 0;
    std::uint16_t unused = 0;
    std::uint32_t block = 0;
    std::uint32_t owner = 0;
    std::uint32_t newer = 0;
    std::uint32_t older = 0;
    std::uint32_t hashPrev = 0;
    std::uint32_t hashNext = 0; // also the release list's link
};

namespace
{
// Every live cache, for finding a block pointer's entry; changed and read
// under the block manager's mutex only.
inline std::vector<BlockCache*>& liveCaches()
{
    static std::vector<BlockCache*> caches;
    return caches;
}
} // namespace

BlockCache::BlockCache(FileManager* files, int cls)
    : m_files(files)
    , m_class(cls)
    , m_blockSize(files->blockSize())
{
    static_assert(sizeof(Entry) == 32, "entry size");
    if ((m_blockSize & (m_blockSize - 1)) == 0) {
        m_blockShift = 0;
        while ((std::size_t(1) << m_blockShift) < m_blockSize)
            ++m_blockShift;
    }
}

BlockCache::~BlockCache()
{
    static_cast<void>(cacheOp(QVT_CM_DISCARD, 0, 1));
    auto& caches = liveCaches();
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
    if (m_region)
        ::munmap(m_region, m_regionSize);
    if (m_entryTable)
        ::munmap(m_entryTable, m_entryTableSize);
}

void BlockCache::releaseRegion()
{
    if (m_region)
        ::madvise(m_region, m_regionSize, MADV_DONTNEED);
    if (m_entryTable)
        ::madvise(m_entryTable, m_entryTableSize, MADV_DONTNEED);
}

BlockCache::EntryRange BlockCache::entries() const
{
    return { m_entryTable, m_entryTable + m_curCount };
}

inline BlockCache::Entry* BlockCache::at(std::uint32_t link) const
{
    return link ? m_entryTable + (link - 1) : nullptr;
}

std::uint32_t BlockCache::linkOf(const Entry* e) const
{
    return e ? static_cast<std::uint32_t>(e - m_entryTable) + 1 : 0;
}

std::uint32_t BlockCache::failed()
{
    static_cast<void>(settle(0));
    return 0;
}

BlockCache::Entry* BlockCache::entryOf(std::uint8_t* block, BlockCache** owner)
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    for (BlockCache* cache : liveCaches()) {
        const auto start = reinterpret_cast<std::uintptr_t>(cache->m_region);
        if (address < start || address >= start + cache->m_regionSize)
            continue;
        const std::uintptr_t offset = address - start;
        std::size_t index;
        if (cache->m_blockShift >= 0) {
            if (offset & (cache->m_blockSize - 1))
                return nullptr;
            index = offset >> cache->m_blockShift;
        } else {
            if (offset % cache->m_blockSize != 0)
                return nullptr;
            index = offset / cache->m_blockSize;
        }
        if (index >= static_cast<std::size_t>(cache->m_curCount))
            return nullptr;
        *owner = cache;
        return cache->m_entryTable + index;
    }
    return nullptr;
}

std::uint8_t* BlockCache::bytesOf(const Entry* e) const
{
    return m_region + static_cast<std::size_t>(e - m_entryTable) * m_blockSize;
}

std::unique_ptr<BlockCache> BlockCache::create(FileManager* files, int cls)
{
    if (!files || cls < 0 || cls >= QVT_FM_CLASSES) {
        qvt_error_set(QVT_E_CM_ARG);
        return nullptr;
    }
    std::unique_ptr<BlockCache> cache(new (std::nothrow) BlockCache(files, cls));
    if (!cache) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    const int maxCount = qvt_env_get(kCacheSetting[cls]);
    if (maxCount <= 2) {
        qvt_error_set(QVT_E_CM_CACHE_SIZE);
        return nullptr;
    }
    const int hashSize = qvt_env_get(kHashSetting[cls]);
    if (hashSize <= 15) {
        qvt_error_set(QVT_E_CM_HASH_SIZE);
        return nullptr;
    }
    cache->m_maxCount = maxCount;
    // Address space for every block the cache may hold; the system provides
    // each page when it is first used.
    cache->m_regionSize = static_cast<std::size_t>(maxCount) * cache->m_blockSize;
    void* region = ::mmap(
        nullptr, cache->m_regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        cache->m_regionSize = 0;
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    cache->m_region = static_cast<std::uint8_t*>(region);
    // Large pages for big caches only, where the system offers them: a walk
    // through a big cache then takes no address-translation miss per block.
    // A small cache keeps small pages, so that no first touch has to clear
    // (or compact memory for) a whole large page under the manager's mutex;
    // a refused hint leaves small pages, which work the same.
    if (cache->m_regionSize >= kLargePageRegion)
        static_cast<void>(::madvise(region, cache->m_regionSize, MADV_HUGEPAGE));
    cache->m_entryTableSize = static_cast<std::size_t>(maxCount) * sizeof(Entry);
    void* table = ::mmap(
        nullptr, cache->m_entryTableSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) {
        cache->m_entryTableSize = 0;
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    cache->m_entryTable = static_cast<Entry*>(table);
    try {
        liveCaches().push_back(cache.get());
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    cache->m_deferred = qvt_env_get(QVT_ENV_WRITE_MODE_CACHE) != 0;
    try {
        // Buckets are chosen by a mask; a size that is no power of two is
        // rounded down to one.
        std::size_t buckets = 1;
        while (buckets * 2 <= static_cast<std::size_t>(hashSize))
            buckets *= 2;
        cache->m_buckets.assign(buckets, 0);
        cache->m_hashMask = buckets - 1;
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    std::uint8_t bytes[QVT_FM_BH_SIZE];
    if (files->readHeader(cls, bytes) != 0) {
        const int code = qvt_error_code();
        qCWarning(log_legacy).noquote() << QStringLiteral("engine files %1: class %2 header cannot be read, error %3")
                                               .arg(QString::fromUtf8(files->path().c_str()))
                                               .arg(cls)
                                               .arg(code);
        return nullptr;
    }
    cache->m_header = qvt_block_header::decode(bytes);
    if (cache->checkHeader() != 0)
        return nullptr;
    return cache;
}

// The class header agrees with the file set and its free chain is a chain:
// every link lies inside the class, no block is listed twice and the chain
// ends after exactly the free count. The walk is bounded by the class total.
int BlockCache::checkHeader()
{
    const qvt_block_header& h = m_header;
    auto refuse = [&](int code, const char* what) {
        qCWarning(log_legacy).noquote() << QStringLiteral(
            "engine files %1: class %2 %3 (total %4, free %5, first free %6), error %7")
                                               .arg(QString::fromUtf8(m_files->path().c_str()))
                                               .arg(m_class)
                                               .arg(QString::fromUtf8(what))
                                               .arg(h.total)
                                               .arg(h.free_count)
                                               .arg(h.free_list)
                                               .arg(code);
        qvt_error_set(code);
        return -1;
    };
    if (h.total > m_files->capacity())
        return refuse(QVT_E_CM_BEYOND, "has more blocks than its files can hold");
    if (h.free_count > h.total || h.free_list > h.total || (h.free_count == 0) != (h.free_list == 0))
        return refuse(QVT_E_CM_FREE_CHAIN, "free chain disagrees with its header");
    if (h.free_count == 0)
        return 0;
    std::vector<bool> seen;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[m_blockSize]);
    try {
        seen.assign(static_cast<std::size_t>(h.total) + 1, false);
    } catch (const std::bad_alloc&) {
        buffer.reset();
    }
    if (!buffer) {
        qvt_error_set(QVT_E_NOMEM);
        return -1;
    }
    std::uint32_t current = h.free_list;
    for (std::uint32_t i = 0; i < h.free_count; ++i) {
        if (current == 0 || current > h.total || seen[current])
            return refuse(QVT_E_CM_FREE_CHAIN, "free chain loops or leaves the class");
        seen[current] = true;
        if (m_files->readBlock(m_class, current, buffer.get()) != 0)
            return refuse(qvt_error_code(), "free chain block cannot be read");
        current = get32(buffer.get());
    }
    if (current != 0)
        return refuse(QVT_E_CM_FREE_CHAIN, "free chain is longer than its count");
    return 0;
}

inline BlockCache::Entry* BlockCache::lookup(std::uint32_t block) const
{
    for (Entry* e = at(m_buckets[block & m_hashMask]); e; e = at(e->hashNext))
        if (e->block == block)
            return e;
    return nullptr;
}

void BlockCache::hashInsert(Entry* e)
{
    std::uint32_t& head = m_buckets[e->block & m_hashMask];
    e->hashPrev = 0;
    e->hashNext = head;
    if (head)
        at(head)->hashPrev = linkOf(e);
    head = linkOf(e);
}

void BlockCache::hashRemove(Entry* e)
{
    const std::uint32_t self = linkOf(e);
    if (e->hashPrev)
        at(e->hashPrev)->hashNext = e->hashNext;
    else if (m_buckets[e->block & m_hashMask] == self)
        m_buckets[e->block & m_hashMask] = e->hashNext;
    if (e->hashNext)
        at(e->hashNext)->hashPrev = e->hashPrev;
    e->hashPrev = e->hashNext = 0;
}

// Lookups stay constant-time as the cache fills: the bucket table doubles
// while the entries outnumber it, up to the cache size, so that a hit
// mostly touches its own entry only.
void BlockCache::growBuckets()
{
    const std::size_t buckets = m_buckets.size();
    if (static_cast<std::size_t>(m_curCount) <= buckets
        || buckets >= nextPowerOfTwo(static_cast<std::size_t>(m_maxCount)))
        return;
    std::vector<std::uint32_t> grown;
    try {
        grown.assign(buckets * 2, 0);
    } catch (const std::bad_alloc&) {
        return; // longer chains, still correct
    }
    m_buckets.swap(grown);
    m_hashMask = m_buckets.size() - 1;
    for (Entry& e : entries())
        if (e.flags & kValid)
            hashInsert(&e);
}

void BlockCache::ringFront(Entry* e)
{
    if (m_mru == e)
        return;
    if (e->newer)
        ringRemove(e);
    const std::uint32_t self = linkOf(e);
    if (!m_mru) {
        e->newer = e->older = self;
    } else {
        Entry* lru = at(m_mru->newer);
        e->older = linkOf(m_mru);
        e->newer = linkOf(lru);
        lru->older = self;
        m_mru->newer = self;
    }
    m_mru = e;
}

void BlockCache::ringRemove(Entry* e)
{
    if (!e->newer)
        return;
    if (e->newer == linkOf(e)) {
        m_mru = nullptr;
    } else {
        at(e->newer)->older = e->older;
        at(e->older)->newer = e->newer;
        if (m_mru == e)
            m_mru = at(e->older);
    }
    e->newer = e->older = 0;
}

// Out of the hash and the ring, onto the release list.
void BlockCache::forget(Entry* e)
{
    hashRemove(e);
    ringRemove(e);
    e->block = 0;
    e->owner = 0;
    e->flags = 0;
    e->hashNext = linkOf(m_release);
    m_release = e;
    ++m_releaseCount;
}

BlockCache::Entry* BlockCache::allocate()
{
    Entry* e = new (m_entryTable + m_curCount) Entry {};
    e->cls = static_cast<std::int16_t>(m_class);
    ++m_curCount;
    return e;
}

BlockCache::Entry* BlockCache::take(std::uint32_t block, std::uint32_t owner, bool& found)
{
    if (Entry* e = lookup(block)) {
        found = true;
        ringFront(e);
        return e;
    }
    found = false;
    Entry* e = nullptr;
    if (m_releaseCount > 0 && m_release) {
        e = m_release;
        m_release = at(e->hashNext);
        e->hashNext = 0;
        --m_releaseCount;
    } else if (m_curCount < m_maxCount) {
        e = allocate();
        if (!e) {
            qvt_error_set(QVT_E_NOMEM);
            return nullptr;
        }
        growBuckets();
    } else {
        if (m_mru) {
            Entry* start = at(m_mru->newer); // least recently used
            for (Entry* candidate = start;; candidate = at(candidate->newer)) {
                if (candidate->pins == 0) {
                    e = candidate;
                    break;
                }
                if (candidate == m_mru)
                    break;
            }
        }
        if (!e) {
            qvt_error_set(QVT_E_CM_ALL_PINNED);
            return nullptr;
        }
        if ((e->flags & kDirty) && e->block != 0 && writeEntry(e) != 0)
            return nullptr;
        if (writeHeaderIfDirty() != 0)
            return nullptr;
        hashRemove(e);
        ringRemove(e);
    }
    e->block = block;
    e->owner = owner;
    e->flags = kValid;
    e->pins = 0;
    hashInsert(e);
    ringFront(e);
    return e;
}

int BlockCache::writeEntry(Entry* e)
{
    if (m_files->writeBlock(m_class, e->block, bytesOf(e)) != 0)
        return -1;
    e->flags = static_cast<std::uint16_t>(e->flags & ~kDirty);
    m_wrote = true;
    return 0;
}

int BlockCache::readEntry(Entry* e)
{
    return m_files->readBlock(m_class, e->block, bytesOf(e));
}

int BlockCache::writeHeaderNow()
{
    std::uint8_t bytes[QVT_FM_BH_SIZE];
    m_header.encode(bytes);
    if (m_files->writeHeader(m_class, bytes) != 0)
        return -1;
    m_headerDirty = false;
    m_wrote = true;
    return 0;
}

int BlockCache::writeHeaderIfDirty()
{
    return m_headerDirty ? writeHeaderNow() : 0;
}

int BlockCache::settle(int result)
{
    if (m_wrote) {
        m_wrote = false;
        if (m_files->syncMode() && !m_files->batching() && m_files->syncTouched() != 0)
            return -1;
    }
    return result;
}

std::uint32_t BlockCache::get(std::uint32_t block, std::uint32_t owner, std::uint8_t** out, bool extend)
{
    if (!out) {
        qvt_error_set(QVT_E_CM_ARG);
        return 0;
    }
    *out = nullptr;
    bool found = false;
    Entry* e = nullptr;
    if (block != 0 && block > m_header.total) {
        if (!extend || block > m_files->capacity()) {
            qvt_error_set(QVT_E_CM_BEYOND);
            return 0;
        }
        e = take(block, owner, found);
        if (!e)
            return failed();
        const std::uint32_t before = m_header.total;
        m_header.total = block;
        std::memset(bytesOf(e), 0, m_blockSize);
        if (writeEntry(e) != 0 || writeHeaderNow() != 0) {
            m_header.total = before;
            forget(e);
            return failed();
        }
    } else if (block != 0) {
        e = existing(block, owner);
        if (!e)
            return 0;
    } else if (m_header.free_count > 0) {
        const std::uint32_t first = m_header.free_list;
        if (first == 0 || first > m_header.total) {
            qvt_error_set(QVT_E_CM_FREE_CHAIN);
            return 0;
        }
        e = take(first, owner, found);
        if (!e)
            return failed();
        if (found && e->pins > 0) {
            // A block in use listed as free: the chain is broken.
            qvt_error_set(QVT_E_CM_FREE_CHAIN);
            return failed();
        }
        if ((!found || !m_deferred) && readEntry(e) != 0) {
            forget(e);
            return failed();
        }
        const std::uint32_t next = get32(bytesOf(e));
        if (next > m_header.total || next == first || (next == 0) != (m_header.free_count == 1)) {
            qvt_error_set(QVT_E_CM_FREE_CHAIN);
            return failed();
        }
        m_header.free_list = next;
        --m_header.free_count;
        std::memset(bytesOf(e), 0, m_blockSize);
        m_headerDirty = true;
        if (!m_deferred && writeHeaderNow() != 0) {
            // Back on the chain as it was.
            put32(bytesOf(e), next);
            m_header.free_list = first;
            ++m_header.free_count;
            return failed();
        }
        block = first;
    } else {
        if (m_header.free_list != 0) {
            qvt_error_set(QVT_E_CM_FREE_CHAIN);
            return 0;
        }
        const std::uint32_t next = m_header.total + 1;
        if (next > m_files->capacity()) {
            qvt_error_set(QVT_E_FM_TOO_MANY);
            return 0;
        }
        if (m_files->limitMode() && m_files->limit(m_class) < next) {
            qvt_error_set(QVT_E_CM_LIMIT);
            return 0;
        }
        e = take(next, owner, found);
        if (!e)
            return failed();
        ++m_header.total;
        std::memset(bytesOf(e), 0, m_blockSize);
        e->flags |= kDirty;
        m_headerDirty = true;
        if (!m_deferred && (writeEntry(e) != 0 || writeHeaderNow() != 0)) {
            --m_header.total;
            forget(e);
            return failed();
        }
        block = next;
    }
    ++e->pins;
    ++m_lockCount;
    *out = bytesOf(e);
    if (settle(0) != 0) {
        --e->pins;
        --m_lockCount;
        *out = nullptr;
        return 0;
    }
    return block;
}

BlockCache::Entry* BlockCache::existing(std::uint32_t block, std::uint32_t owner)
{
    if (block == 0 || block > m_header.total) {
        qvt_error_set(QVT_E_CM_BEYOND);
        return nullptr;
    }
    // A cached block: nothing to read or write.
    if (Entry* hit = lookup(block)) {
        ringFront(hit);
        return hit;
    }
    bool found = false;
    Entry* e = take(block, owner, found);
    if (!e) {
        static_cast<void>(failed());
        return nullptr;
    }
    if (!found && readEntry(e) != 0) {
        // Bytes that were not read are no block.
        forget(e);
        static_cast<void>(failed());
        return nullptr;
    }
    return e;
}

std::uint8_t* BlockCache::view(std::uint32_t block, std::uint32_t owner)
{
    Entry* e = existing(block, owner);
    if (!e || settle(0) != 0)
        return nullptr;
    return bytesOf(e);
}

std::uint8_t* BlockCache::cached(std::uint32_t block)
{
    if (block == 0 || block > m_header.total)
        return nullptr;
    Entry* hit = lookup(block);
    if (!hit)
        return nullptr;
    ringFront(hit);
    return bytesOf(hit);
}

int BlockCache::blockOp(std::uint8_t* block, int operation, std::uint8_t* other, int arg)
{
    if (!block) {
        qvt_error_set(QVT_E_CM_ARG);
        return -1;
    }
    BlockCache* cache = nullptr;
    Entry* e = entryOf(block, &cache);
    if (!e) {
        qvt_error_set(QVT_E_CM_MAGIC);
        return -1;
    }
    if (operation == QVT_CM_RELEASE && e->pins > 0) {
        --e->pins;
        --cache->m_lockCount;
        return 0;
    }
    if (operation < 0 || operation > QVT_CM_EXCHANGE) {
        qvt_error_set(QVT_E_CM_OP);
        return -1;
    }
    return cache->settle(cache->op(e, operation, other, arg));
}

int BlockCache::op(Entry* e, int operation, std::uint8_t* other, int arg)
{
    auto unpin = [&] {
        --e->pins;
        --m_lockCount;
    };
    switch (operation) {
    case QVT_CM_WRITE:
        if (e->pins != 1) {
            qvt_error_set(QVT_E_CM_NOT_ONCE);
            return -1;
        }
        e->flags |= kDirty;
        if (!m_deferred || arg) {
            if (e->block != 0 && writeEntry(e) != 0)
                return -1;
            return writeHeaderIfDirty();
        }
        return 0;
    case QVT_CM_RELEASE:
        if (e->pins <= 0) {
            qvt_error_set(QVT_E_CM_NOT_PINNED);
            return -1;
        }
        unpin();
        return 0;
    case QVT_CM_RELEASE_CHANGED: {
        if (e->pins != 1) {
            qvt_error_set(QVT_E_CM_NOT_ONCE);
            return -1;
        }
        e->flags |= kDirty;
        int result = 0;
        // A failed write keeps the block dirty for a later flush.
        if (!m_deferred && (writeEntry(e) != 0 || writeHeaderIfDirty() != 0))
            result = -1;
        unpin();
        return result;
    }
    case QVT_CM_RELEASE_FORGET:
        if (e->pins != 1) {
            qvt_error_set(QVT_E_CM_NOT_ONCE);
            return -1;
        }
        e->flags |= kDirty;
        // Written whatever the mode: forgetting a change would lose it.
        if (writeEntry(e) != 0 || writeHeaderIfDirty() != 0)
            return -1;
        unpin();
        forget(e);
        return 0;
    case QVT_CM_ZERO:
        std::memset(bytesOf(e), 0, m_blockSize);
        return 0;
    case QVT_CM_FREE: {
        if (e->pins != 1) {
            qvt_error_set(QVT_E_CM_FREE_PINS);
            return -1;
        }
        unpin();
        if (m_ledger)
            return m_ledger->enter(e->block);
        std::uint8_t* bytes = bytesOf(e);
        std::memset(bytes, 0, m_blockSize);
        put32(bytes, m_header.free_list);
        m_header.free_list = e->block;
        ++m_header.free_count;
        e->flags |= kDirty;
        m_headerDirty = true;
        if (!m_deferred) {
            if (writeEntry(e) != 0)
                return -1;
            forget(e);
            return writeHeaderNow();
        }
        return 0;
    }
    case QVT_CM_EXCHANGE: {
        if (!other) {
            qvt_error_set(QVT_E_CM_ARG);
            return -1;
        }
        BlockCache* otherCache = nullptr;
        Entry* o = entryOf(other, &otherCache);
        if (!o) {
            qvt_error_set(QVT_E_CM_MAGIC);
            return -1;
        }
        if (otherCache != this) {
            qvt_error_set(QVT_E_CM_OTHER_CACHE);
            return -1;
        }
        if (o == e)
            return 0;
        hashRemove(e);
        hashRemove(o);
        std::swap(e->block, o->block);
        std::swap(e->owner, o->owner);
        std::swap(e->cls, o->cls);
        std::swap(e->flags, o->flags);
        e->flags |= kDirty;
        o->flags |= kDirty;
        hashInsert(e);
        hashInsert(o);
        return 0;
    }
    default:
        qvt_error_set(QVT_E_CM_OP);
        return -1;
    }
}

int BlockLedger::enter(std::uint32_t block)
{
    if (block >= holders.size())
        holders.resize(std::size_t(block) + 1, kNone);
    std::uint16_t& holder = holders[block];
    if (holder != kNone) {
        if (twice == 0) {
            twice = block;
            firstHolder = holder;
        }
        qvt_error_set(QVT_E_CM_HELD_TWICE);
        return -1;
    }
    holder = current;
    return 0;
}

int BlockCache::drop(std::uint32_t block)
{
    std::uint8_t* bytes = nullptr;
    if (get(block, 0, &bytes, false) == 0)
        return -1;
    return blockOp(bytes, QVT_CM_FREE, nullptr, 0);
}

int BlockCache::cacheOp(int operation, std::uint32_t owner, int arg)
{
    if (operation < QVT_CM_FLUSH || operation > QVT_CM_DISCARD) {
        qvt_error_set(QVT_E_CM_OP);
        return -1;
    }
    auto selected = [&](Entry* e) { return (e->flags & kValid) && (owner == 0 || e->owner == owner); };
    int result = 0;
    if (operation == QVT_CM_DISCARD) {
        if (arg) {
            for (Entry& e : entries())
                if ((e.flags & kValid) && (e.flags & kDirty) && e.block != 0 && writeEntry(&e) != 0)
                    result = -1;
            if (writeHeaderIfDirty() != 0)
                result = -1;
            result = settle(result);
        }
        releaseRegion();
        std::fill(m_buckets.begin(), m_buckets.end(), 0u);
        m_mru = m_release = nullptr;
        m_curCount = m_lockCount = m_releaseCount = 0;
        return result;
    }
    for (Entry& entry : entries()) {
        Entry* e = &entry;
        if (!selected(e))
            continue;
        if (operation != QVT_CM_DROP && (e->flags & kDirty) && e->block != 0 && writeEntry(e) != 0)
            return settle(-1);
        if (operation != QVT_CM_FLUSH)
            forget(e);
    }
    if (operation != QVT_CM_DROP && writeHeaderIfDirty() != 0)
        return settle(-1);
    return settle(0);
}

int BlockCache::destroy()
{
    return cacheOp(QVT_CM_DISCARD, 0, 1);
}

void BlockCache::infoPrint(std::uint32_t owner, const char* title) const
{
    int ring = 0;
    if (m_mru) {
        const Entry* e = m_mru;
        do {
            ++ring;
            e = at(e->older);
        } while (e != m_mru);
    }
    int released = 0;
    for (const Entry* e = m_release; e; e = at(e->hashNext))
        ++released;
    std::printf("*** Cache Manager Information : %s ***\n\n", title ? title : "");
    std::printf("[Block Header]\n total count : %u\n available   : %u\n free count  : %u\n free list   : %u\n\n",
        m_header.total, m_header.total - m_header.free_count, m_header.free_count, m_header.free_list);
    std::printf("[Cache Manager : paramater ]\n max count : %d\n hash table size : %zu\n cache mode : %d\n\n",
        m_maxCount, m_buckets.size(), m_deferred ? 1 : 0);
    std::printf("[Cache Manager : counter ]\n cur count : %d\n lock count : %d\n release count : %d\n"
                " active count : %d\n mru list : %d\n release list : %d\n",
        m_curCount, m_lockCount, m_releaseCount, m_curCount - m_releaseCount, ring, released);
    if (owner != 0) {
        std::printf(" cache group list [%u]   :\n", owner);
        int position = 0;
        for (const Entry& e : entries())
            if ((e.flags & kValid) && e.owner == owner)
                std::printf("  [%d] block %u\n", position++, e.block);
    }
    std::fflush(stdout);
}

std::unique_ptr<BlockCache> qvt_cm_create(FileManager* files, int cls)
{
    return BlockCache::create(files, cls);
}

int qvt_cm_destroy(std::unique_ptr<BlockCache> cache)
{
    return cache ? cache->destroy() : 0;
}

std::uint32_t qvt_cm_get(BlockCache* cache, std::uint32_t block, std::uint32_t owner, std::uint8_t** out, int extend)
{
    if (!cache) {
        qvt_error_set(QVT_E_CM_ARG);
        return 0;
    }
    return cache->get(block, owner, out, extend != 0);
}

int qvt_cm_block(std::uint8_t* block, int op, std::uint8_t* other, int arg)
{
    return BlockCache::blockOp(block, op, other, arg);
}

int qvt_cm_drop(BlockCache* cache, std::uint32_t block)
{
    if (!cache) {
        qvt_error_set(QVT_E_CM_ARG);
        return -1;
    }
    return cache->drop(block);
}

int qvt_cm_cache(BlockCache* cache, int op, std::uint32_t owner, int arg)
{
    if (!cache) {
        qvt_error_set(QVT_E_CM_ARG);
        return -1;
    }
    return cache->cacheOp(op, owner, arg);
}

void qvt_cm_info_print(const BlockCache* cache, std::uint32_t owner, const char* title)
{
    if (cache)
        cache->infoPrint(owner, title);
}

} // namespace qbe
