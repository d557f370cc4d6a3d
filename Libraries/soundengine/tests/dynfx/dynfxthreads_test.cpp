// Every dynamics part renders on its own thread while another moves its
// parameters (NaN among them): clean under RealtimeScope after the first
// block, and finite; a block larger than prepared renders too.
#include "movingparameters.h"

#include "soundengine/parts/effects/deesser.h"
#include "soundengine/parts/effects/dyn3compressor.h"
#include "soundengine/parts/effects/gate.h"
#include "soundengine/parts/effects/graphiceq.h"
#include "soundengine/parts/effects/killeq.h"
#include "soundengine/parts/effects/maximizer.h"

#include <gtest/gtest.h>

namespace
{

template <typename Part> void renderWhileParametersMove()
{
    corefx::expectCleanWhileParametersMove<Part>([](int block) { return block % 10 == 0 ? 4096L : corefx::kBlock; });
}

} // namespace

TEST(DynFxThreads, EachPartRendersCleanlyWhileItsParametersMove)
{
    renderWhileParametersMove<Dyn3Compressor>();
    renderWhileParametersMove<DeEsser>();
    renderWhileParametersMove<Gate>();
    renderWhileParametersMove<Maximizer>();
    renderWhileParametersMove<GraphicEQ>();
    renderWhileParametersMove<KillEQ>();
}
