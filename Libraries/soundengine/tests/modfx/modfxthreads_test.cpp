// Every part of this group rendered on one thread while another moves each
// parameter (NaN among the values): render stays clean (no allocation, lock
// or log after the first block) and finite, and a NaN leaves the stored value.
#include "corefxrig.h"

#include "soundengine/parts/effects/convolutionleslie.h"
#include "soundengine/parts/effects/economyreverb.h"
#include "soundengine/parts/effects/enhancer.h"
#include "soundengine/parts/effects/ensemble.h"
#include "soundengine/parts/effects/flanger.h"
#include "soundengine/parts/effects/frequencyshifter.h"
#include "soundengine/parts/effects/multichorus.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

template <typename Part> void renderWhileParametersMove()
{
    corefx::Rig<Part> rig;
    const long parameters = rig.part.numParameters();
    for (long i = 0; i < parameters; ++i) {
        const float before = rig.part.getParameter(i);
        rig.part.setParameter(i, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(rig.part.getParameter(i), before) << i;
    }
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> l(corefx::kBlock), r(corefx::kBlock);
        auto fill = [&](int block) {
            for (long i = 0; i < corefx::kBlock; ++i)
                l[i] = r[i] = 0.5f * std::sin(0.06f * static_cast<float>(block * corefx::kBlock + i));
        };
        auto render = [&] {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, corefx::kBlock, flags, 0);
        };
        fill(0);
        render(); // the first block may set things up
        ulvo::RealtimeScope scope;
        for (int block = 1; !done.load(std::memory_order_acquire) || block < 50; ++block) {
            fill(block);
            render();
            for (float s : l)
                if (!std::isfinite(s) || std::fabs(s) > 1e6f)
                    finite.store(false, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
    });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3000; ++i)
        rig.part.setParameter(i % parameters, i % 97 == 0 ? nan : static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    EXPECT_TRUE(finite.load());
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
