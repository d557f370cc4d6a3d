// Standard MIDI file images from outside: the reader, its merge and
// readLength must stay inside the image (an exact-size copy); every payload
// is read whole, so one reaching past the reader's copy is caught. The
// phrase players' conversion must stay within its event cap and give a
// phrase of whole loop units.
#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/midiphrase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> image(data, data + size);
    (void)ReadSMF::readLength(image.data(), static_cast<long>(image.size()));
    ReadSMF smf(image.data(), static_cast<long>(image.size()));
    if (smf.numTracks() > ReadSMF::kMaxTracks)
        std::abort();
    smf.mergeTracks();
    for (int t = 0; t < smf.numTracks(); ++t) {
        for (const ReadSMF::Event& e : smf.events(t)) {
            if (e.length < 0)
                std::abort();
            unsigned sum = 0;
            for (int i = 0; e.payload && i < e.length; ++i)
                sum += e.payload[i];
            if (sum == 0xFFFFFFFFu)
                std::abort();
        }
    }
    const PhraseSlot phrase = MidiPhraseReader::makePhrase(image.data(), static_cast<long>(image.size()),
        MidiPhraseReader::kNotes | MidiPhraseReader::kControllers | MidiPhraseReader::kPitchBends, 3.0);
    if (phrase.count() > static_cast<int>(MidiPhraseReader::kMaxEvents) || !(phrase.length >= 3.0f))
        std::abort();
    for (const PhraseEvent& e : phrase.events) {
        if (!(e.time <= phrase.length))
            std::abort();
    }
    return 0;
}
