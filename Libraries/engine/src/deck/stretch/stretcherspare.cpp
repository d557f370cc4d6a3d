#include "engine/deck/stretch/stretcherspare.h"

#include "engine/deck/stretch/elastiqueaudiobuffer.h"

#include "rubberbandengine.h"

#include <utility>

StretcherSpare::StretcherSpare() = default;

StretcherSpare::~StretcherSpare() = default;

void StretcherSpare::give(const Settings& settings, std::unique_ptr<RubberBandEngine> engine)
{
    if (engine)
        engine->logger->setTarget(nullptr);
    std::unique_ptr<RubberBandEngine> older;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        older = std::exchange(m_engine, std::move(engine));
        m_settings = settings;
    }
    // The older engine is freed outside the lock.
}

std::unique_ptr<RubberBandEngine> StretcherSpare::take(const Settings& settings)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_engine || !(m_settings == settings))
        return nullptr;
    m_taken.fetch_add(1, std::memory_order_relaxed);
    return std::move(m_engine);
}

bool StretcherSpare::holdsEngine() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine != nullptr;
}

bool StretcherSpare::holds(const Settings& settings) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine && m_settings == settings;
}

namespace
{
bool sized(const StretcherSpare::Buffers& b, unsigned int channels, unsigned int inputFrames, unsigned int outputFrames)
{
    return b.channels == channels && b.inputFrames == inputFrames && b.outputFrames == outputFrames;
}
} // namespace

void StretcherSpare::giveBuffers(std::unique_ptr<Buffers> buffers)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_buffers, buffers);
}

std::unique_ptr<StretcherSpare::Buffers> StretcherSpare::takeBuffers(
    unsigned int channels, unsigned int inputFrames, unsigned int outputFrames)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_buffers || !sized(*m_buffers, channels, inputFrames, outputFrames))
        return nullptr;
    return std::move(m_buffers);
}

bool StretcherSpare::holdsBuffers(unsigned int channels, unsigned int inputFrames, unsigned int outputFrames) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffers && sized(*m_buffers, channels, inputFrames, outputFrames);
}
