// libFuzzer target: MIDI learn's analysis over any sequence of messages,
// restarts, encoder analyses and filters. The buffer stays bounded and the
// result holds a stage and an encoder type the learner knows.
#include "assignments/midilearn.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using ulvoAssignments::Midi::MidiLearn;
    MidiLearn learn(QStringLiteral("/Client/Assignments/Fuzz"), nullptr);
    learn.setTestMappingEnabled(false);
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint8_t status = data[i];
        if (status == 0xF0) {
            learn.restart();
        } else if (status == 0xF1) {
            learn.startAnalyzeEncoderType();
        } else if (status == 0xF2) {
            learn.setFilter(data[i + 1] % 3 == 0 ? 0 : data[i + 1] % 3 == 1 ? 0x90 : 0xB0);
        } else if (status == 0xF3) {
            ulvoAssignments::Midi::LearnResult result = learn.result();
            result.stage = data[i + 1] % 8;
            result.index = data[i + 2] & 0x7F;
            result.doublePrecision = data[i + 2] >> 7;
            learn.changeCurrentResult(result);
        } else {
            learn.midi(
                ulvoMidiMessage(static_cast<std::uint8_t>(status | 0x80), data[i + 1] & 0x7F, data[i + 2] & 0x7F, 0.0));
        }
        const auto& result = learn.result();
        if (learn.bufferedMessages() > MidiLearn::kMaxBufferedMessages || result.encoderType < -1
            || result.encoderType > 2 || result.progress < 0.0f)
            std::abort();
    }
    return 0;
}
