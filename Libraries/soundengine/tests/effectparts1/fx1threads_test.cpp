// Each of the effect parts rendered on one thread while a host thread sends
// 10 000 parameter changes: render stays clean (no allocation, lock or log)
// and finite.
#include "fx1rig.h"

#include "soundengine/parts/effects/phaser.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/tapedelay.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/effects/pumper.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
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
        ulvo::RealtimeScope scope;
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

TEST(EffectPartsThreads, ThePumper)
{
    renderWhileAHostMovesParameters<Pumper>();
}
TEST(EffectPartsThreads, TheStereoReverb)
{
    renderWhileAHostMovesParameters<StereoReverb>();
}
TEST(EffectPartsThreads, TheVacuumDelay)
{
    renderWhileAHostMovesParameters<VacuumDelay>();
}
TEST(EffectPartsThreads, TheVintageTremolo)
{
    renderWhileAHostMovesParameters<VintageTremolo>();
}
TEST(EffectPartsThreads, TheTapeDelay)
{
    renderWhileAHostMovesParameters<TapeDelay>();
}
TEST(EffectPartsThreads, ThePhaser)
{
    renderWhileAHostMovesParameters<Phaser>();
}

} // namespace
