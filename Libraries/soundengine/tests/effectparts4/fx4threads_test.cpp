// The effect parts IV rendered while a host thread moves their parameters.
#include "../effectparts3/renderwhilehostmoves.h"

#include "soundengine/parts/effects/safetylimiter.h"
#include "soundengine/parts/effects/stereowidth.h"
#include "soundengine/parts/effects/threebandeq.h"

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace fx4threadstest
{

TEST(EffectPartsFourThreads, RenderStaysCleanWhileAHostMovesParameters)
{
    fx3::renderWhileAHostMovesParameters<SafetyLimiter>();
    fx3::renderWhileAHostMovesParameters<ThreeBandEQ>();
    fx3::renderWhileAHostMovesParameters<StereoWidth>();
}

} // namespace fx4threadstest
