#include "soundengine/dsp/voice/realtimebuffercache.h"

#include "soundengine/framework/zqlog.h"

RealtimeBufferCache::Buffer::Buffer(int floats, Buffer* next)
    : ownerNext(next)
    , freeNext(next)
    , data(new float[static_cast<std::size_t>(floats)]())
    , size(floats)
{
}

RealtimeBufferCache::Buffer::~Buffer()
{
    Buffer* rest = ownerNext;
    while (rest) {
        Buffer* next = rest->ownerNext;
        rest->ownerNext = nullptr;
        delete rest;
        rest = next;
    }
}

RealtimeBufferCache::~RealtimeBufferCache()
{
    freeAll();
}

void RealtimeBufferCache::freeAll()
{
    delete m_allBuffers;
    m_allBuffers = nullptr;
    m_freeHead = nullptr;
    m_pendingBatch.store(nullptr, std::memory_order_relaxed);
    m_createdCount.store(0, std::memory_order_relaxed);
    m_freeCount.store(0, std::memory_order_relaxed);
}

void RealtimeBufferCache::reset(int size, int targetCount)
{
    if (size < 0)
        size = 0;
    if (size != m_bufferSize) {
        m_bufferSize = size;
        freeAll();
    }
    m_targetCount.store(targetCount > 0 ? targetCount : 0, std::memory_order_relaxed);
    if (m_bufferSize > 0)
        idle();
    // Every buffer free again, the pending batch among them.
    m_pendingBatch.store(nullptr, std::memory_order_relaxed);
    m_freeHead = m_allBuffers;
    int count = 0;
    for (Buffer* b = m_allBuffers; b; b = b->ownerNext) {
        b->freeNext = b->ownerNext;
        ++count;
    }
    m_freeCount.store(count, std::memory_order_release);
}

void RealtimeBufferCache::idle()
{
    if (m_bufferSize <= 0 || m_pendingBatch.load(std::memory_order_acquire))
        return;
    const int created = m_createdCount.load(std::memory_order_relaxed);
    const int target = m_targetCount.load(std::memory_order_relaxed);
    const int n = target - created;
    if (n <= 0)
        return;
    // Built first, so that running out of memory leaves the counts as they were.
    std::unique_ptr<Buffer> batch;
    Buffer* batchTail = nullptr;
    for (int i = 0; i < n; ++i) {
        auto buffer = std::make_unique<Buffer>(m_bufferSize, batch.get());
        batch.release();
        batch = std::move(buffer);
        if (!batchTail)
            batchTail = batch.get();
    }
    // Into the owner chain in front of the older buffers; the free links of
    // the batch run through the same buffers.
    Buffer* head = batch.release();
    batchTail->ownerNext = m_allBuffers;
    batchTail->freeNext = nullptr;
    m_allBuffers = head;
    m_createdCount.store(target, std::memory_order_relaxed);
    m_freeCount.fetch_add(n, std::memory_order_relaxed);
    m_pendingBatch.store(head, std::memory_order_release);
    ZqLOG(1, "RealtimeBufferCache assigned %d new buffers", n);
}

RealtimeBufferCache::Buffer* RealtimeBufferCache::request() noexcept
{
    if (m_freeCount.load(std::memory_order_relaxed) <= 7)
        m_targetCount.fetch_add(1, std::memory_order_relaxed);
    if (!m_freeHead && m_pendingBatch.load(std::memory_order_relaxed))
        m_freeHead = m_pendingBatch.exchange(nullptr, std::memory_order_acquire);
    Buffer* buffer = m_freeHead;
    if (!buffer)
        return nullptr;
    m_freeHead = buffer->freeNext;
    buffer->freeNext = nullptr;
    m_freeCount.fetch_sub(1, std::memory_order_relaxed);
    return buffer;
}

void RealtimeBufferCache::release(Buffer* buffer) noexcept
{
    if (!buffer)
        return;
    buffer->freeNext = m_freeHead;
    m_freeHead = buffer;
    m_freeCount.fetch_add(1, std::memory_order_relaxed);
}

void RealtimeBufferCache::updateApproxNumBuffersNeeded(int n) noexcept
{
    int target = m_targetCount.load(std::memory_order_relaxed);
    while (target < n && !m_targetCount.compare_exchange_weak(target, n, std::memory_order_relaxed)) { }
}
