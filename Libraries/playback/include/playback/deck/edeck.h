#pragma once
// A deck's 0-based index; deck paths in the state tree use index + 1.

#include <cstdint>

using EDeck = std::int32_t;
