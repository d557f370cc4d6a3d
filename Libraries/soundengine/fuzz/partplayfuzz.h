#pragma once
// What the sequencer and MIDI-part fuzzers share: after a block from outside,
// the part is started with a key and played for 64 blocks of 256 frames, the
// song position advancing as the engine's does.

#include "soundengine/framework/qkstreaminfo.h"

#include <vector>

template <typename Part> void playSixtyFourBlocks(Part& part, qkStreamInfo& stream, unsigned char key)
{
    const unsigned char on[4] = { 0x90, key, 100, 0 };
    (void)part.midi(on);
    std::vector<float> buffer(256);
    float* channels[2] = { buffer.data(), buffer.data() };
    for (int k = 0; k < 64; ++k) {
        long flags = 0;
        part.render(channels, channels, 256, flags, 0);
        (void)stream.updateCurrentBeat(256);
    }
}
