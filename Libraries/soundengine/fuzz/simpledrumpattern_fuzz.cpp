// Data blocks from outside for the simple drum sequencer: the first byte
// picks the id (a packed pattern, the audition lane, a command), the rest is
// the block. The part must refuse what does not hold a pattern, then play
// what it took without reading or writing outside its patterns, and pack it
// again within the largest packed size.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    SimpleDrumSequencer seq(nullptr, &stream);
    seq.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[] = { SimpleDrumSequencer::kPatt1, 55, static_cast<long>(qkFourCC("prer")), 51, 49 };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)seq.setData(id, block.data(), static_cast<long>(block.size()));
    playSixtyFourBlocks(seq, stream, 60);
    long length = 0;
    (void)seq.getData(SimpleDrumSequencer::kPatt1, length);
    if (length < SimpleDrumSequencer::kEmptyPackedPattern || length > SimpleDrumSequencer::kMaxPackedPattern
        || seq.peakPendingRecords() > SimpleDrumSequencer::kLanes)
        std::abort();
    return 0;
}
