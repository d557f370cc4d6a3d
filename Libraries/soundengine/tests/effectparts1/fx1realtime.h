#pragma once
// The audio-thread check of an effect part's tests: blocks rendered in place
// under a real-time scope, the last ones flagged as silent input.

#include "fx1rig.h"

#include "ulvo/realtimescope.h"

namespace fx1
{

// One unscoped block settles first-use work; then 200 blocks of 512 frames are
// counted, those after block 150 flagged silent. `beforeBlock(block)` runs
// ahead of each counted block (a parameter change, say).
template <typename Part, typename BeforeBlock>
ulvo::RealtimeScope::Counts countSilentTailBlocks(Rig<Part>& rig, Stereo& io, BeforeBlock beforeBlock)
{
    float* p[2] = { io.left.data(), io.right.data() };
    long flags = 0;
    rig.part.render(p, p, 512, flags, 0);
    const ulvo::RealtimeScope scope;
    for (int block = 0; block < 200; ++block) {
        flags = block > 150 ? ZqEffect::kInputSilent : 0;
        beforeBlock(block);
        rig.part.render(p, p, 512, flags, 0);
    }
    return scope.counts();
}

} // namespace fx1
