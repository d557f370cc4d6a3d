#pragma once
// Counts the program's heap allocations (operator new), so that a benchmark
// can show that its loop allocates nothing.

#include <cstdint>

namespace benchshell
{

std::uint64_t allocationCount();

} // namespace benchshell
