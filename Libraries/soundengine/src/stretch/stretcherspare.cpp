#include "soundengine/stretch/stretcherspare.h"

#include "soundengine/stretch/elastiqueaudiobuffer.h"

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
    std::unique_ptr<RubberBandEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_engine)
            return nullptr;
        engine = std::move(m_engine);
        if (m_settings == settings) {
            m_taken.fetch_add(1, std::memory_order_relaxed);
            return engine;
        }
    }
    // Built for other settings: no later load would take it either. Freed
    // here, outside the lock.
    return nullptr;
}

void StretcherSpare::dropEngine()
{
    std::unique_ptr<RubberBandEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        engine = std::move(m_engine);
    }
}

double StretcherSpare::heldPitch() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine ? m_settings.initialPitch : 0.0;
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
    std::unique_ptr<Buffers> buffers;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        buffers = std::move(m_buffers);
    }
    if (buffers && sized(*buffers, channels, inputFrames, outputFrames))
        return buffers;
    // Of other sizes: freed here, outside the lock.
    return nullptr;
}

bool StretcherSpare::holdsBuffers(unsigned int channels, unsigned int inputFrames, unsigned int outputFrames) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffers && sized(*m_buffers, channels, inputFrames, outputFrames);
}
