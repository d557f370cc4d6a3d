// The core effects rendered on one thread while another moves every
// parameter: render stays clean (no allocation, lock or log) and finite.
#include "corefxrig.h"

#include "soundengine/parts/effects/compressor.h"
#include "soundengine/parts/effects/delay.h"
#include "soundengine/parts/effects/parametriceq.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

template <typename Part> void renderWhileParametersMove(long parameters)
{
    corefx::Rig<Part> rig;
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> l = corefx::sine(corefx::kBlock, 440.0, 0.5, 44100.0), r = l;
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire) || blocks.load(std::memory_order_relaxed) < 50) {
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, corefx::kBlock, flags, 0);
            for (float s : l)
                if (!std::isfinite(s) || std::fabs(s) > 1e6f)
                    finite.store(false, std::memory_order_relaxed);
            for (std::size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = 0.5f * std::sin(0.06f * static_cast<float>(i));
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 3000; ++i)
        rig.part.setParameter(i % parameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite.load());
}

} // namespace

TEST(CoreFxThreads, TheCompressorRendersWhileItsParametersMove)
{
    renderWhileParametersMove<Compressor>(Compressor::kParameters);
}

TEST(CoreFxThreads, TheDelayRendersWhileItsParametersMove)
{
    renderWhileParametersMove<Delay>(Delay::kParameters);
}

TEST(CoreFxThreads, TheEqualiserRendersWhileItsParametersMove)
{
    renderWhileParametersMove<ParametricEQ>(ParametricEQ::kParameters);
}
