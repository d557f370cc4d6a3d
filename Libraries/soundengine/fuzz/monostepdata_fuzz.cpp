// Data blocks and edit commands from outside for the mono step sequencer: the
// first byte picks the id (a pattern block, the output selections, a MIDI
// file, the groove table, a run of edit commands), the rest is the block; a
// pattern block takes the first 12,480 bytes when there are that many. The
// part must refuse what does not fit, then play what it took without reading
// or writing outside its tables and with at most its ring of records.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    using Seq = MonoStepSequencer;
    static qkStreamInfo stream;
    static Seq seq(nullptr, &stream);
    seq.reset(&stream);
    std::vector<std::uint8_t> block(data + 1, data + size);
    switch (data[0] % 5) {
    case 0:
        if (block.size() >= sizeof(Seq::SeqPatt))
            block.resize(sizeof(Seq::SeqPatt));
        (void)seq.setData(Seq::kPatt1, block.data(), static_cast<long>(block.size()));
        break;
    case 1:
        (void)seq.setData(Seq::kCurOutputs, block.data(), static_cast<long>(block.size()));
        break;
    case 2:
        (void)seq.setData(Seq::kMidiFileBytes, block.data(), static_cast<long>(block.size()));
        break;
    case 3:
        (void)seq.setData(Seq::kGrooveTableData, block.data(), static_cast<long>(block.size()));
        break;
    default:
        for (std::size_t at = 0; at + 12 <= block.size(); at += 12)
            (void)seq.setData(Seq::kEditCommand, block.data() + at, 12);
        break;
    }
    playSixtyFourBlocks(seq, stream, 36);
    long length = 0;
    if (!seq.getData(Seq::kPatt1, length) || length != static_cast<long>(sizeof(Seq::SeqPatt))
        || seq.eventCount() > Seq::kEvents)
        std::abort();
    return 0;
}
