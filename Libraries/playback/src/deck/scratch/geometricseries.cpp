#include "playback/deck/scratch/geometricseries.h"

namespace
{

// Eight doubles read and written in place at any double's alignment: one
// register where the processor has 512-bit vectors, two or four elsewhere.
using Lanes = double __attribute__((vector_size(64), aligned(alignof(double)), may_alias));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(double);

} // namespace

// One body, built for processors with 512-bit vectors, with 256-bit vectors
// and for the rest; the loader picks one at start. Other architectures get
// the plain build. The file is built without fused multiply-adds, so every
// clone rounds the multiply and the add apart and gives the same steps.
// ThreadSanitizer builds get the plain build too: the compiler instruments
// the loader's picking function, which then runs before the sanitizer's
// runtime is set up and crashes every program at load. Clang (the fuzz
// build) names the picked function apart from the plain name that callers
// in other files link to, so it gets the plain build as well.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__clang__)
#define ULVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ULVO_VECTOR_CLONES
#endif
ULVO_VECTOR_CLONES void fillScaledPowers(
    double* out, const double* powers, std::size_t count, double base, double scale) noexcept
{
    const Lanes b = base - Lanes {};
    const Lanes s = scale - Lanes {};
    std::size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        const Lanes* from = reinterpret_cast<const Lanes*>(powers + i);
        Lanes* to = reinterpret_cast<Lanes*>(out + i);
        to[0] = b + s * from[0];
        to[1] = b + s * from[1];
    }
    for (; i < count; ++i)
        out[i] = base + scale * powers[i];
}
