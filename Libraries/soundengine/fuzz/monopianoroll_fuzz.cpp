// Data blocks from outside for the piano roll: the first byte picks the id
// (a phrase record, a MIDI file, a name, the parameter chunk, a loop edge,
// a re-initialisation), the rest is the block. The part must refuse or clamp
// it and then play it without reading or writing outside its phrases.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/midi/monopianoroll.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    MonoPianoRoll roll(nullptr, &stream);
    roll.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[] = { MonoPianoRoll::kPhrase1, MonoPianoRoll::kImportMidiBytes, MonoPianoRoll::kPhraseName1,
        MonoPianoRoll::kParamChunk, MonoPianoRoll::kSetLoopEnd, MonoPianoRoll::kReinitialise,
        MonoPianoRoll::kImportMidiBytesToAll };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)roll.setData(id, block.data(), static_cast<long>(block.size()));
    const MonoPianoRoll::Phrase phrase = roll.phrase(0);
    if (phrase.count < 0 || phrase.count > MonoPianoRoll::kMaxEvents || !(phrase.loopStart >= 0.0f)
        || !(phrase.loopStart < phrase.loopEnd) || !(phrase.loopEnd <= MonoPianoRoll::kMaxLoopEnd))
        std::abort();
    playSixtyFourBlocks(roll, stream, MonoPianoRoll::kTriggerBaseKey);
    long length = 0;
    (void)roll.getData(MonoPianoRoll::kPhrase1, length);
    (void)roll.getData(MonoPianoRoll::kDisplay, length);
    (void)roll.getData(MonoPianoRoll::kExportMidi, length);
    return 0;
}
