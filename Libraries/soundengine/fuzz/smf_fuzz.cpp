// Standard MIDI file images from outside: the reader, its merge and
// readLength must stay inside the image (an exact-size copy); every payload
// is read whole, so one reaching past the reader's copy is caught.
#include "soundengine/framework/smf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> image(data, data + size);
    (void)ReadSMF::readLength(image.data(), static_cast<long>(image.size()));
    ReadSMF smf(image.data(), static_cast<long>(image.size()));
    if (smf.numTracks() > ReadSMF::kMaxTracks)
        std::abort();
    smf.mergeTracks();
    for (int t = 0; t < smf.numTracks(); ++t) {
        for (const ReadSMF::Event& e : smf.events(t)) {
            if (e.length < 0)
                std::abort();
            unsigned sum = 0;
            for (int i = 0; e.payload && i < e.length; ++i)
                sum += e.payload[i];
            if (sum == 0xFFFFFFFFu)
                std::abort();
        }
    }
    return 0;
}
