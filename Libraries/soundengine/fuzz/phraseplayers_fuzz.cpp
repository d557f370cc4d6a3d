// MIDI files and names from outside for the two phrase players: the first
// byte picks the part and the block (a phrase file or a name), the rest is
// the block. Each must refuse or convert it, then play it for 64 blocks
// without reading outside its phrases, and keep one pending event per
// playing drum phrase.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/midi/drumplayer.h"
#include "soundengine/parts/midi/phraseplayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static qkStreamInfo stream;
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long length = static_cast<long>(block.size());
    const bool name = (data[0] & 0x80) != 0;
    const int slot = (data[0] & 0x3F) % DrumPlayer::kPhrases;
    if (data[0] & 0x40) {
        PhrasePlayer player(nullptr, &stream);
        player.reset(&stream);
        (void)player.setData((name ? PhrasePlayer::kPhraseName1 : PhrasePlayer::kPhrase1) + slot, block.data(), length);
        player.setParameter(PhrasePlayer::kCurPhrase, static_cast<float>(slot) / PhrasePlayer::kPhrases);
        playSixtyFourBlocks(player, stream, 36);
        playSixtyFourBlocks(player, stream, 127);
        if (player.phrase(slot).count() > static_cast<int>(MidiPhraseReader::kMaxEvents))
            std::abort();
    } else {
        DrumPlayer player(nullptr, &stream);
        player.reset(&stream);
        (void)player.setData((name ? DrumPlayer::kPhraseName1 : DrumPlayer::kPhrase1) + slot, block.data(), length);
        playSixtyFourBlocks(player, stream, static_cast<unsigned char>(player.triggerBase() + slot));
        if (player.phrase(slot).count() > static_cast<int>(MidiPhraseReader::kMaxEvents)
            || player.eventCount() > DrumPlayer::kPhrases)
            std::abort();
    }
    return 0;
}
