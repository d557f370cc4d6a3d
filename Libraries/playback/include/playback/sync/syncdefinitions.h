#pragma once
// How a member follows its sync group.

#include <cstdint>

namespace ulvo
{
namespace SyncDefinitions
{

enum Mode : std::int32_t {
    Bar = 0, // tempo and beat, phase aligned to the 4-beat bar
    Beat = 1, // tempo and beat, phase aligned to the beat
    Tempo = 2, // tempo only
    Unset = 3, // a deck's mode before its sync control chose one: tempo only
};

} // namespace SyncDefinitions
} // namespace ulvo
