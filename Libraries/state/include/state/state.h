#pragma once
// The value the state tree moves around: a type number, a byte count and a
// block of bytes whose meaning the translator of that type knows.
//
// Copies share the bytes (atomic count), so states cross threads without
// copying. Shared bytes are never written: whoever changes a state makes a
// deep copy, changes that and stores it in place of the old one.

#include <QMetaType>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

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

    State() noexcept = default;
    // A state of `type` with `size` uninitialised bytes; the builder fills them.
    State(std::int32_t type, std::int32_t size)
        : m_type(type)
        , _size(size > 0 ? size : 0)
        , _data(_size > 0 ? std::shared_ptr<char[]>(new char[static_cast<size_t>(_size)]) : nullptr)
    {
    }
    // A state holding a copy of `size` bytes from `bytes` (zeros when null).
    State(std::int32_t type, const void* bytes, std::int32_t size)
        : State(type, size)
    {
        if (_size > 0 && bytes)
            std::memcpy(_data.get(), bytes, static_cast<size_t>(_size));
        else if (_size > 0)
            std::memset(_data.get(), 0, static_cast<size_t>(_size));
    }

    std::int32_t type() const noexcept { return m_type; }
    std::int32_t size() const noexcept { return _size; }
    const char* data() const noexcept { return _data.get(); }
    // Writable bytes: only for a state that has not been handed on yet.
    char* mutableData() noexcept { return _data.get(); }
    bool isEmpty() const noexcept { return m_type == kEmptyType; }

    // A state of the same type with its own copy of the bytes.
    State deepCopy() const { return State(m_type, _data.get(), _size); }

    // Reads a plain value at `offset` when the bytes hold it; false otherwise.
    template <class T> bool read(std::int32_t offset, T& out) const noexcept
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset < 0 || static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(sizeof(T)) > _size)
            return false;
        std::memcpy(&out, _data.get() + offset, sizeof(T));
        return true;
    }

    // Byte-wise equality of type and content.
    bool sameValueAs(const State& other) const noexcept
    {
        return m_type == other.m_type && _size == other._size
            && (_size == 0 || std::memcmp(_data.get(), other._data.get(), static_cast<size_t>(_size)) == 0);
    }

private:
    std::int32_t m_type = kEmptyType;
    std::int32_t _size = 0;
    std::shared_ptr<char[]> _data;
};

Q_DECLARE_METATYPE(State)

// Process-wide allocator record with its first page of state memory; created
// at start-up by the application's global object and destroyed at shut-down.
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
