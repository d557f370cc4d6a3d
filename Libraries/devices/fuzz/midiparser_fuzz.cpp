// libFuzzer target: MIDI input bytes and MIDI texts. The first byte sets the
// chunk size; the parser must deliver only whole messages (a status byte
// with its data, a framed SysEx of at most kMaxSysExBytes) and never grow.
// The same bytes read as text must give a message, F0 F7 or no match.
#include "devices/linux/midiinputparser.h"
#include "devices/ulvomidimessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

class Checker : public ulvoMidi::MidiInputParser::Receiver
{
public:
    void midiMessage(ulvoMidiMessage& message) noexcept override
    {
        const std::uint32_t length = message.length();
        if (length == 0)
            std::abort();
        const std::uint8_t status = message.data()[0];
        if (status == ulvoMidiMessage::kSysEx) {
            if (length < 2 || length > ulvoMidi::kMaxSysExBytes || message.data()[length - 1] != 0xF7)
                std::abort();
        } else if (static_cast<int>(length) != ulvoMidiMessage::lengthFromByte(status)) {
            std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static ulvoMidi::MidiInputParser parser;
    static const std::size_t capacity = parser.capacity();
    parser.reset();
    Checker checker;
    const std::size_t chunk = data[0] == 0 ? size : data[0];
    for (std::size_t at = 1; at < size; at += chunk)
        parser.parse(data + at, std::min(chunk, size - at), 1.0, checker);
    if (parser.capacity() != capacity)
        std::abort();

    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const ulvoMidiMessage message = ulvoMidiMessage::messageFromString(text);
    if (message.length() > ulvoMidiMessage::kMaxTextBytes)
        std::abort();
    const ulvoMidiMessage sysEx = ulvoMidiMessage::messageFromSysExString(text);
    if (sysEx.length() < 2)
        std::abort();
    static_cast<void>(sysEx.matchSysExWithString(text, true));
    static_cast<void>(message.toString());
    return 0;
}
