#pragma once
// Hand-offs between threads that the thread sanitizer cannot see, because
// they go through a library it does not watch (a thread pool's or a job
// queue's own locking): what one thread did before handOff(key) happens
// before what another does after takeOver(key) of the same key. In builds
// without the thread sanitizer both are nothing.
//
// Mark only hand-offs that really order the two sides (the library's queue
// does); a mark where nothing orders them would hide a race.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ulvo
{

inline void handOff([[maybe_unused]] const void* key) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takeOver([[maybe_unused]] const void* key) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

} // namespace ulvo
