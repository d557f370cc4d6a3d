#pragma once
// Silence detection on the main output: how many frames in a row the main
// pair has been silent (every sample at most ulvo::Dsp::SILENT).

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>

class StateMap;

class SilenceControl : public ulvo::refcounted
{
public:
    explicit SilenceControl(StateMap* map);
    ~SilenceControl() override;

    // Audio thread, after the mixer: the main output pair of the block (an
    // absent or incomplete pair counts as silent).
    void audio(float** mainOut, int frames) noexcept;
    // Audio thread, after the mixer, when it added nothing to the main
    // output the host zeroed: the same without looking at the samples.
    void silentBlock(int frames) noexcept;
    // Idle thread, once per idle cycle.
    void idle();
    // Frames since the main output last carried sound (any thread).
    std::uint64_t silentFrames() const noexcept { return m_silentFrames.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_silentFrames { 0 };
};
