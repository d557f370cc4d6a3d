// The deck effects rendered on their own thread while the control side
// changes parameters and pattern data, as the mixer and the interface do:
// the output stays finite and the rendering thread allocates and waits for
// nothing (run under the thread sanitizer, the parameter hand-over is
// checked for races too).
#include "effectstestsupport.h"

#include "engine/effects/vantorstereoreverb.h"
#include "engine/effects/vantortrancegate.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{

using namespace effectstest;

struct Outcome {
    bool finite = true;
    ulvo::RealtimeScope::Counts counts;
};

// Renders `blocks` blocks of 256 frames of a sine on a second thread while `change` runs here.
template <class Change> Outcome renderWhile(ulvo::Dsp& block, qkStreamInfo& info, int blocks, Change&& change)
{
    Outcome outcome;
    std::atomic<bool> done { false };
    std::thread audio([&] {
        Stereo in = sine(440.0, 0.5, 256, 44100.0);
        Stereo out = in;
        float* i[2] = { in.left.data(), in.right.data() };
        float* o[2] = { out.left.data(), out.right.data() };
        ulvo::RealtimeScope scope;
        double beat = 0.0;
        for (int b = 0; b < blocks; ++b) {
            info.setCurrentBeat(beat);
            long flags = 0;
            block.audio(2, i, 2, o, 256, flags, 0);
            beat += 256 * info.getBeatsPerFrame();
            for (std::size_t k = 0; k < 256; ++k)
                outcome.finite = outcome.finite && std::isfinite(out.left[k]) && std::isfinite(out.right[k]);
        }
        outcome.counts = scope.counts();
        done.store(true, std::memory_order_release);
    });
    for (int step = 0; !done.load(std::memory_order_acquire); ++step)
        change(step);
    audio.join();
    return outcome;
}

// Switches the slot's effect off and on again, as a user toggling it does.
void switchOffAndOn(Slot& slot)
{
    setOn(slot.map.get(), "/Slot1/DSP/Active", false);
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
}

// The output stayed finite and, where this build counts them, the rendering
// thread allocated and waited for nothing.
void expectFiniteAndClean(const Outcome& outcome)
{
    EXPECT_TRUE(outcome.finite);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(outcome.counts.clean()) << outcome.counts.allocations << " " << outcome.counts.lockWaits;
    }
}

TEST(EffectThreads, TheGateTakesChangesWhileItRenders)
{
    Slot slot(1);
    qkStreamInfo info = stream(44100.0f, 126.0);
    ulvo::refptr<VantorTranceGate> gate(new VantorTranceGate(slot.node.get(), "DSP", slot.map.get(), "TranceGate"));
    gate->init();
    gate->dsp(0)->reset(&info);
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    const char* modes[] = { "Off", "LP", "BP", "HP", "Phaser" };
    const Outcome outcome = renderWhile(*gate->dsp(0), info, 2000, [&](int step) {
        setEntry(slot.map.get(), "/Slot1/DSP/FilterMode", modes[step % 5]);
        setEntry(slot.map.get(), "/Slot1/DSP/Pattern", TranceGatePatterns::presetName(step % 32));
        setNormalized(slot.map.get(), "/Slot1/DSP/Cutoff", static_cast<float>(step % 11) / 10.0f);
        setNormalized(slot.map.get(), "/Slot1/DSP/Mix", static_cast<float>(step % 7) / 6.0f);
        gate->setNormalizedRate(static_cast<float>(step % 7) / 6.0f);
        const std::uint8_t steps = static_cast<std::uint8_t>(1 + step % 32);
        (void)gate->algo(0)->setData(TranceGatePatterns::kStepCountId, &steps, 1);
        if (step % 50 == 0)
            switchOffAndOn(slot);
        std::this_thread::yield();
    });
    expectFiniteAndClean(outcome);
    gate->cleanForDestruction(true);
}

TEST(EffectThreads, TheReverbTakesChangesWhileItRenders)
{
    Slot slot(1);
    qkStreamInfo info = stream(44100.0f, 120.0);
    ulvo::refptr<VantorEffect> reverb = VantorStereoReverb::create(slot.node.get(), "DSP", slot.map.get(), "Reverb");
    reverb->init();
    reverb->dsp(0)->reset(&info);
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    const Outcome outcome = renderWhile(*reverb->dsp(0), info, 600, [&](int step) {
        setNormalized(slot.map.get(), "/Slot1/DSP/RoomSize", static_cast<float>(step % 9) / 8.0f);
        setNormalized(slot.map.get(), "/Slot1/DSP/PreDelay", static_cast<float>(step % 5) / 4.0f);
        setNormalized(slot.map.get(), "/Slot1/DSP/Mix", static_cast<float>(step % 3) / 2.0f);
        setNormalized(slot.map.get(), "/Slot1/DSP/InWidth", static_cast<float>(step % 4) / 3.0f);
        setEntry(slot.map.get(), "/Slot1/DSP/ERType", step % 2 ? "Church" : "Off");
        if (step % 40 == 0)
            switchOffAndOn(slot);
        std::this_thread::yield();
    });
    expectFiniteAndClean(outcome);
    reverb->cleanForDestruction(true);
}

} // namespace
