// libFuzzer target: Serato payloads and markers as the tag reader finds them
// (raw GEOB objects, base64 payloads, base64 marker lists). Every entry point
// ends with true or false and leaves only slots 0 to 7 filled.
#include "trackdata/serato/seratoperformancedata.h"

#include <cstdint>
#include <cstdlib>

namespace
{

void check(const SeratoDB::SeratoPerformanceData& data)
{
    for (int i = 0; i < SeratoDB::SeratoPerformanceData::kSlots; ++i) {
        const int cue = data.cueMarker(i).index;
        const int loop = data.loop(i).index;
        if ((cue != -1 && cue != i) || (loop != -1 && loop != i))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    SeratoDB::SeratoPerformanceData fromData;
    fromData.setFromData({}, data, size);
    check(fromData);
    SeratoDB::SeratoPerformanceData fromBase64;
    fromBase64.setFromBase64({}, data, size);
    check(fromBase64);
    SeratoDB::SeratoPerformanceData markers;
    markers.parseMarkersFromBase64({}, data, size);
    check(markers);
    SeratoDB::SeratoPerformanceData named;
    named.setFromData("markersv2", data, size);
    check(named);
    return 0;
}
