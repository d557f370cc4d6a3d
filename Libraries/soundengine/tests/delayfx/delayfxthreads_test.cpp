// Every echo and reverb part renders on its own thread while another moves
// its parameters (NaN among them): clean under RealtimeScope after the first
// block, and finite; a block larger than prepared renders too.
#include "movingparameters.h"

#include "soundengine/parts/effects/dynamicdelay.h"
#include "soundengine/parts/effects/filtertapdelay.h"
#include "soundengine/parts/effects/multitapdelay.h"
#include "soundengine/parts/effects/nonlinearreverb.h"

#include <gtest/gtest.h>

namespace
{

template <typename Part> void renderWhileParametersMove()
{
    corefx::expectCleanWhileParametersMove<Part>([](int block) { return block % 10 == 0 ? 4096L : corefx::kBlock; });
}

} // namespace

TEST(DelayFxThreads, EachPartRendersCleanlyWhileItsParametersMove)
{
    renderWhileParametersMove<DynamicDelay>();
    renderWhileParametersMove<NonLinearReverb>();
    renderWhileParametersMove<MultiTapDelay>();
    renderWhileParametersMove<FilterTapDelay>();
}
