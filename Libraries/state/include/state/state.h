#pragma once
// The value the state tree moves around: a type number, a byte count and a
// block of bytes whose meaning the translator of that type knows.
//
// Copies share the bytes (atomic count), so states cross threads without
// copying. Shared bytes are never written: whoever changes a state makes a
// deep copy, changes that and stores it in place of the old one.

#include <QMetaType>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The shared bytes of a state with its type and length. Blocks come from a
// process-wide lock-free pool of cells that is grown in chunks and never
// given back, so building, copying and dropping a state of up to
// kInlineCapacity bytes touches no heap once the pool has grown to what the
// process uses. Larger states (string lists, buffers) keep their bytes in a
// heap block of their own: building one allocates and dropping the last copy
// frees it on the dropping thread.
struct StateBlock {
    std::atomic<std::int32_t> refs;
    std::int32_t type;
    std::int32_t size;
    std::uint32_t index; // cell number within its pool
    std::atomic<std::uint32_t> next; // free-list link (cell number + 1, 0 = none)
    std::uint8_t pool; // the pool the cell belongs to
    std::uint8_t heapBytes; // the bytes live in a heap block of their own
    char* bytes;
};
static_assert(sizeof(StateBlock) == 32, "a state block's header is half a cache line");

class State
{
public:
    // The empty state: no value.
    static constexpr std::int32_t kEmptyType = -1;
    // The property's own metadata (12 bytes).
    static constexpr std::int32_t kMetaDataStateType = -10;
    static constexpr std::int32_t kMetaDataSize = 12;
    // Modification of a property's filter count: one int32, +1 or -1.
    static constexpr std::int32_t kFilterCountModifyType = 4001;
    // Modification of a property's user-assignability: input byte, output byte.
    static constexpr std::int32_t kUserAssignableModifyType = 4002;
    // The largest state whose bytes come from the pool.
    static constexpr std::int32_t kInlineCapacity = 224;

    State() noexcept = default;
    // A state of `type` with `size` uninitialised bytes; the builder fills them.
    State(std::int32_t type, std::int32_t size);
    // A state holding a copy of `size` bytes from `bytes` (zeros when null).
    State(std::int32_t type, const void* bytes, std::int32_t size);

    State(const State& other) noexcept
        : m_block(other.m_block)
    {
        if (m_block)
            m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    State(State&& other) noexcept
        : m_block(other.m_block)
    {
        other.m_block = nullptr;
    }
    State& operator=(const State& other) noexcept
    {
        State(other).swap(*this);
        return *this;
    }
    State& operator=(State&& other) noexcept
    {
        State(static_cast<State&&>(other)).swap(*this);
        return *this;
    }
    ~State()
    {
        if (m_block)
            release(m_block);
    }
    void swap(State& other) noexcept
    {
        StateBlock* block = m_block;
        m_block = other.m_block;
        other.m_block = block;
    }

    std::int32_t type() const noexcept { return m_block ? m_block->type : kEmptyType; }
    std::int32_t size() const noexcept { return m_block ? m_block->size : 0; }
    // The bytes; null when the state has none.
    const char* data() const noexcept { return m_block && m_block->size > 0 ? m_block->bytes : nullptr; }
    // Writable bytes: only for a state that has not been handed on yet.
    char* mutableData() noexcept { return m_block && m_block->size > 0 ? m_block->bytes : nullptr; }
    bool isEmpty() const noexcept { return type() == kEmptyType; }
    // Whether both are copies of one state (they share their bytes).
    bool sharesBytesWith(const State& other) const noexcept { return m_block == other.m_block; }

    // A state of the same type with its own copy of the bytes.
    State deepCopy() const { return State(type(), data(), size()); }

    // Reads a plain value at `offset` when the bytes hold it; false otherwise.
    template <class T> bool read(std::int32_t offset, T& out) const noexcept
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset < 0 || static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(sizeof(T)) > size())
            return false;
        std::memcpy(&out, data() + offset, sizeof(T));
        return true;
    }

    // Byte-wise equality of type and content.
    bool sameValueAs(const State& other) const noexcept
    {
        return type() == other.type() && size() == other.size()
            && (size() == 0 || std::memcmp(data(), other.data(), static_cast<size_t>(size())) == 0);
    }

private:
    friend class AtomicState;
    // Takes over a reference the caller owns.
    static State adopt(StateBlock* block) noexcept
    {
        State state;
        state.m_block = block;
        return state;
    }
    StateBlock* detach() noexcept
    {
        StateBlock* block = m_block;
        m_block = nullptr;
        return block;
    }
    static void release(StateBlock* block) noexcept;

    StateBlock* m_block = nullptr;
};

// A state that threads read and replace without locks. A reader takes a
// consistent copy (type, length and bytes of one stored state) with a few
// atomic operations and never waits for a writer; writers replace the whole
// state, or replace it only while it is still a given one. The replaced
// state's bytes go when its last copy goes.
class AtomicState
{
public:
    AtomicState() noexcept = default;
    explicit AtomicState(State initial) noexcept
        : m_block(initial.detach())
    {
    }
    ~AtomicState() { exchange(State()); }
    AtomicState(const AtomicState&) = delete;
    AtomicState& operator=(const AtomicState&) = delete;

    State load() const noexcept;
    // Stores `desired` and returns the state it replaced.
    State exchange(State desired) noexcept
    {
        return State::adopt(m_block.exchange(desired.detach(), std::memory_order_acq_rel));
    }
    void store(State desired) noexcept { exchange(static_cast<State&&>(desired)); }
    // Stores `desired` when the current state is (a copy of) `expected`.
    bool compareExchange(const State& expected, State desired) noexcept;
    // Whether the stored state is (a copy of) `state`, in one load: a reader
    // that kept a copy of what it read learns whether it was replaced since
    // (the kept copy keeps its block from being reused meanwhile).
    bool holds(const State& state) const noexcept { return m_block.load(std::memory_order_acquire) == state.m_block; }

private:
    mutable std::atomic<StateBlock*> m_block { nullptr };
};

Q_DECLARE_METATYPE(State)

// Process-wide allocator record with its first page of state memory; created
// at start-up by the application's global object and destroyed at shut-down.
// Initialising it also grows the pool of state cells once, so the first
// changes of a freshly started program do not grow it on a real-time thread.
class StateAllocator
{
public:
    class Page;
    struct Record;

    static constexpr int kPageSize = 8192;

    static void initialize();
    static void deinitialize();
    static bool isInitialized() noexcept;
    // Capacity of the current page (0 when not initialised).
    static int currentPageCapacity() noexcept;

private:
    static Record* _globalAllocator;
};
