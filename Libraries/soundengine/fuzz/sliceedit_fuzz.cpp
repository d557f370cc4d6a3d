// The slice sequencer's editor driven by outside bytes: a script of steps,
// each a selector byte and 20 bytes (an edit record, a slice notice of the
// host, a randomisation or browse, copy, paste, clear, revert, undo, redo or
// a view parameter). After every step the edit variation must stay within
// its 208 events; at the end the part plays what the editor left.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr std::size_t kStepBytes = 21;
constexpr std::size_t kMaxSteps = 256;

void checkVariations(const SliceSequencer& seq)
{
    for (int v = 0; v < SliceSequencer::kVariations; ++v) {
        const SliceSequencer::SlicePhrase& phrase = seq.variation(v);
        if (phrase.numEvents < 0 || phrase.numEvents > SliceSequencer::kMaxEvents)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qkStreamInfo stream;
    SliceSequencer seq(nullptr, &stream);
    seq.reset(&stream);
    double clock = 0.0;
    seq.setUndoClock([&clock] { return clock; });
    SliceSequencer::SlicePhrase start;
    start.loopEnd = 8.0f;
    for (int i = 0; i < 16; ++i) {
        SliceSequencer::SliceEvent e = SliceSequencer::defaultEvent();
        e.position = 0.5f * static_cast<float>(i);
        e.slice = i;
        start.events[static_cast<std::size_t>(start.numEvents++)] = e;
    }
    unsigned char chunk[SliceSequencer::kMaxVariationChunk];
    (void)seq.setData(SliceSequencer::kVariation1, chunk, SliceSequencer::writeVariationChunk(start, chunk));
    const std::size_t steps = std::min(size / kStepBytes, kMaxSteps);
    for (std::size_t k = 0; k < steps; ++k) {
        const std::uint8_t* step = data + k * kStepBytes;
        const std::uint8_t* body = step + 1;
        float value = 0.0f;
        std::memcpy(&value, body, 4);
        clock += static_cast<double>(step[0] & 7);
        switch ((step[0] >> 3) % 14) {
        case 0:
        case 1:
        case 2:
            (void)seq.setData(SliceSequencer::kEditRecord, body, 20);
            break;
        case 3:
            (void)seq.setData(SliceSequencer::kEditRecord, body, body[0] % 20); // short records are refused
            break;
        case 4:
            (void)seq.setData(SliceSequencer::kSliceAdded, body, 8);
            break;
        case 5:
            (void)seq.setData(SliceSequencer::kSliceDeleted, body, 4);
            break;
        case 6:
            (void)seq.setData(SliceSequencer::kSliceMoved, body, 8);
            break;
        case 7:
            seq.setParameter(SliceSequencer::kRandParamDepth, value);
            seq.setParameter(SliceSequencer::kRandParamReorder, 1.0f);
            (void)seq.setData(SliceSequencer::kRandomise, nullptr, 0);
            break;
        case 8:
            (void)seq.setData((body[4] & 1) ? SliceSequencer::kBrowseBack : SliceSequencer::kBrowseForward, nullptr, 0);
            break;
        case 9: {
            const long ids[]
                = { SliceSequencer::kCopy, SliceSequencer::kPaste, SliceSequencer::kClear, SliceSequencer::kRevert };
            (void)seq.setData(ids[body[4] % 4], nullptr, 0);
            break;
        }
        case 10:
            seq.undoModel().doUndoStep();
            break;
        case 11:
            seq.undoModel().doRedoStep();
            break;
        case 12: {
            const long params[] = { SliceSequencer::kViewVari, SliceSequencer::kAutoGrid, SliceSequencer::kViewParam };
            seq.setParameter(params[body[4] % 3], value);
            break;
        }
        default:
            seq.idle();
            break;
        }
        checkVariations(seq);
    }
    playSixtyFourBlocks(seq, stream, 36);
    long length = 0;
    (void)seq.getData(SliceSequencer::kDisplayBlock, length);
    return 0;
}
