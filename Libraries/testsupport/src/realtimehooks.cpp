#include "testsupport/realtimehooks.h"

#include "ulvo/realtimescope.h"

#if defined(__SANITIZE_THREAD__)
#include "testsupport/unwatchedlibraries.h"
#endif

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

using ulvo::RealtimeScope;

// --- heap ----------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ULVO_SANITIZER_ALLOCATOR 1

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));

namespace
{
void sanitizerMallocHook(const volatile void*, std::size_t)
{
    RealtimeScope::noteAllocation();
}
void sanitizerFreeHook(const volatile void* p)
{
    if (p)
        RealtimeScope::noteFree();
}
} // namespace

#else
// The C library's own allocator under its exported internal names: the
// replacements below count and forward, so memory from either side may be
// freed by the other.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    RealtimeScope::noteAllocation();
    return __libc_malloc(size);
}

void free(void* p) noexcept
{
    if (p)
        RealtimeScope::noteFree();
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    RealtimeScope::noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    RealtimeScope::noteAllocation();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    RealtimeScope::noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    RealtimeScope::noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    RealtimeScope::noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
} // extern "C"
#endif

// --- locks, conditions and sleeps ----------------------------------------------
// Each counts on a marked thread, then calls the next definition (the C
// library's, or a sanitizer's interceptor). Functions that come in several
// versions are looked up by the version the C++ library binds to.

namespace
{

void* nextSymbol(std::atomic<void*>& cache, const char* name, const char* version)
{
#ifdef __SANITIZE_THREAD__
    // The sanitizer's interceptors are unversioned and call the right version themselves.
    version = nullptr;
#endif
    // Relaxed: an acquiring load would order every later caller of a lock
    // after the first one in the thread sanitizer's eyes (testsupport/unorderedlookup.h).
    void* symbol = cache.load(std::memory_order_relaxed);
    if (!symbol) {
        symbol = version ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
        cache.store(symbol, std::memory_order_relaxed);
    }
    return symbol;
}

#if defined(__SANITIZE_THREAD__)
// Whether the call came from a library the thread sanitizer leaves alone (see
// testsupport/unwatchedlibraries.h). Such a call goes to the C library
// itself, past the sanitizer: it would see the lock here and not the
// library's own unlock. The module of each recent caller is kept per thread
// (the same few call sites take nearly every lock).
bool calledFromUnwatchedLibrary(const void* caller)
{
    struct Entry {
        const void* caller = nullptr;
        bool unwatched = false;
    };
    thread_local Entry recent[64];
    Entry& entry = recent[(reinterpret_cast<std::uintptr_t>(caller) >> 4) % 64];
    if (entry.caller != caller) {
        Dl_info info {};
        entry.unwatched = dladdr(caller, &info) != 0 && testsupport::isUnwatchedLibrary(info.dli_fname);
        entry.caller = caller;
    }
    return entry.unwatched;
}

void* cLibrarySymbol(std::atomic<void*>& cache, const char* name, const char* version)
{
    void* symbol = cache.load(std::memory_order_relaxed);
    if (!symbol) {
        void* library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        symbol = version ? dlvsym(library, name, version) : dlsym(library, name);
        cache.store(symbol, std::memory_order_relaxed);
    }
    return symbol;
}

#define ULVO_FORWARD_UNWATCHED(Signature, name, version, ...)                                                          \
    static std::atomic<void*> inCLibrary { nullptr };                                                                  \
    if (calledFromUnwatchedLibrary(__builtin_return_address(0)))                                                       \
    return reinterpret_cast<Signature>(cLibrarySymbol(inCLibrary, #name, version))(__VA_ARGS__)
#else
#define ULVO_FORWARD_UNWATCHED(Signature, name, version, ...)
#endif

#define ULVO_FORWARD(Signature, name, version, ...)                                                                    \
    static std::atomic<void*> real { nullptr };                                                                        \
    RealtimeScope::noteLockWait();                                                                                     \
    ULVO_FORWARD_UNWATCHED(Signature, name, version, __VA_ARGS__);                                                     \
    return reinterpret_cast<Signature>(nextSymbol(real, #name, version))(__VA_ARGS__)

} // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    ULVO_FORWARD(int (*)(pthread_mutex_t*), pthread_mutex_lock, nullptr, mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* deadline) noexcept
{
    ULVO_FORWARD(int (*)(pthread_mutex_t*, const timespec*), pthread_mutex_timedlock, nullptr, mutex, deadline);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    ULVO_FORWARD(int (*)(pthread_rwlock_t*), pthread_rwlock_rdlock, nullptr, lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    ULVO_FORWARD(int (*)(pthread_rwlock_t*), pthread_rwlock_wrlock, nullptr, lock);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    ULVO_FORWARD(int (*)(pthread_cond_t*, pthread_mutex_t*), pthread_cond_wait, "GLIBC_2.3.2", condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline)
{
    ULVO_FORWARD(int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*), pthread_cond_timedwait, "GLIBC_2.3.2",
        condition, mutex, deadline);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline)
{
    ULVO_FORWARD(int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*), pthread_cond_clockwait,
        nullptr, condition, mutex, clock, deadline);
}

int sem_wait(sem_t* semaphore)
{
    ULVO_FORWARD(int (*)(sem_t*), sem_wait, nullptr, semaphore);
}

int nanosleep(const timespec* duration, timespec* remaining)
{
    ULVO_FORWARD(int (*)(const timespec*, timespec*), nanosleep, nullptr, duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* remaining)
{
    ULVO_FORWARD(int (*)(clockid_t, int, const timespec*, timespec*), clock_nanosleep, nullptr, clock, flags, duration,
        remaining);
}

} // extern "C"

// --- log messages --------------------------------------------------------------

namespace
{

QtMessageHandler s_previousHandler = nullptr;

void countingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    RealtimeScope::noteLogCall();
    if (s_previousHandler) {
        s_previousHandler(type, context, text);
        return;
    }
    // What Qt's default handler prints.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    std::fflush(stderr);
}

} // namespace

namespace testsupport
{

void installRealtimeHooks()
{
    unsigned hooks = RealtimeScope::LockHook | RealtimeScope::LogHook;
#ifdef ULVO_SANITIZER_ALLOCATOR
    if (__sanitizer_install_malloc_and_free_hooks(&sanitizerMallocHook, &sanitizerFreeHook) != 0)
        hooks |= RealtimeScope::AllocationHook;
#else
    hooks |= RealtimeScope::AllocationHook;
#endif
    s_previousHandler = qInstallMessageHandler(&countingMessageHandler);
    RealtimeScope::setHooksInstalled(hooks);
}

} // namespace testsupport
