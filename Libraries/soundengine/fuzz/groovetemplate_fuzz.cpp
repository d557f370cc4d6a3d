// Groove template records come from other programs: the decoder must stay
// inside the bytes it is given whatever the header claims, and a record it
// takes must give finite-sized tables it can read back.
#include "soundengine/dsp/groovetemplate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so any access past the end is caught.
    std::vector<unsigned char> record(data, data + size);
    GRV grv(record.data(), static_cast<long>(record.size()));
    if (!grv.decode())
        return 0;
    volatile float sum = grv.lengthInBeats();
    for (int i = -1; i <= grv.eventCount(); ++i)
        sum = sum + grv.event(i).time + grv.event(i).velocity;
    return 0;
}
