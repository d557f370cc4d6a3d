#include "trackdata/readers/oggfilereader.h"

#include "metadata/picturebounds.h"
#include "readers/oggpacketbound.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace
{

constexpr int kReadBufferBytes = 4096;

oggFileReader& oggReaderOf(void* source)
{
    return *static_cast<oggFileReader*>(source);
}

} // namespace

oggFileReader::oggFileReader(ulvo::refptr<ulvoFile> file)
    : m_file(std::move(file))
{
    setStreamCount(1);
    setValid(initialize());
}

oggFileReader::~oggFileReader()
{
    if (m_opened)
        ov_clear(&m_vorbis);
    m_file.unlock();
}

bool oggFileReader::open()
{
    return m_file.open();
}

bool oggFileReader::initialize()
{
    if (!open())
        return false;
    // Read through a view that leaves out the comment's pictures when they
    // are many (the decoder would hold the whole comment), and that ends
    // where a packet runs past what any real one holds (the Ogg layer
    // gathers each packet whole).
    m_view = trackdata::ogg::packetBoundedView(
        trackdata::pictures::boundedView(m_file.handle(), trackdata::pictures::Keep::NoPicture));
    const ov_callbacks callbacks { &_oggReadFunc, &_oggSeekFunc, nullptr, &_oggTellFunc };
    if (ov_open_callbacks(this, &m_vorbis, nullptr, 0, callbacks) < 0)
        return false;
    m_opened = true;
    return ov_seekable(&m_vorbis) && ov_streams(&m_vorbis) < 2 && info() && info()->channels > 0;
}

std::unique_ptr<ulvoAudioFormatReader> oggFileReader::clone() const
{
    return cloneReader<oggFileReader>(m_file);
}

void oggFileReader::close()
{
    m_file.unlock();
    m_file.close();
}

const vorbis_info* oggFileReader::info() const
{
    return m_opened ? ov_info(&m_vorbis, 0) : nullptr;
}

std::uint32_t oggFileReader::numChannels() const
{
    const vorbis_info* header = info();
    return header && header->channels > 0 ? static_cast<std::uint32_t>(header->channels) : 0;
}

std::uint32_t oggFileReader::sampleRate() const
{
    const vorbis_info* header = info();
    return header && header->rate > 0 ? static_cast<std::uint32_t>(header->rate) : 0;
}

std::int32_t oggFileReader::averageBytesPerSecond() const
{
    const vorbis_info* header = info();
    return header ? static_cast<std::int32_t>(header->bitrate_nominal) : 0;
}

std::int64_t oggFileReader::numFrames() const
{
    if (!m_opened)
        return 0;
    const ogg_int64_t total = ov_pcm_total(&m_vorbis, 0);
    return total > 0 ? total : 0;
}

std::size_t oggFileReader::getSamples(float* out, std::size_t startSample, std::size_t count)
{
    const std::size_t channels = numChannels();
    if (channels == 0 || !m_file.isOpen() || startSample % channels != 0)
        return 0;
    const ogg_int64_t frame = static_cast<ogg_int64_t>(startSample / channels);
    if (frame != ov_pcm_tell(&m_vorbis)) {
        const int result = ov_pcm_seek(&m_vorbis, frame);
        if (result != 0) {
            // Reading on from wherever the decoder stands would hand out
            // other frames than the ones asked for.
            qWarning() << "Ogg seek failed ( requested:" << frame << ", result:" << result << ")";
            // Past the end there is nothing to seek to; inside, the data failed.
            if (frame < numFrames())
                noteFailure(result, "the Vorbis decoder could not seek to frame " + std::to_string(frame));
            return 0;
        }
    }
    if (count == 0)
        return 0;

    char buffer[kReadBufferBytes];
    std::size_t done = 0;
    while (done < count) {
        const std::size_t wantedBytes = std::min<std::size_t>(2 * (count - done), kReadBufferBytes);
        long got = 0;
        int stream = 0;
        m_inputFailed = false;
        do {
            got = ov_read(&m_vorbis, buffer, static_cast<int>(wantedBytes), 0, 2, 1, &stream);
        } while (got == OV_HOLE || (got > 0 && stream != 0));
        // vorbisfile ends a stream whose read failed as at its end: the
        // reads of this call tell.
        if (got < 0 || (got == 0 && m_inputFailed))
            noteFailure(got, "the Vorbis decoder stopped at frame " + std::to_string(frame + done / channels));
        if (got <= 0)
            return done;
        const std::size_t samples = static_cast<std::size_t>(got) / 2;
        const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer);
        for (std::size_t i = 0; i < samples; ++i)
            out[done + i] = static_cast<float>(pcm[i]) / 32767.0f;
        done += samples;
    }
    return count;
}

void oggFileReader::noteFailure(long code, const std::string& where)
{
    const std::string refusal = m_view ? trackdata::ogg::refusalOf(*m_view) : std::string();
    if (!refusal.empty())
        failRead(ReadFailure::Cause::Data, where + ": " + refusal);
    else if (code == OV_EREAD || m_inputFailed)
        failRead(ReadFailure::Cause::Input, where + ": the file could not be read");
    else
        failRead(ReadFailure::Cause::Data, where + ": the stream is damaged (" + std::to_string(code) + ")");
}

size_t oggFileReader::_oggReadFunc(void* buffer, size_t size, size_t count, void* source)
{
    oggFileReader& reader = oggReaderOf(source);
    const std::int64_t got = reader.m_view->read(static_cast<char*>(buffer), static_cast<std::int64_t>(size * count));
    if (got >= 0)
        return static_cast<size_t>(got);
    // Where vorbisfile tells a failed read from the end of the file, it does
    // so by errno; where it does not, the reader does.
    reader.m_inputFailed = true;
    errno = EIO;
    return 0;
}

int oggFileReader::_oggSeekFunc(void* source, ogg_int64_t offset, int whence)
{
    return seekFrom(*oggReaderOf(source).m_view, offset, whence) ? 0 : -1;
}

long oggFileReader::_oggTellFunc(void* source)
{
    return static_cast<long>(oggReaderOf(source).m_view->position());
}
