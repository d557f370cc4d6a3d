#include "library/track/itrackdata.h"

#include "trackdata/readers/fileformats.h"

#include <stdexcept>
#include <utility>

ITrackData::ITrackData(const QString& path, std::shared_ptr<ulvoFileFormats> fileFormats, QObject* parent)
    : QObject(parent)
    , m_filePath(path)
    , m_fileFormats(std::move(fileFormats))
{
}

ITrackData::~ITrackData() = default;

std::shared_ptr<ulvoAudioFormatReader> ITrackData::audioFormatReader() const
{
    if (!m_fileFormats)
        return nullptr;
    const std::lock_guard<std::mutex> guard(m_readerMutex);
    if (!m_reader)
        m_reader = m_fileFormats->createAudioReaderFor(m_filePath);
    return m_reader;
}

std::shared_ptr<ulvoAudioFormatReader> ITrackData::newReader(bool allowCreation) const
{
    if (!allowCreation) {
        const std::lock_guard<std::mutex> guard(m_readerMutex);
        if (!m_reader)
            throw std::runtime_error("Reader creation not allowed here.");
    }
    const std::shared_ptr<ulvoAudioFormatReader> reader = audioFormatReader();
    if (!reader)
        return nullptr;
    return reader->clone();
}

double ITrackData::sampleRate() const
{
    const std::shared_ptr<ulvoAudioFormatReader> reader = audioFormatReader();
    return reader ? static_cast<double>(reader->sampleRate()) : kDefaultSampleRate;
}

std::uint64_t ITrackData::lengthInSamples() const
{
    const std::shared_ptr<ulvoAudioFormatReader> reader = audioFormatReader();
    return reader && reader->numFrames() > 0 ? static_cast<std::uint64_t>(reader->numFrames()) : 0;
}

void ITrackData::renderIntoReservedFile(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end)
{
    render(std::move(reader), start, end);
}

int ITrackData::getKeyInfo(int& mode)
{
    mode = 0;
    return 0;
}
