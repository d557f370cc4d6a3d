#include "trackdata/readers/audioformatwriter.h"

ulvoAudioFormatWriter::~ulvoAudioFormatWriter() = default;

int ulvoAudioFormatWriter::writeFrames(const float* const* frames, std::int64_t count)
{
    const int channels = getOption(Channels);
    if (channels <= 0 || count <= 0)
        return 0;
    const std::size_t needed = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels);
    if (m_interleaved.size() < needed)
        m_interleaved.resize(needed);
    for (std::int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            m_interleaved[static_cast<std::size_t>(i * channels + c)] = frames[c][i];
    return writeSamples(m_interleaved.data(), count * channels);
}

void ulvoAudioFormatWriter::setOption(Option option, int value)
{
    if (option >= 0 && option < kOptionCount)
        m_options[option] = value;
}

int ulvoAudioFormatWriter::getOption(Option option) const
{
    return option >= 0 && option < kOptionCount ? m_options[option] : 0;
}

std::vector<int> ulvoAudioFormatWriter::validValuesForOption(Option /*option*/)
{
    return { 0 };
}
