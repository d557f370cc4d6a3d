#include "playback/mixer/blocks/channelcrossfadesender.h"

#include "playback/mixer/crossfader.h"

#include <cstring>
#include <utility>

ChannelCrossfadeSender::ChannelCrossfadeSender() = default;

ChannelCrossfadeSender::~ChannelCrossfadeSender() = default;

void ChannelCrossfadeSender::setCueCrossfader(Crossfader* crossfader)
{
    ulvo::refptr<Crossfader> next(crossfader);
    m_cueCrossfaderForAudio.store(crossfader, std::memory_order_release);
    std::swap(m_cueCrossfader, next);
    // `next` now holds the old one; its last release goes through the collector.
}

void ChannelCrossfadeSender::audio(unsigned int numIn, float** in, unsigned int numOut, float** out,
    unsigned int frames, long& status, long offset) noexcept
{
    const bool left = m_left.load(std::memory_order_relaxed);
    const bool right = m_right.load(std::memory_order_relaxed);
    if (!left && !right)
        return;
    if (numIn >= 2 && in) {
        // The receivers sum from their buffers' start.
        float* from[2] = { in[0] + offset, in[1] + offset };
        if (ulvo::SideChainDsp* main = receiver()) {
            if (left)
                main->sidechainAudio(2, from, frames, 0, status, 0);
            if (right)
                main->sidechainAudio(2, from, frames, 1, status, 0);
        }
        Crossfader* cue = m_cueCrossfaderForAudio.load(std::memory_order_acquire);
        if (cue && m_toCue.load(std::memory_order_relaxed)) {
            if (left)
                cue->sidechainAudio(2, from, frames, 0, status, 0);
            if (right)
                cue->sidechainAudio(2, from, frames, 1, status, 0);
        }
    }
    if (numOut >= 2 && out) {
        for (int c = 0; c < 2; ++c)
            std::memset(out[c] + offset, 0, sizeof(float) * frames);
    }
}
