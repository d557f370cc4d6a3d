#include "engine/deck/source/compressedaudiosource.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <stdexcept>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(lcSource, "ulvo.vantor.engine")
} // namespace

CompressedAudioSource::CompressedAudioSource(std::shared_ptr<ulvoAudioFormatReader> reader)
    : m_reader(std::move(reader))
{
}

CompressedAudioSource::~CompressedAudioSource()
{
    {
        const QMutexLocker lock(&m_readersMutex);
        m_readers.clear();
    }
    m_reader.reset();
}

std::int32_t CompressedAudioSource::readFrames(
    std::int32_t start, std::int32_t count, unsigned int channelCount, float** channels)
{
    const std::shared_ptr<ulvoAudioFormatReader> r = readerForThread();
    if (!r || start < 0 || count <= 0)
        return count;
    const auto from = static_cast<std::size_t>(start);
    const auto frames = static_cast<std::size_t>(count);
    // A short read leaves the rest as the caller prepared it.
    if (channelCount == 2)
        (void)r->getFramesAsStereo(channels, from, frames);
    else
        (void)r->getFrames(channels, from, frames, channelCount);
    return count;
}

std::int64_t CompressedAudioSource::totalFrames()
{
    return m_reader->numFrames();
}

void CompressedAudioSource::close()
{
    m_reader->close();
    const QMutexLocker lock(&m_readersMutex);
    for (auto& entry : m_readers)
        entry.second->close();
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
    const QMutexLocker lock(&m_readersMutex);
    const Qt::HANDLE id = QThread::currentThreadId();
    const auto found = m_readers.find(id);
    if (found != m_readers.end())
        return found->second;
    try {
        std::shared_ptr<ulvoAudioFormatReader> clone(m_reader->clone());
        if (!clone) {
            qCWarning(lcSource).noquote() << "std::shared_ptr<ulvoAudioFormatReader> "
                                             "CompressedAudioSource::readerForThread()"
                                          << "Failed to get a reader from TrackData!";
            return nullptr;
        }
        m_readers[id] = clone;
        return clone;
    } catch (const std::runtime_error& error) {
        qCCritical(lcSource).noquote() << "!! Exception thrown while trying to create reader !! (" << error.what()
                                       << ")";
    } catch (...) {
        qCCritical(lcSource).noquote() << "!! Unknown exception thrown while trying to create reader !!";
    }
    return nullptr;
}
