#include "ulvo/asymmetricfence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

// The thread sanitizer cannot see the kernel's barrier: it takes the full
// fences on both sides there.
#if defined(__SANITIZE_THREAD__)
#define ULVO_FENCE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ULVO_FENCE_UNDER_TSAN 1
#endif
#endif

namespace ulvo
{

namespace
{
long membarrier(int command) noexcept
{
    return syscall(SYS_membarrier, command, 0u, 0);
}
} // namespace

bool detail::registerForHeavyFence() noexcept
{
#if defined(ULVO_FENCE_UNDER_TSAN)
    return false;
#else
    const long supported = membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
#endif
}

void heavyFence() noexcept
{
    // Once registered, the kernel does not refuse the expedited barrier; the
    // full fence on the calling thread is kept either way.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (heavyFenceIsProcessWide())
        (void)membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace ulvo
