// Every part of this group rendered on one thread while another moves each
// parameter (NaN among the values): render stays clean (no allocation, lock
// or log after the first block) and finite, and a NaN leaves the stored value.
#include "movingparameters.h"

#include "soundengine/parts/effects/convolutionleslie.h"
#include "soundengine/parts/effects/economyreverb.h"
#include "soundengine/parts/effects/enhancer.h"
#include "soundengine/parts/effects/ensemble.h"
#include "soundengine/parts/effects/flanger.h"
#include "soundengine/parts/effects/frequencyshifter.h"
#include "soundengine/parts/effects/multichorus.h"

#include <gtest/gtest.h>

namespace
{

template <typename Part> void renderWhileParametersMove()
{
    corefx::expectCleanWhileParametersMove<Part>([](int) { return corefx::kBlock; });
}

} // namespace

TEST(ModFxThreads, EachPartRendersCleanlyWhileItsParametersMove)
{
    renderWhileParametersMove<Ensemble>();
    renderWhileParametersMove<MultiChorus>();
    renderWhileParametersMove<Flanger>();
    renderWhileParametersMove<FrequencyShifter>();
    renderWhileParametersMove<ConvolutionLeslie>();
    renderWhileParametersMove<Enhancer>();
    renderWhileParametersMove<EconomyReverb>();
}
