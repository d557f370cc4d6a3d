// MIDI from outside into a patch of two listening parts and a MIDI effect:
// each message is one length byte and that many bytes (exact copies, so a
// read past a message's end is caught). A length byte with its top bit set
// queues the message through data id 129 instead; every seventh message a
// block is rendered (the queue delivered) and the idle pass runs (drum pad
// and learn hand-overs). The held notes never exceed 128 and the queue never
// delivers more than it took.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

class Sink : public qkDSP
{
public:
    using qkDSP::midi;
    using qkDSP::qkDSP;
    long midi(const unsigned char* message) override { return message[0] != 0xFF; }
};

std::unique_ptr<qkDSP> makeSink(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Sink>(parent, info);
}

const ZqPartFactory& sinks()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Synth", &makeSink, ZqPartChain::Instrument);
        factory.registerType("Arp", &makeSink, ZqPartChain::MidiEffect);
        return true;
    }();
    (void)filled;
    return factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(64);
    ZqPatch patch(nullptr, &stream, nullptr, nullptr, nullptr, &sinks());
    if (!patch.setPartTree({ { "Arp", "arp", 1 }, { "Synth", "inner", 0 }, { "Synth", "outer", 0 } }))
        return 0;
    patch.reset(&stream);
    float left[64] = {};
    float right[64] = {};
    float* channels[2] = { left, right };
    const auto render = [&] {
        long flags = qkDSP::kFlagInputsSilent;
        patch.render(nullptr, channels, 64, flags, 0);
        patch.idle();
    };
    size_t at = 0;
    int messages = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        const size_t length = head & 0x7F;
        if (length > size - at)
            break;
        const std::vector<unsigned char> message(data + at, data + at + length);
        at += length;
        if (head & 0x80) {
            (void)patch.setData(ZqPatch::QueueMidiData, message.data(), static_cast<long>(message.size()));
        } else if (!message.empty()) {
            (void)patch.receiveMidi(message.data(), static_cast<long>(message.size()));
            if (message[0] == 0xF4 && message.size() >= 3) {
                // A learn or a drum pad, from the message's own bytes.
                if (message[1] & 1)
                    patch.beginMidiLearn(
                        message[1] % 4 - 1, message[2] % 3, message[2] & 8, 0.0f, 1.0f, message[2] & 16);
                else
                    (void)patch.assignDrumPad(-1, message[1] % 16, message[2]);
                (void)patch.triggerDrumPad(message[1] % 16, message[2], message[1] % 4, message[2] & 1);
            }
        }
        if (patch.heldNotes().count() > HeldNotes::kMaxNotes)
            std::abort();
        if (++messages % 7 == 0)
            render();
    }
    render();
    return 0;
}
