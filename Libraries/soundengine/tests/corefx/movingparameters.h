#pragma once
// An effect part rendered on its own thread while another moves each of its
// parameters (NaN among the values): a NaN leaves the stored value, render
// stays clean under RealtimeScope after the first block and finite.
#include "corefxrig.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace corefx
{

// `frames(block)` is the length of each block after the first (at most
// 4096); the first, which may set things up, is kBlock long.
template <typename Part, typename Frames> void expectCleanWhileParametersMove(Frames frames)
{
    Rig<Part> rig;
    const long parameters = rig.part.numParameters();
    for (long i = 0; i < parameters; ++i) {
        const float before = rig.part.getParameter(i);
        rig.part.setParameter(i, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(rig.part.getParameter(i), before) << i;
    }
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> l(4096), r(4096);
        auto render = [&](int block, long n) {
            for (long i = 0; i < n; ++i)
                l[i] = r[i] = 0.5f * std::sin(0.06f * static_cast<float>(block * n + i));
            float* io[2] = { l.data(), r.data() };
            long flags = 0;
            rig.part.render(io, io, n, flags, 0);
            for (long i = 0; i < n; ++i)
                if (!std::isfinite(l[i]) || std::fabs(l[i]) > 1e6f)
                    finite.store(false, std::memory_order_relaxed);
        };
        render(0, kBlock);
        ulvo::RealtimeScope scope;
        for (int block = 1; !done.load(std::memory_order_acquire) || block < 50; ++block)
            render(block, frames(block));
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

} // namespace corefx
