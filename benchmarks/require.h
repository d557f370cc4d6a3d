#pragma once
// A benchmark's step that the library refuses ends the program with the
// step's name: a figure measured over a failed step is no figure.

#include "librarian/errorcode.h"

#include <cstdio>
#include <cstdlib>

namespace bench
{

inline void require(librarian::EErrorCode result, const char* step)
{
    if (result == librarian::Ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed with error %d\n", step, static_cast<int>(result));
    std::exit(1);
}

} // namespace bench
