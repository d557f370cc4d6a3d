// Data blocks from outside for the poly step sequencer: the first byte picks
// the id (a packed pattern, the attribute records, a MIDI file, a lane
// name), the rest is the block. The part must refuse or clamp it and then
// play it without reading or writing outside its patterns; with the first
// byte's top bit set it also varies what it loaded (two randomises with every
// switch on and a browse back).
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    PolyStepSequencer seq(nullptr, &stream);
    seq.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[]
        = { PolyStepSequencer::kPatt1, PolyStepSequencer::kAttributeRecords, PolyStepSequencer::kImportMidiBytes,
              PolyStepSequencer::kLaneName1, PolyStepSequencer::kSetLoopEnd, PolyStepSequencer::kReinitialise };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)seq.setData(id, block.data(), static_cast<long>(block.size()));
    if (data[0] >= 0x80) {
        seq.setRandomSeed(data[0]);
        seq.setParameter(PolyStepSequencer::kRandomMode, 1.0f);
        for (long p = PolyStepSequencer::kRandParamReorder; p <= PolyStepSequencer::kRandParamFlm; ++p)
            seq.setParameter(p, 1.0f);
        (void)seq.setData(PolyStepSequencer::kRandomize, nullptr, 0);
        (void)seq.setData(PolyStepSequencer::kRandomize, nullptr, 0);
        (void)seq.setData(PolyStepSequencer::kBrowseBack, nullptr, 0);
    }
    for (int l = 0; l < PolyStepSequencer::kLanes; ++l) {
        const PolyStepSequencer::DrumPattLane& lane = seq.pattern(0).lanes[static_cast<std::size_t>(l)];
        if (lane.loopStart < 0 || lane.loopEnd > PolyStepSequencer::kSteps || lane.loopEnd < lane.loopStart)
            std::abort();
    }
    playSixtyFourBlocks(seq, stream, 36);
    long length = 0;
    (void)seq.getData(PolyStepSequencer::kPatt1, length);
    (void)seq.getData(PolyStepSequencer::kExportMidi, length);
    return 0;
}
