#include "trackdata/readers/wavaudioformatwriter.h"

#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include <climits>

WavAudioFormatWriter::WavAudioFormatWriter() = default;

WavAudioFormatWriter::~WavAudioFormatWriter()
{
    finish();
}

bool WavAudioFormatWriter::open(const std::string& path)
{
    finish();
    m_failed = true;
    const int bits = getOption(BitsPerSample) == 0 ? 24 : getOption(BitsPerSample);
    const int rate = getOption(SampleRate);
    const int channels = getOption(Channels);
    if ((bits != 24 && bits != 32) || rate <= 0 || channels <= 0)
        return false;
    std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Write);
    if (!file)
        return false;
    auto wav = std::make_unique<WriteWAV>(file.get(), rate, bits, channels);
    if (!wav->isValid() || !wav->startDataSegment())
        return false;
    m_file = std::move(file);
    m_wav = std::move(wav);
    m_channels = channels;
    m_bits = bits;
    m_failed = false;
    return true;
}

int WavAudioFormatWriter::writeSamples(const float* samples, std::int64_t count)
{
    if (m_failed || !m_wav || count < 0 || count > INT_MAX || count % m_channels != 0) {
        m_failed = true;
        return 0;
    }
    if (count == 0)
        return 0;
    // The WAV writer takes the samples channel after channel.
    const std::int64_t frames = count / m_channels;
    m_planar.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < m_channels; ++c)
            m_planar[static_cast<std::size_t>(c * frames + i)] = samples[i * m_channels + c];
    const int n = static_cast<int>(count);
    const bool written = m_bits == 32 ? m_wav->writeInterleavedFloatData(m_planar.data(), n, m_channels)
                                      : m_wav->writeAndConvertToInterleaved24bitData(m_planar.data(), n, m_channels);
    if (!written) {
        m_failed = true;
        return 0;
    }
    return n;
}

void WavAudioFormatWriter::finish()
{
    if (!m_wav)
        return;
    bool ok = m_wav->updateDataSegment();
    ok = m_wav->finish() && ok;
    m_wav.reset();
    ok = m_file->flush() && ok;
    m_file.reset();
    if (!ok)
        m_failed = true;
}
