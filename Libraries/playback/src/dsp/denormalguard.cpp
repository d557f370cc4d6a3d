#include "playback/dsp/denormalguard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace ulvo
{

namespace
{

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushBits = (1u << 15) | (1u << 6); // FTZ, DAZ
// Bits 0-5 are the sticky exception flags that float work raises: not mode.
constexpr std::uint64_t kControlBits = ~std::uint64_t { 0x3F };
std::uint64_t readMode() noexcept
{
    return _mm_getcsr();
}
void writeMode(std::uint64_t mode) noexcept
{
    _mm_setcsr(static_cast<unsigned>(mode));
}
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushBits = 1ull << 24; // FPCR.FZ
constexpr std::uint64_t kControlBits = ~std::uint64_t { 0 }; // the flags live in FPSR
std::uint64_t readMode() noexcept
{
    std::uint64_t value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
void writeMode(std::uint64_t mode) noexcept
{
    asm volatile("msr fpcr, %0" : : "r"(mode));
}
#else
constexpr std::uint64_t kFlushBits = 0;
constexpr std::uint64_t kControlBits = 0;
std::uint64_t readMode() noexcept
{
    return 0;
}
void writeMode(std::uint64_t) noexcept { }
#endif

} // namespace

// The mode is written only when it changes (a read is cheap, a write is
// not): a guard inside another, the mixer's inside the engine's block, writes
// nothing, even after the music raised inexact or underflow. The guard that
// changed the mode puts it back whole, flags included.
DenormalGuard::DenormalGuard() noexcept
    : m_saved(readMode())
{
    if ((m_saved & kFlushBits) != kFlushBits)
        writeMode(m_saved | kFlushBits);
}

DenormalGuard::~DenormalGuard()
{
    if (((readMode() ^ m_saved) & kControlBits) != 0)
        writeMode(m_saved);
}

bool DenormalGuard::flushing() noexcept
{
    return kFlushBits != 0 && (readMode() & kFlushBits) == kFlushBits;
}

} // namespace ulvo
