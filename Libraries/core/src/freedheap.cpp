#include "ulvo/freedheap.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

namespace ulvoUtils::memory
{

void returnFreedHeap()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // No padding is kept at the top of the main heap: pages go back from
    // every pool, not only from its end.
    static_cast<void>(malloc_trim(0));
#endif
}

} // namespace ulvoUtils::memory
