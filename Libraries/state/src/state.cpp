#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QMutex>

#include <mutex>
#include <new>

namespace
{

// A pool of equal cells, each a StateBlock header followed by its inline
// bytes. Free cells form a stack whose head carries a tag against reuse
// races (ABA); the cells live in chunks that are never given back, so a cell
// stays a cell for the life of the process.
class CellPool
{
public:
    constexpr CellPool(std::uint32_t cellBytes, std::uint8_t id)
        : m_cellBytes(cellBytes)
        , m_id(id)
    {
    }

    std::uint32_t inlineCapacity() const noexcept { return m_cellBytes - sizeof(StateBlock); }

    StateBlock* pop()
    {
        for (;;) {
            std::uint64_t head = m_head.load(std::memory_order_acquire);
            const auto top = static_cast<std::uint32_t>(head);
            if (top == 0) {
                grow();
                continue;
            }
            StateBlock* cell = cellAt(top - 1);
            const std::uint32_t next = cell->next.load(std::memory_order_relaxed);
            if (m_head.compare_exchange_weak(
                    head, tagged(head, next), std::memory_order_acquire, std::memory_order_relaxed))
                return cell;
        }
    }

    void push(StateBlock* cell) noexcept { pushChain(cell, cell); }

    // Grows until at least `cells` cells have been made.
    void reserve(std::uint32_t cells)
    {
        while (m_chunkCount.load(std::memory_order_acquire) * kChunkCells < cells)
            grow(true);
    }

private:
    static constexpr std::uint32_t kChunkBits = 10;
    static constexpr std::uint32_t kChunkCells = 1u << kChunkBits;
    static constexpr std::uint32_t kMaxChunks = 1u << 14;

    // The head's new value: `top` (cell number + 1) with the next tag.
    static std::uint64_t tagged(std::uint64_t head, std::uint32_t top) noexcept
    {
        return (((head >> 32) + 1) << 32) | top;
    }

    StateBlock* cellAt(std::uint32_t index) const noexcept
    {
        char* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
        return reinterpret_cast<StateBlock*>(chunk + static_cast<std::size_t>(index & (kChunkCells - 1)) * m_cellBytes);
    }

    void pushChain(StateBlock* first, StateBlock* last) noexcept
    {
        std::uint64_t head = m_head.load(std::memory_order_relaxed);
        do {
            last->next.store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
        } while (!m_head.compare_exchange_weak(
            head, tagged(head, first->index + 1), std::memory_order_release, std::memory_order_relaxed));
    }

    // Adds one chunk of cells; without `always`, only while no cell is free.
    void grow(bool always = false)
    {
        std::lock_guard<std::mutex> guard(m_growLock);
        if (!always && static_cast<std::uint32_t>(m_head.load(std::memory_order_acquire)) != 0)
            return; // another thread grew the pool meanwhile
        const std::uint32_t chunkNumber = m_chunkCount.load(std::memory_order_relaxed);
        if (chunkNumber >= kMaxChunks)
            throw std::bad_alloc();
        auto* chunk = static_cast<char*>(
            ::operator new(static_cast<std::size_t>(kChunkCells) * m_cellBytes, std::align_val_t(64)));
        StateBlock* first = nullptr;
        StateBlock* previous = nullptr;
        for (std::uint32_t i = 0; i < kChunkCells; ++i) {
            auto* cell = new (chunk + static_cast<std::size_t>(i) * m_cellBytes) StateBlock {};
            cell->index = (chunkNumber << kChunkBits) | i;
            cell->pool = m_id;
            if (previous)
                previous->next.store(cell->index + 1, std::memory_order_relaxed);
            else
                first = cell;
            previous = cell;
        }
        m_chunks[chunkNumber].store(chunk, std::memory_order_release);
        m_chunkCount.store(chunkNumber + 1, std::memory_order_release);
        pushChain(first, previous);
    }

