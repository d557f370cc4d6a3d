#include "playback/deck/source/compressedaudiosource.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(lcSource, "ulvo.vantor.engine")
} // namespace

CompressedAudioSource::CompressedAudioSource(
    std::shared_ptr<ulvoAudioFormatReader> reader, std::shared_ptr<ulvoFileFactory> factory)
    : m_factory(std::move(factory))
    , m_reader(std::move(reader))
{
}

CompressedAudioSource::~CompressedAudioSource()
{
    {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        m_readers.clear();
    }
    m_reader.reset();
}

std::int32_t CompressedAudioSource::readFrames(
    std::int32_t start, std::int32_t count, unsigned int channelCount, float** channels)
{
    if (start < 0 || count <= 0)
        return 0;
    const std::shared_ptr<ulvoAudioFormatReader> r = readerForThread();
    if (!r)
        return 0;
    const auto from = static_cast<std::size_t>(start);
    const auto frames = static_cast<std::size_t>(count);
    // A short read leaves the rest as the caller prepared it.
    const std::size_t got = channelCount == 2 ? r->getFramesAsStereo(channels, from, frames)
                                              : r->getFrames(channels, from, frames, channelCount);
    return static_cast<std::int32_t>(std::min(got, frames));
}

std::int64_t CompressedAudioSource::totalFrames()
{
    return m_reader->numFrames();
}

bool CompressedAudioSource::readsChannels(unsigned int channelCount) const
{
    return channelCount != 2 || (m_reader && m_reader->readsAsStereo());
}

void CompressedAudioSource::close()
{
    // A clone being made finishes first; later ones see the source closed.
    const std::unique_lock<std::shared_mutex> cloning(m_cloneMutex);
    const std::lock_guard<std::mutex> lock(m_readersMutex);
    if (m_closed)
        return;
    m_closed = true;
    m_reader->close();
    for (auto& entry : m_readers) {
        if (entry.second)
            entry.second->close();
    }
}

void CompressedAudioSource::prepareThreadReader()
{
    (void)readerForThread();
}

void CompressedAudioSource::releaseThreadReader()
{
    std::shared_ptr<ulvoAudioFormatReader> released;
    {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        const auto found = m_readers.find(QThread::currentThreadId());
        if (found == m_readers.end())
            return;
        released = std::move(found->second);
        m_readers.erase(found);
        if (released && !m_closed)
            released->close();
    }
}

std::uint32_t CompressedAudioSource::fetchSamples(
    float** channels, unsigned int channelCount, std::int32_t start, std::uint32_t count)
{
    if (count > 2147483646u)
        throw std::runtime_error("numberOfSamples too big!");
    return static_cast<std::uint32_t>(readFrames(start, static_cast<std::int32_t>(count), channelCount, channels));
}

std::int32_t CompressedAudioSource::numberOfChannels() const
{
    return m_reader->numChannels() == 8 ? 8 : 2;
}

void CompressedAudioSource::getSampleRate() const
{
    throw std::runtime_error("getSampleRate not implemented in CompressedAudioSource!");
}

void CompressedAudioSource::readInterpolatedSample(double, bool, std::int32_t&, unsigned int, float*)
{
    throw std::runtime_error("readInterpolatedStereoSample not implemented in CompressedAudioSource!");
}

void CompressedAudioSource::prepareToPlay(double)
{
    throw std::runtime_error("prepareToPlay not implemented in CompressedAudioSource!");
}

void CompressedAudioSource::readSample(std::int32_t, bool, std::int32_t&, unsigned int, float*)
{
    throw std::runtime_error("readStereoSample not implemented in CompressedAudioSource!");
}

std::shared_ptr<ulvoAudioFormatReader> CompressedAudioSource::readerForThread()
{
    const Qt::HANDLE id = QThread::currentThreadId();
    {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        if (m_closed)
            return nullptr;
        const auto found = m_readers.find(id);
        if (found != m_readers.end())
            return found->second;
    }
    // Opening a decoder takes milliseconds: other threads keep reading
    // through their own readers meanwhile, and only close() waits for it.
    const std::shared_lock<std::shared_mutex> cloning(m_cloneMutex);
    {
        const std::lock_guard<std::mutex> lock(m_readersMutex);
        if (m_closed)
            return nullptr;
    }
    std::shared_ptr<ulvoAudioFormatReader> clone = cloneModel();
    // Only this thread adds its own entry. A failure is kept as a null entry,
    // so it is logged once per thread.
    const std::lock_guard<std::mutex> lock(m_readersMutex);
    return m_readers[id] = std::move(clone);
}

std::shared_ptr<ulvoAudioFormatReader> CompressedAudioSource::cloneModel() const
{
    try {
        std::shared_ptr<ulvoAudioFormatReader> clone(m_reader->clone());
        if (!clone)
            qCWarning(lcSource).noquote() << "std::shared_ptr<ulvoAudioFormatReader> "
                                             "CompressedAudioSource::readerForThread()"
                                          << "Failed to get a reader from TrackData!";
        return clone;
    } catch (const std::runtime_error& error) {
        qCCritical(lcSource).noquote() << "!! Exception thrown while trying to create reader !! (" << error.what()
                                       << ")";
    } catch (...) {
        qCCritical(lcSource).noquote() << "!! Unknown exception thrown while trying to create reader !!";
    }
    return nullptr;
}
