// Data blocks from outside for the loop automator: the first byte picks the
// id (the pattern block, a lane name, an edit command, a start position),
// the rest is the block. The part must refuse or sanitise it, then play and
// display it without reading or writing outside its patterns, and every
// render must end.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/midi/loopautomator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    LoopAutomator part(nullptr, &stream);
    part.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[] = { LoopAutomator::kPatternData, LoopAutomator::kLaneNameData, LoopAutomator::kEditData,
        LoopAutomator::kStartAtData, LoopAutomator::kStartStopData };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    if (id == LoopAutomator::kEditData) {
        // Edit commands seven words at a time.
        for (std::size_t at = 0; at + 28 <= block.size(); at += 28)
            (void)part.setData(id, block.data() + at, 28);
    } else {
        (void)part.setData(id, block.data(), static_cast<long>(block.size()));
    }
    const LoopAutomator::Patterns patterns = part.editedPatterns();
    for (const LoopAutomator::SeqPatt& lane : patterns) {
        if (lane.loopStart < 0 || lane.loopEnd > LoopAutomator::kSteps || lane.loopEnd <= lane.loopStart
            || lane.resolution < 0 || lane.resolution > 6)
            std::abort();
    }
    const unsigned char on[3] = { 0x90, 12, 100 };
    (void)part.midi(on);
    float* none[2] = {};
    for (int k = 0; k < 64; ++k) {
        long flags = 0;
        part.render(none, none, 256, flags, 0);
        (void)stream.updateCurrentBeat(256);
    }
    part.idle();
    long length = 0;
    (void)part.getData(LoopAutomator::kPatternData, length);
    (void)part.getData(LoopAutomator::kDisplayData, length);
    (void)part.getData(LoopAutomator::kStatusData, length);
    return 0;
}
