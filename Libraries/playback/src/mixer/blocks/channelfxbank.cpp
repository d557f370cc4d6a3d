#include "playback/mixer/blocks/channelfxbank.h"

#include <algorithm>
#include <cmath>

ChannelFxBank::ChannelFxBank()
{
    setClearOnAudio(false);
    for (std::vector<float>& channel : m_scratch)
        channel.assign(kScratchFrames, 0.0f);
}

ChannelFxBank::~ChannelFxBank() = default;

void ChannelFxBank::setMix(float mix) noexcept
{
    if (!std::isfinite(mix))
        return;
    const float dry = 1.0f - std::clamp(mix, 0.0f, 1.0f);
    if (dry == m_dry.load(std::memory_order_relaxed))
        return;
    m_dry.store(dry, std::memory_order_relaxed);
    m_path.store(Path::Dezipped, std::memory_order_release);
}

bool ChannelFxBank::reset(qkStreamInfo* info)
{
    const bool ok = DspChain::reset(info);
    m_dezipDry.store(m_dry.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_path.store(Path::Dezipped, std::memory_order_release);
    return ok;
}

void ChannelFxBank::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    if (!in || !out || numIn < 2 || numOut < 2)
        return;
    switch (path()) {
    case Path::NoFx:
        audioNoFx(numIn, in, numOut, out, frames, status, offset);
        break;
    case Path::FullFx:
        audioFullFx(numIn, in, numOut, out, frames, status, offset);
        break;
    case Path::MixedFx:
        audioMixedFx(numIn, in, numOut, out, frames, status, offset);
        break;
    case Path::Dezipped:
        audioDezipped(numIn, in, numOut, out, frames, status, offset);
        break;
    }
}

void ChannelFxBank::audioNoFx(
    unsigned int, float** in, unsigned int, float** out, unsigned int frames, long& status, long offset) noexcept
{
    for (unsigned int done = 0; done < frames;) {
        const unsigned int n = std::min(frames - done, kScratchFrames);
        float* from[2] = { in[0] + offset + done, in[1] + offset + done };
        float* scratch[2] = { m_scratch[0].data(), m_scratch[1].data() };
        // The effects keep running; their output is not used.
        DspChain::audio(2, from, 2, scratch, n, status, 0);
        done += n;
    }
    for (int c = 0; c < 2; ++c) {
        if (in[c] != out[c])
            std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
    }
}

void ChannelFxBank::audioFullFx(
    unsigned int, float** in, unsigned int, float** out, unsigned int frames, long& status, long offset) noexcept
{
    DspChain::audio(2, in, 2, out, frames, status, offset);
}

void ChannelFxBank::mixed(
    float** in, float** out, unsigned int frames, long& status, float fromDry, float toDry) noexcept
{
    // The dry amount glides from one to the other over the block, reaching
    // `toDry` on its last frame.
    const float step = frames > 0 ? (toDry - fromDry) / static_cast<float>(frames) : 0.0f;
    for (unsigned int done = 0; done < frames;) {
        const unsigned int n = std::min(frames - done, kScratchFrames);
        float* from[2] = { in[0] + done, in[1] + done };
        float* to[2] = { out[0] + done, out[1] + done };
        for (int c = 0; c < 2; ++c)
            std::copy(from[c], from[c] + n, m_scratch[static_cast<std::size_t>(c)].data());
        DspChain::audio(2, from, 2, to, n, status, 0);
        for (int c = 0; c < 2; ++c) {
            const float* d = m_scratch[static_cast<std::size_t>(c)].data();
            float* o = to[c];
            for (unsigned int i = 0; i < n; ++i) {
                const unsigned int k = done + i + 1;
                const float dry = k == frames ? toDry : fromDry + step * static_cast<float>(k);
                o[i] += (d[i] - o[i]) * dry;
            }
        }
        done += n;
    }
}

void ChannelFxBank::audioMixedFx(
    unsigned int, float** in, unsigned int, float** out, unsigned int frames, long& status, long offset) noexcept
{
    float* from[2] = { in[0] + offset, in[1] + offset };
    float* to[2] = { out[0] + offset, out[1] + offset };
    const float dry = m_dry.load(std::memory_order_relaxed);
    mixed(from, to, frames, status, dry, dry);
}

void ChannelFxBank::audioDezipped(
    unsigned int, float** in, unsigned int, float** out, unsigned int frames, long& status, long offset) noexcept
{
    float* from[2] = { in[0] + offset, in[1] + offset };
    float* to[2] = { out[0] + offset, out[1] + offset };
    // From the amount the last block ended at to the new one.
    const float dry = m_dry.load(std::memory_order_relaxed);
    mixed(from, to, frames, status, m_dezipDry.load(std::memory_order_relaxed), dry);
    m_dezipDry.store(dry, std::memory_order_relaxed);
    Path next = Path::MixedFx;
    if (dry == 0.0f)
        next = Path::FullFx;
    else if (dry == 1.0f)
        next = Path::NoFx;
    // A newer setMix asked for another transition: it stays.
    Path expected = Path::Dezipped;
    (void)m_path.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
}
