// Engine messages from outside into an arp over a part tree: each message is
// one length byte and that many bytes; the ring must stay inside each message
// (exact copies, so a read past the end is caught), stay sorted enough to
// play, and never hold more than its 512 events.
#include "soundengine/framework/zqmidipart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

class Sink : public qkDSP
{
public:
    Sink()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override { return message[ZqMidiPart::kMessageBytes - 1] == 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ZqPartChainNode> nodes(3);
    for (ZqPartChainNode& node : nodes)
        node.chain = new ZqPartChain;
    nodes[0].chain->part = std::make_unique<ZqMidiPartArp>(nullptr, nullptr);
    nodes[0].children = 2;
    nodes[1].chain->part = std::make_unique<Sink>();
    nodes[1].chain->receivesMidi = true;
    nodes[2].chain->part = std::make_unique<ZqMidiPartArp>(nullptr, nullptr);
    nodes[2].chain->receivesMidi = true;
    nodes[2].chain->category = ZqPartChain::MidiEffect;
    auto& arp = static_cast<ZqMidiPartArp&>(*nodes[0].chain->part);
    (void)arp.setData(ZqMidiPart::kNodeData, nodes.data(), 0);
    float* none[2] = {};
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length > size - at)
            break;
        const std::vector<unsigned char> message(data + at, data + at + length);
        at += length;
        (void)arp.midiMessage(message.data(), static_cast<int>(message.size()));
        if (arp.eventCount() > ZqMidiPartArp::kEvents)
            std::abort();
        if (length % 7 == 0) {
            long flags = 0;
            arp.render(none, none, 256, flags, 0);
        }
    }
    return 0;
}
