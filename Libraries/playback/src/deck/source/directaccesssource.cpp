#include "playback/deck/source/directaccesssource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

// Track lengths beyond a 32-bit frame index are cut to it.
std::int32_t frameCount(const ulvoAudioFormatReader& reader)
{
    const std::int64_t n = std::max<std::int64_t>(reader.numFrames(), 0);
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max() - 1));
}

std::int32_t truncated(double p) noexcept
{
    if (!(p > -2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    if (p >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(p);
}

} // namespace

DirectAccessSource::DirectAccessSource(std::shared_ptr<ulvoAudioFormatReader> reader, bool,
    std::shared_ptr<ulvoFileFactory> factory, std::unique_ptr<LoaderThreads> loaders)
    : m_reader(std::move(reader))
{
    if (!m_reader)
        return;
    m_sampleRate = static_cast<double>(m_reader->sampleRate());
    m_totalLength = frameCount(*m_reader);
    m_source = ulvo::refptr<CompressedAudioSource>(new CompressedAudioSource(m_reader, std::move(factory)));
    if (m_reader->numChannels() == 8)
        m_multichannel = std::make_unique<AudioStreamingBuffer<8>>(m_source, m_totalLength, std::move(loaders));
    else
        m_stereo = std::make_unique<AudioStreamingBuffer<2>>(m_source, m_totalLength, std::move(loaders));
}

DirectAccessSource::~DirectAccessSource()
{
    // The buffers stop their loaders before the source and reader go.
    m_multichannel.reset();
    m_stereo.reset();
    m_source = nullptr;
    m_reader.reset();
}

void DirectAccessSource::readSamples(
    float** channels, std::uint32_t channelCount, std::int32_t start, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t position = static_cast<std::int64_t>(start) + i;
        readFrame(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(position, -1, std::numeric_limits<std::int32_t>::max())),
            channelCount, m_scratchFrame.data());
        for (std::uint32_t c = 0; c < channelCount && c < m_scratchFrame.size(); ++c)
            channels[c][i] = m_scratchFrame[c];
    }
}

void DirectAccessSource::readFrame(std::int32_t position, unsigned int channelCount, float* frame)
{
    const std::int32_t p = truncated(filePosition(position));
    if (m_stereo)
        (void)m_stereo->readFrame(p, m_reverse, frame);
    else if (m_multichannel)
        (void)m_multichannel->readFrame(p, m_reverse, frame);
    else
        std::fill(frame, frame + channelCount, 0.0f);
}

void DirectAccessSource::readInterpolatedFrame(double position, unsigned int channelCount, float* frame)
{
    if (m_stereo)
        m_stereo->readAtPosition(filePosition(position), m_reverse, frame);
    else if (m_multichannel)
        m_multichannel->readAtPosition(filePosition(position), m_reverse, frame);
    else
        std::fill(frame, frame + channelCount, 0.0f);
}

void DirectAccessSource::readInterpolatedStereo(const double* positions, unsigned int count, float* left, float* right)
{
    if (!m_stereo) {
        ElastiqueSampleProvider::readInterpolatedStereo(positions, count, left, right);
        return;
    }
    if (directionTranslator()->isIdentity()) {
        m_stereo->readInterpolatedStereo(positions, count, m_reverse, left, right);
        return;
    }
    // The file positions in pieces that fit on the stack.
    constexpr unsigned int kPiece = 64;
    double file[kPiece];
    for (unsigned int done = 0; done < count; done += kPiece) {
        const unsigned int n = std::min(kPiece, count - done);
        for (unsigned int k = 0; k < n; ++k)
            file[k] = filePosition(positions[done + k]);
        m_stereo->readInterpolatedStereo(file, n, m_reverse, left + done, right + done);
    }
}

void DirectAccessSource::requestPosition(double position)
{
    if (m_stereo)
        m_stereo->requestPosition(truncated(filePosition(position)));
    else if (m_multichannel)
        m_multichannel->requestPosition(truncated(filePosition(position)));
}

unsigned int DirectAccessSource::numberOfChannels()
{
    return m_source ? static_cast<unsigned>(m_source->numberOfChannels()) : 0u;
}

unsigned int DirectAccessSource::numChannels() const
{
    return m_source ? static_cast<unsigned>(m_source->numberOfChannels()) : 0u;
}

void DirectAccessSource::setDirection(ulvoDj::PlayDirection direction, double trackPosition)
{
    directionTranslator()->setDirection(direction, trackPosition);
    m_reverse = direction == ulvoDj::PlayDirection::Backward;
}

void DirectAccessSource::createSpecialBufferAt(int samplePos, int purpose)
{
    if (m_stereo)
        m_stereo->setMarker(purpose, samplePos);
    else if (m_multichannel)
        m_multichannel->setMarker(purpose, samplePos);
}

bool DirectAccessSource::isMarkerReadyAndRequestIfNeeded(int samplePos, int purpose)
{
    if (m_stereo)
        return m_stereo->isMarkerReady(samplePos, purpose);
    if (m_multichannel)
        return m_multichannel->isMarkerReady(samplePos, purpose);
    return false;
}

bool DirectAccessSource::isPositionStreamed(int samplePos)
{
    if (m_stereo)
        return m_stereo->isPositionStreamed(samplePos);
    if (m_multichannel)
        return m_multichannel->isPositionStreamed(samplePos);
    return false;
}

void DirectAccessSource::readOneSample(double const& samplePos, unsigned int channels, float* frame)
{
    readInterpolatedFrame(samplePos, channels, frame);
}
