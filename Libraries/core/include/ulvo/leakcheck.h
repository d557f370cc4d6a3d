#pragma once
// What the leak check of address-sanitizer builds is told about a block a
// library keeps that nothing frees. In other builds it is nothing.
//
// Tell it only of blocks that belong to no leaked object of the project's:
// what a block it is told of points to is not reported either.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ulvo
{

// Whether the build checks for leaks (and notALeak does anything).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLeakCheck = true;
#else
inline constexpr bool kLeakCheck = false;
#endif

// The heap block at `block` is no leak (a block not on the heap is left alone).
inline void notALeak([[maybe_unused]] const void* block) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    if (block != nullptr)
        __lsan_ignore_object(block);
#endif
}

} // namespace ulvo
