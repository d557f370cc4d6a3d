#include "ulvo/freedheap.h"

// The sanitizers' allocators stand in for the C library's, whose pools are
// then never set up: a trim would set them up first, which is not safe from
// two threads at once.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ULVO_TRIM_THE_C_HEAP 1
#include <malloc.h>
#endif

namespace ulvoUtils::memory
{

void returnFreedHeap()
{
#if defined(ULVO_TRIM_THE_C_HEAP)
    // No padding is kept at the top of the main heap: pages go back from
    // every pool, not only from its end.
    static_cast<void>(malloc_trim(0));
#endif
}

} // namespace ulvoUtils::memory
