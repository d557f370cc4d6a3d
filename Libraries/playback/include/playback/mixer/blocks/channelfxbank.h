#pragma once
// A channel's effect bank: a chain whose slots hold the bank's effects, with a
// wet/dry mix. The effects always run; the render path follows the mix, so a
// fully dry or fully wet bank costs no mixing, and a change of the mix is
// rendered once through the mixing path, gliding from the old amount to the
// new, before the new path takes over.

#include "playback/dsp/dspchain.h"

#include <array>
#include <atomic>
#include <vector>

class ChannelFxBank : public ulvo::DspChain
{
public:
    enum class Path : int { NoFx, FullFx, MixedFx, Dezipped };
    // Frames the block's scratch holds; longer blocks are rendered in parts.
    static constexpr unsigned int kScratchFrames = 1024;

    ChannelFxBank();
    ~ChannelFxBank() override;

    // Control side: 0 fully dry, 1 fully wet (clamped; not a number is refused).
    void setMix(float mix) noexcept;
    float dryAmount() const noexcept { return m_dry.load(std::memory_order_relaxed); }
    Path path() const noexcept { return m_path.load(std::memory_order_acquire); }

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    bool reset(qkStreamInfo* info) override;

    void audioNoFx(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept;
    void audioFullFx(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
        long& status, long offset) noexcept;
    void audioMixedFx(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
        long& status, long offset) noexcept;
    void audioDezipped(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
        long& status, long offset) noexcept;

private:
    void mixed(float** in, float** out, unsigned int frames, long& status, float fromDry, float toDry) noexcept;

    std::atomic<Path> m_path { Path::Dezipped };
    std::atomic<float> m_dry { 0.0f };
    // The dry amount the last rendered block ended at.
    std::atomic<float> m_dezipDry { 0.0f };
    std::array<std::vector<float>, 2> m_scratch;
};