    const std::uint32_t m_cellBytes;
    const std::uint8_t m_id;
    std::atomic<std::uint64_t> m_head { 0 }; // tag << 32 | (top cell number + 1)
    std::atomic<std::uint32_t> m_chunkCount { 0 };
    std::mutex m_growLock;
    std::atomic<char*> m_chunks[kMaxChunks] {};
};

// Two cell sizes: most states (values with their controller bookkeeping) fit
// the small one; the two-state layout needs the larger.
CellPool s_smallCells(128, 0);
CellPool s_largeCells(256, 1);

CellPool& poolOf(const StateBlock* block) noexcept
{
    return block->pool == 0 ? s_smallCells : s_largeCells;
}

char* inlineBytes(StateBlock* block) noexcept
{
    return reinterpret_cast<char*>(block) + sizeof(StateBlock);
}

StateBlock* allocateBlock(std::int32_t type, std::int32_t size)
{
    const auto bytes = static_cast<std::uint32_t>(size);
    CellPool& pool
        = bytes <= s_smallCells.inlineCapacity() || bytes > s_largeCells.inlineCapacity() ? s_smallCells : s_largeCells;
    char* heap = bytes > pool.inlineCapacity() ? new char[bytes] : nullptr;
    StateBlock* block = pool.pop();
    block->type = type;
    block->size = size;
    block->heapBytes = heap ? 1 : 0;
    block->bytes = heap ? heap : inlineBytes(block);
    block->refs.store(1, std::memory_order_release);
    return block;
}

// Takes a reference unless the count is already 0 (the block is free or
// being freed).
bool tryRetain(StateBlock* block) noexcept
{
    std::int32_t refs = block->refs.load(std::memory_order_relaxed);
    while (refs > 0) {
        if (block->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

} // namespace

static_assert(State::kInlineCapacity == 256 - sizeof(StateBlock), "the large cell's inline bytes");

// --- State ---------------------------------------------------------------------

State::State(std::int32_t type, std::int32_t size)
{
    const std::int32_t length = size > 0 ? size : 0;
    if (type != kEmptyType || length > 0)
        m_block = allocateBlock(type, length);
}

State::State(std::int32_t type, const void* bytes, std::int32_t size)
    : State(type, size)
{
    if (char* out = mutableData()) {
        if (bytes)
            std::memcpy(out, bytes, static_cast<size_t>(this->size()));
        else
            std::memset(out, 0, static_cast<size_t>(this->size()));
    }
}

void State::release(StateBlock* block) noexcept
{
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (block->heapBytes) {
        delete[] block->bytes;
        block->heapBytes = 0;
    }
    poolOf(block).push(block);
}

// --- AtomicState ---------------------------------------------------------------

State AtomicState::load() const noexcept
{
    // The block read may be replaced, freed and even reused before the
    // reference is taken; cells stay cells, so taking a reference to it is
    // harmless, and the state is returned only when the block was still the
    // stored one after the reference was taken.
    for (;;) {
        StateBlock* block = m_block.load(std::memory_order_acquire);
        if (!block)
            return State();
        if (!tryRetain(block))
            continue;
        if (m_block.load(std::memory_order_acquire) == block)
            return State::adopt(block);
        State::release(block);
    }
}

bool AtomicState::compareExchange(const State& expected, State desired) noexcept
{
    StateBlock* current = expected.m_block;
    if (!m_block.compare_exchange_strong(
            current, desired.m_block, std::memory_order_acq_rel, std::memory_order_relaxed))
        return false;
    desired.detach();
    // The stored reference to the replaced block goes; `expected` still holds one.
    State::release(expected.m_block);
    return true;
}

// --- StateAllocator ------------------------------------------------------------

// One page of state memory, kept by the allocator record.
class StateAllocator::Page : public ulvo::refcounted
{
public:
    Page()
        : data(new char[kPageSize])
    {
    }
    ~Page() override { delete[] data; }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    std::int32_t used = 0;
    char* data;
    std::int32_t capacity = kPageSize;
};

struct StateAllocator::Record {
    QMutex mutex;
    ulvo::refptr<Page> page;
};

StateAllocator::Record* StateAllocator::_globalAllocator = nullptr;

void StateAllocator::initialize()
{
    if (_globalAllocator)
        return;
    auto* record = new Record;
    record->page = ulvo::refptr<Page>(new Page);
    _globalAllocator = record;
    s_smallCells.reserve(1);
    s_largeCells.reserve(1);
}

void StateAllocator::deinitialize()
{
    Record* record = _globalAllocator;
    _globalAllocator = nullptr;
    if (!record)
        return;
    // The last reference goes now, so the page is freed at once rather than
    // waiting on a collector that may already be gone.
    Page* page = record->page.detach();
    if (page)
        page->releaseNow();
    delete record;
}

bool StateAllocator::isInitialized() noexcept
{
    return _globalAllocator != nullptr;
}

int StateAllocator::currentPageCapacity() noexcept
{
    Record* record = _globalAllocator;
    if (!record)
        return 0;
    QMutexLocker locker(&record->mutex);
    return record->page ? record->page->capacity : 0;
}
