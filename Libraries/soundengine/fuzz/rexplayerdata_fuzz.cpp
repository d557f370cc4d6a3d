// Data blocks from outside for the loop-slice player: the first byte picks
// the id (a variation block, a variation name, an edit command record, or a
// variation command), the rest is the block. The part must refuse what does
// not hold a variation and then play, edit and randomise what it took
// without reading or writing outside its variations.
#include "partplayfuzz.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/sequencers/rexplayer.h"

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
    RexPlayer part(nullptr, &stream);
    part.reset(&stream);
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const long ids[]
        = { RexPlayer::kVariation1, RexPlayer::kVariation1 + 3, RexPlayer::kVariationName1, RexPlayer::kEditCommand };
    const long id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    (void)part.setData(id, block.data(), static_cast<long>(block.size()));
    const RexPlayer::Phrase& v = part.variation(0);
    if (v.count < 0 || v.count > RexPlayer::kMaxEvents || !std::isfinite(v.length))
        std::abort();
    // The loop length applied again, an edit of event 0 and the randomiser on whatever was taken.
    part.setParameter(RexPlayer::kLength, 0.0f);
    const std::int32_t edit[4] = { 0, data[0] % 3, static_cast<std::int32_t>(size), 0 };
    (void)part.setData(RexPlayer::kEditCommand, edit, sizeof edit);
    for (int k = 0; k < 3; ++k)
        (void)part.setData(RexPlayer::kRandomise, nullptr, 0);
    playSixtyFourBlocks(part, stream, 60);
    long length = 0;
    (void)part.getData(RexPlayer::kVariation1, length);
    if (length < 8 || length > RexPlayer::kPhraseBytes)
        std::abort();
    (void)part.getData(RexPlayer::kDisplayBlock, length);
    (void)part.getData(RexPlayer::kVariationName1, length);
    return 0;
}
