// Data blocks from outside for the slice sequencer: the first byte picks the
// id (a variation chunk, the slice tags, a variation name, a MIDI file to
// import, special parameter records, a command), the rest is the block. The part must refuse or clamp it and then play
// it without reading or writing outside its variations.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    SliceSequencer seq(nullptr, &stream);
    seq.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[] = { SliceSequencer::kVariation1, SliceSequencer::kSliceTags, SliceSequencer::kVariationName1,
        static_cast<long>(qkFourCC("patt")), static_cast<long>(qkFourCC("prer")), 67, SliceSequencer::kImportMidi,
        SliceSequencer::kImportMidiTaggedText, SliceSequencer::kSpecialParams };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)seq.setData(id, block.data(), static_cast<long>(block.size()));
    const SliceSequencer::SlicePhrase& v = seq.variation(0);
    if (v.numEvents < 0 || v.numEvents > SliceSequencer::kMaxEvents || !(v.loopEnd > v.loopStart))
        std::abort();
    playSixtyFourBlocks(seq, stream, 36);
    long length = 0;
    (void)seq.getData(SliceSequencer::kVariation1, length);
    (void)seq.getData(SliceSequencer::kExportMidi, length);
    (void)seq.getData(SliceSequencer::kDisplayBlock, length);
    return 0;
}
