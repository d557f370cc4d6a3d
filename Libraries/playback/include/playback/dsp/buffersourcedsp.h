#pragma once
// A source block that plays a decoded stereo signal once from its start and
// then silence: a channel's slot-0 source for tools and tests where no deck
// plays. The samples are handed over whole before rendering starts.

#include "playback/dsp/dsp.h"

#include <atomic>
#include <vector>

namespace ulvo
{

class BufferSourceDsp : public Dsp
{
public:
    // Both channels as long as the shorter of the two.
    BufferSourceDsp(std::vector<float> left, std::vector<float> right);
    ~BufferSourceDsp() override;

    // Writes the next frames into out (replacing what was there).
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override { }
    void resync(long, double) override { }

    std::size_t length() const noexcept { return m_length; }
    std::size_t position() const noexcept { return m_position.load(std::memory_order_relaxed); }

private:
    const std::vector<float> m_left;
    const std::vector<float> m_right;
    const std::size_t m_length;
    std::atomic<std::size_t> m_position { 0 };
};

} // namespace ulvo
