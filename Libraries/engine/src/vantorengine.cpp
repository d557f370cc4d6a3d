#include "engine/vantorengine.h"

VantorEngine::VantorEngine(StateMap*, VantorTimer*, ulvoDeviceManager*, LocationControl*) { }

VantorEngine::~VantorEngine() = default;

void VantorEngine::initEngine(
    IProgressInterface*, ITrackDataFactory*, LibrarianController*, ulvoNetworkExchange::AbstractNetwork*)
{
    m_initialised.store(true, std::memory_order_release);
}

void VantorEngine::audio(float**, float**, float**, float**, float**, float**, float**, int frames) noexcept
{
    if (!isInitialised() || isExitPrepared() || frames <= 0)
        return;
    m_renderedBlocks.fetch_add(1, std::memory_order_relaxed);
    m_renderedFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

void VantorEngine::prepareExit()
{
    m_exitPrepared.store(true, std::memory_order_release);
}
