#pragma once
// An effect part rendered on one thread while a host thread sends 10 000
// parameter changes (the hidden records too): render must stay clean (no
// allocation, lock or log) and its output finite and bounded.

#include "../effectparts1/fx1rig.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace fx3
{

template <typename Part> void renderWhileAHostMovesParameters()
{
    fx1::Rig<Part> rig;
    const long parameters = rig.part.numParameters();
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        fx1::Stereo block(512);
        float* io[2] = { block.left.data(), block.right.data() };
        long flags = 0;
        rig.part.render(io, io, 512, flags, 0);
        const ulvo::RealtimeScope scope;
        int blocks = 0;
        while (!done.load(std::memory_order_acquire) || blocks < 50) {
            for (std::size_t i = 0; i < block.left.size(); ++i)
                block.left[i] = block.right[i] = 0.5f * std::sin(0.05f * static_cast<float>(i + 512 * blocks));
            flags = 0;
            rig.part.render(io, io, 512, flags, 0);
            for (const float v : block.left)
                if (!std::isfinite(v) || std::fabs(v) > 1e4f)
                    finite.store(false, std::memory_order_relaxed);
            ++blocks;
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i)
        rig.part.setParameter(i % parameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite.load());
}

} // namespace fx3
