// Data blocks from outside for the tuning scales part (a patch's stored
// scales and comments, an editor's rotations): the first byte picks the id,
// the rest is the block. The part must refuse or take it on its own copy
// and then retune every note with a finite fine pitch of at most a semitone.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/midi/tuningscales.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Keeps what the part sends to its children.
class Catcher : public qkDSP
{
public:
    Catcher()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override
    {
        if (message[0] == ZqNoteOn::kStatus) {
            const ZqNoteOn record = ZqNoteOn::read(message);
            if (!std::isfinite(record.tune) || std::fabs(record.tune) > 1.0f)
                std::abort();
        }
        return 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes(2);
    nodes[0].chain = new ZqPartChain;
    nodes[0].chain->part = std::make_unique<TuningScales>(nullptr, &stream);
    nodes[0].children = 1;
    nodes[1].chain = new ZqPartChain;
    nodes[1].chain->part = std::make_unique<Catcher>();
    nodes[1].chain->receivesMidi = true;
    nodes[1].chain->category = ZqPartChain::Instrument;
    auto& part = static_cast<TuningScales&>(*nodes[0].chain->part);
    (void)part.setData(ZqMidiPart::kNodeData, nodes.data(), 0);
    part.reset(&stream);

    const long ids[] = { TuningScales::kScaleA, TuningScales::kScaleB, TuningScales::kCommentA, TuningScales::kCommentB,
        TuningScales::kRotateDown, TuningScales::kRotateUp };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const std::vector<std::uint8_t> before = block;
    (void)part.setData(id, block.data(), static_cast<long>(block.size()));
    if (block != before)
        std::abort(); // the caller's block is never written
    part.setParameter(TuningScales::kLength, static_cast<float>(data[0]) / 255.0f);
    part.setParameter(TuningScales::kSelect, (data[0] & 3) / 2.0f);
    for (int note = 0; note < 128; note += 7) {
        ZqNoteOn record = ZqNoteOn::fromMidi(note, 100);
        record.keyOffset = (data[0] & 0x80) ? -1000 * note : note;
        unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
        std::memcpy(bytes, &record, sizeof record);
        (void)part.midi(bytes);
    }
    long got = 0;
    if (part.getData(TuningScales::kScaleA, got) == nullptr || got != 4 * (part.scaleLength() + 1))
        std::abort();
    return 0;
}
