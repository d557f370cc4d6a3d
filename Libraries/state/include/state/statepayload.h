#pragma once
// Packing and unpacking of modification payloads: plain values laid end to
// end without padding, in native (little-endian) byte order. Also the single
// field access at a byte offset that state layouts are read and written with.

#include "state/state.h"

#include <cstring>
#include <type_traits>

namespace StatePayload
{

template <class... T> constexpr std::int32_t packedSize()
{
    return static_cast<std::int32_t>((std::int32_t(0) + ... + static_cast<std::int32_t>(sizeof(T))));
}

// A state of `type` whose bytes are `values` end to end.
template <class... T> State pack(std::int32_t type, const T&... values)
{
    static_assert((std::is_trivially_copyable_v<T> && ...));
    State state(type, packedSize<T...>());
    char* out = state.mutableData();
    ((std::memcpy(out, &values, sizeof(T)), out += sizeof(T)), ...);
    (void)out;
    return state;
}

// Reads `values` end to end from the start of `state`'s bytes; false (and
// nothing read) when the state is shorter than they are.
template <class... T> bool unpack(const State& state, T&... values)
{
    static_assert((std::is_trivially_copyable_v<T> && ...));
    if (state.size() < packedSize<T...>() || (packedSize<T...>() > 0 && !state.data()))
        return false;
    const char* in = state.data();
    ((std::memcpy(&values, in, sizeof(T)), in += sizeof(T)), ...);
    (void)in;
    return true;
}

// Writes `value`'s bytes at `offset` of `data`, which must hold them.
template <class T> void put(char* data, std::int32_t offset, T value) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(data + offset, &value, sizeof(T));
}

// The value whose bytes stand at `offset` of `data`, which must hold them.
template <class T> T get(const char* data, std::int32_t offset) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

} // namespace StatePayload
