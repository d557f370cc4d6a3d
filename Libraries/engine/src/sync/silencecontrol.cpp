#include "engine/sync/silencecontrol.h"

#include "engine/dsp/dsp.h"

SilenceControl::SilenceControl(StateMap*) { }

SilenceControl::~SilenceControl() = default;

void SilenceControl::audio(float** mainOut, int frames) noexcept
{
    if (frames <= 0)
        return;
    const bool silent = !mainOut || !mainOut[0] || !mainOut[1]
        || ulvo::Dsp::outputIsSilent(mainOut, frames, 0, mainOut[0] == mainOut[1] ? 1 : 2);
    if (silent)
        m_silentFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    else
        m_silentFrames.store(0, std::memory_order_relaxed);
}

void SilenceControl::silentBlock(int frames) noexcept
{
    if (frames > 0)
        m_silentFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

void SilenceControl::idle() { }
