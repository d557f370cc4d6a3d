#include "legacy/engine/blockmanager.h"

#include "legacy/engine/qvt.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace qbe
{

namespace
{
// Looked up once: every block operation takes it.
std::mutex& managerLock()
{
    static std::mutex& lock = qvt_g_lock(2);
    return lock;
}
} // namespace

BlockManager::~BlockManager()
{
    // A manager let go without qvt_bm_close still writes back, under the
    // mutex that every other block operation holds.
    const bool open
        = m_files || std::any_of(m_caches.begin(), m_caches.end(), [](const auto& c) { return c != nullptr; });
    if (!open)
        return;
    std::lock_guard<std::mutex> guard(managerLock());
    static_cast<void>(close());
}

int BlockManager::close()
{
    int result = 0;
    for (auto& cache : m_caches) {
        if (cache && cache->destroy() != 0)
            result = -1;
        cache.reset();
    }
    if (m_files && m_files->syncTouched() != 0)
        result = -1;
    m_files.reset();
    return result;
}

std::unique_ptr<BlockManager> BlockManager::make(std::unique_ptr<FileManager> files)
{
    if (!files)
        return nullptr;
    std::unique_ptr<BlockManager> manager(new (std::nothrow) BlockManager);
    if (!manager) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    manager->m_files = std::move(files);
    for (int c = 0; c < QVT_FM_CLASSES; ++c) {
        manager->m_caches[static_cast<std::size_t>(c)] = BlockCache::create(manager->m_files.get(), c);
        if (!manager->m_caches[static_cast<std::size_t>(c)]) {
            const int code = qvt_error_code();
            static_cast<void>(manager->close());
            qvt_error_set(code);
            return nullptr;
        }
    }
    return manager;
}

std::unique_ptr<BlockManager> qvt_bm_create(const char* path, int driver)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!path || !*path) {
        qvt_error_set(QVT_E_BM_ARG);
        return nullptr;
    }
    return BlockManager::make(FileManager::create(path, driver));
}

std::unique_ptr<BlockManager> qvt_bm_open(const char* path, int driver)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!path || !*path) {
        qvt_error_set(QVT_E_BM_ARG);
        return nullptr;
    }
    return BlockManager::make(FileManager::open(path, driver));
}

int qvt_bm_close(std::unique_ptr<BlockManager> manager)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager)
        return 0;
    const int result = manager->close();
    manager.reset();
    return result;
}

std::uint32_t qvt_bm_get_block(
    BlockManager* manager, std::uint32_t block, std::uint32_t owner, int cls, std::uint8_t** out, int extend)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager || !out) {
        qvt_error_set(QVT_E_BM_ARG);
        return 0;
    }
    *out = nullptr;
    if (cls < 0 || cls >= QVT_FM_CLASSES) {
        qvt_error_set(QVT_E_BM_CLASS);
        return 0;
    }
    return manager->cache(cls)->get(block, owner, out, extend != 0);
}

std::uint32_t qvt_bm_repin(
    BlockManager* manager, std::uint8_t* held, std::uint32_t block, std::uint32_t owner, int cls, std::uint8_t** out)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager || !held || !out) {
        qvt_error_set(QVT_E_BM_ARG);
        return 0;
    }
    *out = nullptr;
    if (BlockCache::blockOp(held, QVT_CM_RELEASE, nullptr, 0) != 0)
        return 0;
    if (cls < 0 || cls >= QVT_FM_CLASSES) {
        qvt_error_set(QVT_E_BM_CLASS);
        return 0;
    }
    return manager->cache(cls)->get(block, owner, out, false);
}

BlockWalk::BlockWalk(BlockManager* manager, int cls)
    : m_lock(managerLock())
{
    if (!manager)
        m_error = QVT_E_BM_ARG;
    else if (cls < 0 || cls >= QVT_FM_CLASSES)
        m_error = QVT_E_BM_CLASS;
    else if (!(m_cache = manager->cache(cls)))
        m_error = QVT_E_BM_ARG;
}

std::uint32_t BlockWalk::total() const
{
    return m_cache ? m_cache->header().total : 0;
}

