#pragma once
// Flushes denormal floats to zero on the calling thread while it lives
// (x86-64: MXCSR FTZ and DAZ; arm64: FPCR.FZ) and puts the previous mode back.

#include <cstdint>

namespace ulvo
{

class DenormalGuard
{
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

    // Whether the calling thread flushes denormals now.
    static bool flushing() noexcept;

private:
    std::uint64_t m_saved = 0;
};

} // namespace ulvo
