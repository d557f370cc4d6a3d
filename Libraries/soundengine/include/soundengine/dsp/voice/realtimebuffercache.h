#pragma once
// Fixed-size float buffers for the audio thread that never allocates there.
// The audio thread takes (request) and returns (release) buffers; the idle
// side tops the pool up in batches when the audio side signals that it is
// running short (fewer than eight free buffers raise the target by one per
// request).
//
// Threads. request and release run on one audio thread and touch only the
// free list, which is that thread's own, and three atomic counters. idle runs
// on one idle thread; it hands a new batch over through one atomic pointer,
// which it fills only while it is empty and request empties. reset and the
// destructor run while the audio side is not running.

#include <atomic>
#include <memory>

class RealtimeBufferCache
{
public:
    struct Buffer {
        // `size` floats; both links `next`.
        Buffer(int size, Buffer* next);
        // Frees its data and the rest of its ownerNext chain (without recursion).
        ~Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        Buffer* ownerNext;
        Buffer* freeNext;
        std::unique_ptr<float[]> data;
        int size;
    };

    RealtimeBufferCache() = default;
    virtual ~RealtimeBufferCache();
    RealtimeBufferCache(const RealtimeBufferCache&) = delete;
    RealtimeBufferCache& operator=(const RealtimeBufferCache&) = delete;

    // A new size frees the buffers of the old; then the target is set, a
    // first batch made (size above 0) and every buffer is free.
    void reset(int bufferSize, int targetCount);
    // Idle side: a batch of target − created buffers when that is above 0
    // and no batch is still pending; logs "RealtimeBufferCache assigned %d new buffers".
    void idle();
    // Audio thread: a free buffer or null; never allocates or waits.
    Buffer* request() noexcept;
    void release(Buffer* buffer) noexcept;
    // Raises the target to n (never lowers it).
    void updateApproxNumBuffersNeeded(int n) noexcept;

    int bufferSize() const { return m_bufferSize; }
    int createdCount() const { return m_createdCount.load(std::memory_order_relaxed); }
    int freeCount() const { return m_freeCount.load(std::memory_order_relaxed); }
    int targetCount() const { return m_targetCount.load(std::memory_order_relaxed); }

private:
    void freeAll();

    int m_bufferSize = 0;
    std::atomic<int> m_createdCount { 0 };
    std::atomic<int> m_freeCount { 0 };
    std::atomic<int> m_targetCount { 0 };
    Buffer* m_allBuffers = nullptr; // idle side's
    std::atomic<Buffer*> m_pendingBatch { nullptr };
    Buffer* m_freeHead = nullptr; // audio side's
};