std::uint8_t* BlockWalk::step(std::uint32_t block, std::uint32_t owner)
{
    if (!m_cache) {
        qvt_error_set(m_error);
        return nullptr;
    }
    return m_cache->view(block, owner);
}

std::uint8_t* BlockWalk::cached(std::uint32_t block)
{
    return m_cache ? m_cache->cached(block) : nullptr;
}

void BlockWalk::end()
{
    m_cache = nullptr;
    m_error = QVT_E_BM_ARG;
    if (m_lock.owns_lock())
        m_lock.unlock();
}

int qvt_bm_block(std::uint8_t* block, int op, std::uint8_t* other, int arg)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!block) {
        qvt_error_set(QVT_E_BM_ARG);
        return -1;
    }
    return BlockCache::blockOp(block, op, other, arg);
}

int qvt_bm_drop(BlockManager* manager, std::uint32_t block, int cls)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager || block == 0) {
        qvt_error_set(QVT_E_BM_ARG);
        return -1;
    }
    if (cls < 0 || cls >= QVT_FM_CLASSES) {
        qvt_error_set(QVT_E_BM_CLASS);
        return -1;
    }
    return manager->cache(cls)->drop(block);
}

int qvt_bm_cache(BlockManager* manager, int op, int cls, std::uint32_t owner)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager)
        return -1;
    if (cls < 0 || cls > QVT_BM_ALL_CLASSES)
        return 0;
    if (cls < QVT_BM_ALL_CLASSES)
        return manager->cache(cls)->cacheOp(op, owner, 0);
    for (int c = 1; c < QVT_FM_CLASSES; ++c)
        if (manager->cache(c)->cacheOp(op, owner, 0) != 0)
            return -1;
    return 0;
}

std::uint32_t qvt_bm_total(BlockManager* manager, int cls)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager || cls < 0 || cls >= QVT_FM_CLASSES)
        return 0;
    return manager->cache(cls)->header().total;
}

void qvt_bm_set_ledger(BlockManager* manager, int cls, BlockLedger* ledger)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (manager && cls >= 0 && cls < QVT_FM_CLASSES)
        manager->cache(cls)->setLedger(ledger);
}

void qvt_bm_free_chain(BlockManager* manager, int cls, std::uint32_t* head, std::uint32_t* count)
{
    std::lock_guard<std::mutex> guard(managerLock());
    const bool known = manager && cls >= 0 && cls < QVT_FM_CLASSES;
    *head = known ? manager->cache(cls)->header().free_list : 0;
    *count = known ? manager->cache(cls)->header().free_count : 0;
}

std::uint32_t qvt_bm_block_size(const BlockManager* manager)
{
    return manager ? manager->files()->blockSize() : 0;
}

namespace
{

// Flushes the caches of classes first to last as one batch: the files the
// writes touched are flushed once each at its end, not after every block.
int syncClasses(BlockManager* manager, int first, int last, bool syncAfter)
{
    FileManager* files = manager->files();
    files->setSyncMode(true);
    files->setBatch(true);
    int result = 0;
    for (int c = first; result == 0 && c <= last; ++c)
        if (manager->cache(c)->cacheOp(QVT_CM_FLUSH, 0, 0) != 0)
            result = -1;
    files->setBatch(false);
    if (files->syncTouched() != 0)
        result = -1;
    files->setSyncMode(syncAfter);
    return result;
}

} // namespace

int qvt_bm_sync(BlockManager* manager, int cls)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager) {
        qvt_error_set(QVT_E_BM_ARG);
        return -1;
    }
    if (cls < 0 || cls > QVT_BM_ALL_CLASSES) {
        qvt_error_set(QVT_E_BM_CLASS);
        return -1;
    }
    const bool before = manager->files()->syncMode();
    if (cls == QVT_BM_ALL_CLASSES)
        return syncClasses(manager, 0, QVT_FM_CLASSES - 1, before);
    return syncClasses(manager, cls, cls, before);
}

int qvt_bm_sync_data(BlockManager* manager)
{
    std::lock_guard<std::mutex> guard(managerLock());
    if (!manager) {
        qvt_error_set(QVT_E_BM_ARG);
        return -1;
    }
    return syncClasses(manager, 1, QVT_FM_CLASSES - 1, false);
}

} // namespace qbe
