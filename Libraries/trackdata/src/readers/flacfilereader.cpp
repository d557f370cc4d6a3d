#include "trackdata/readers/flacfilereader.h"

#include "trackdata/readers/flacframes.h"
#include "metadata/picturebounds.h"
#include "readers/oggpacketbound.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

flacFileReader& readerOf(void* client)
{
    return *static_cast<flacFileReader*>(client);
}

// The granule position of the file's last Ogg page, which for FLAC in Ogg
// counts the samples up to its end; 0 when there is none. Reads the last
// 64 KiB and leaves the file's position as it was.
std::uint64_t lastOggGranule(ulvoFile& file)
{
    constexpr std::int64_t kTail = 65536;
    constexpr std::size_t kPageHeader = 27;
    const std::int64_t position = file.position();
    const std::int64_t length = file.length();
    const std::int64_t start = std::max<std::int64_t>(length - kTail, 0);
    std::vector<unsigned char> tail(static_cast<std::size_t>(length - start));
    const std::int64_t got = file.seek(start)
        ? file.read(reinterpret_cast<char*>(tail.data()), static_cast<std::int64_t>(tail.size()))
        : 0;
    file.seek(position);
    if (got < static_cast<std::int64_t>(kPageHeader))
        return 0;
    for (std::size_t at = static_cast<std::size_t>(got) - kPageHeader + 1; at-- > 0;) {
        if (std::memcmp(tail.data() + at, "OggS", 4) != 0 || tail[at + 4] != 0)
            continue;
        std::uint64_t granule = 0;
        for (int b = 7; b >= 0; --b)
            granule = (granule << 8) | tail[at + 6 + static_cast<std::size_t>(b)];
        if (granule != UINT64_MAX)
            return granule;
    }
    return 0;
}

} // namespace

flacFileReader::flacFileReader(ulvo::refptr<ulvoFile> file)
    : m_file(std::move(file))
    , m_decoder(FLAC__stream_decoder_new())
{
    setStreamCount(1);
    setValid(initialize());
}

flacFileReader::~flacFileReader()
{
    m_decoder.reset();
}

bool flacFileReader::open()
{
    return m_file.open();
}

bool flacFileReader::initialize()
{
    if (!m_decoder || !open())
        return false;

    const std::string& name = m_file->fileName();
    const bool ogg = name.size() >= 4 && name.compare(name.size() - 4, 4, ".oga") == 0;
    // FLAC in Ogg is read through a view that leaves out its pictures and
    // ends where a packet runs past what any real one holds: the Ogg layer
    // gathers each packet whole (a picture's before the decoder passes it
    // over).
    m_view = ogg ? trackdata::ogg::packetBoundedView(
                 trackdata::pictures::boundedView(m_file.handle(), trackdata::pictures::Keep::NoPicture))
                 : m_file.handle();
    const auto init = ogg ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
    const FLAC__StreamDecoderInitStatus status = init(m_decoder.get(), &_flacRead, &_flacSeek, &_flacTell, &_flacLength,
        &_flacEof, &_flacOnData, &_flacOnMetaData, &_flacOnError, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(m_decoder.get()) || !m_hasStreamInfo
        || m_streamInfo.channels == 0 || m_streamInfo.sample_rate == 0)
        return false;
    // Muxers that cannot go back leave the length out of the stream
    // information of FLAC in Ogg; the last page still tells it.
    if (ogg && m_streamInfo.total_samples == 0)
        m_streamInfo.total_samples = lastOggGranule(*m_view);
    // A stated length beyond the last frame (a cut-off file, a damaged
    // header) would send seeks and the track's end into audio that is not
    // there: the end of the last frame wins.
    if (!ogg && m_streamInfo.total_samples > 0) {
        const std::uint64_t end = lastFrameEnd();
        if (end < m_streamInfo.total_samples)
            m_streamInfo.total_samples = end;
    }
    return true;
}

std::uint64_t flacFileReader::lastFrameEnd()
{
    FLAC__uint64 audioStart = 0;
    if (!FLAC__stream_decoder_get_decode_position(m_decoder.get(), &audioStart))
        return m_streamInfo.total_samples;
    // The tail read holds at least two frames of the largest size the
    // stream states (or of unpacked samples when it states none).
    constexpr std::uint64_t kMinTail = 16384;
    constexpr std::uint64_t kMaxTail = 64ull << 20;
    const std::uint64_t frameBytes = m_streamInfo.max_framesize > 0 ? m_streamInfo.max_framesize
                                                                    : std::uint64_t { m_streamInfo.max_blocksize }
            * m_streamInfo.channels * ((m_streamInfo.bits_per_sample + 7) / 8);
    const std::uint64_t tail = std::min(kMaxTail, std::max(kMinTail, 2 * frameBytes + 1024));
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(m_view->length(), 0));
    const std::uint64_t from = length > audioStart + tail ? length - tail : audioStart;

    // A whole frame at the end that ends where the stream says it does
    // settles it without decoding; anything else is decoded.
    const std::optional<std::uint64_t> found = lastFrameEndInBytes(from, length);
    if (found && *found == m_streamInfo.total_samples)
        return *found;

    // The decoder finds the next frame from wherever it is put; finding one
    // in the middle of the audio is no error worth telling.
    std::uint64_t end = 0;
    m_scanning = true;
    if (FLAC__stream_decoder_flush(m_decoder.get()) && m_view->seek(static_cast<std::int64_t>(from))) {
        while (decodeNextBlock())
            end = std::max(end, m_blockStart + m_blockFrames);
    }
    m_scanning = false;
    // Back to the first frame; a file that cannot go back keeps its stated length.
    m_blockFrames = 0;
    m_decodePosition = 0;
    if (!FLAC__stream_decoder_flush(m_decoder.get()) || !m_view->seek(static_cast<std::int64_t>(audioStart))) {
        m_decodePosition = kUnknownPosition;
        return m_streamInfo.total_samples;
    }
    // No frame in the tail (a long trailer): nothing better is known.
    return end > 0 ? end : m_streamInfo.total_samples;
}

std::optional<std::uint64_t> flacFileReader::lastFrameEndInBytes(std::uint64_t from, std::uint64_t length)
{
    if (from >= length)
        return std::nullopt;
    // The decoder keeps what it read ahead; the file goes back where it was.
    const std::int64_t position = m_view->position();
    std::vector<unsigned char> tail(static_cast<std::size_t>(length - from));
    const bool read = m_view->seek(static_cast<std::int64_t>(from))
        && m_view->read(reinterpret_cast<char*>(tail.data()), static_cast<std::int64_t>(tail.size()))
            == static_cast<std::int64_t>(tail.size());
    if (!m_view->seek(position) || !read)
        return std::nullopt;
    flacframes::StreamShape shape;
    shape.sampleRate = m_streamInfo.sample_rate;
    shape.channels = m_streamInfo.channels;
    shape.bitsPerSample = m_streamInfo.bits_per_sample;
    shape.minBlockSize = m_streamInfo.min_blocksize;
    shape.maxBlockSize = m_streamInfo.max_blocksize;
    return flacframes::lastFrameEnd(tail.data(), tail.size(), shape);
}

std::unique_ptr<ulvoAudioFormatReader> flacFileReader::clone() const
{
    return cloneReader<flacFileReader>(m_file);
}

void flacFileReader::close()
{
    m_file.close();
}

std::int32_t flacFileReader::blockSizeInSamples() const
{
    return static_cast<std::int32_t>(m_streamInfo.channels * m_streamInfo.min_blocksize);
}

std::int64_t flacFileReader::numFrames() const
{
    return static_cast<std::int64_t>(std::min<FLAC__uint64>(m_streamInfo.total_samples, INT64_MAX));
}

bool flacFileReader::blockHolds(std::uint64_t frame) const
{
    return frame >= m_blockStart && frame - m_blockStart < m_blockFrames;
}

bool flacFileReader::gapHolds(std::uint64_t frame) const
{
    return m_blockFrames > 0 && frame >= m_gapStart && frame < m_blockStart;
}

bool flacFileReader::decodeNextBlock()
{
    m_blockArrived = false;
    while (!m_blockArrived) {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_decoder.get());
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            return false;
        if (state > FLAC__STREAM_DECODER_END_OF_STREAM || !FLAC__stream_decoder_process_single(m_decoder.get())) {
            noteDecoderFailure();
            return false;
        }
    }
    return true;
}

void flacFileReader::noteDecoderFailure()
{
    // The tail is searched from anywhere; what fails there is no read's.
    if (m_scanning)
        return;
    const std::string where = "the FLAC decoder stopped after frame " + std::to_string(m_decodePosition);
    if (m_inputFailure) {
        failRead(m_inputFailure.cause, where + ": " + m_inputFailure.reason);
        return;
    }
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_decoder.get());
    failRead(ReadFailure::Cause::Data, where + " (" + FLAC__StreamDecoderStateString[state] + ")");
}

bool flacFileReader::seekTo(std::uint64_t frame)
{
    // The decoder hands the block holding the target, trimmed to begin
    // exactly at it, to the write callback while it seeks.
    m_blockFrames = 0;
    m_blockArrived = false;
    m_decodePosition = kUnknownPosition;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_decoder.get());
    if (state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_ABORTED)
        FLAC__stream_decoder_flush(m_decoder.get());
    if (FLAC__stream_decoder_seek_absolute(m_decoder.get(), frame))
        return true;
    FLAC__stream_decoder_flush(m_decoder.get());
    m_blockFrames = 0;
    m_decodePosition = kUnknownPosition;
    return false;
}

std::size_t flacFileReader::getSamples(float* out, std::size_t startSample, std::size_t count)
{
    const std::size_t channels = m_streamInfo.channels;
    if (channels == 0 || !m_file.isOpen() || startSample % channels != 0)
        return 0;
    const std::uint64_t wanted = count / channels;
    const std::uint64_t first = startSample / channels;
    // Nothing lies past the end (a seek there would search the whole file).
    if (wanted == 0 || (m_streamInfo.total_samples > 0 && first >= m_streamInfo.total_samples))
        return 0;
    // Reads inside the block held (or the gap before it) copy from it, reads
    // where the decoder stands decode on; any other start seeks.
    if (!blockHolds(first) && !gapHolds(first) && first != m_decodePosition && !seekTo(first)) {
        if (m_inputFailure)
            failRead(m_inputFailure.cause, "the FLAC decoder could not seek: " + m_inputFailure.reason);
        else
            failRead(ReadFailure::Cause::Data, "the FLAC decoder could not seek to frame " + std::to_string(first));
        return 0;
    }

    std::uint64_t done = 0;
    while (done < wanted) {
        const std::uint64_t position = first + done;
        if (blockHolds(position)) {
            const std::uint64_t offset = position - m_blockStart;
            const std::uint64_t n = std::min(m_blockFrames - offset, wanted - done);
            std::memcpy(out + done * channels, m_block.data() + offset * channels, n * channels * sizeof(float));
            done += n;
            continue;
        }
        if (gapHolds(position)) {
            // Frames the decoder passed over (a damaged frame): silence keeps
            // positions true, in this read and in the next.
            const std::uint64_t n = std::min(m_blockStart - position, wanted - done);
            std::fill(out + done * channels, out + (done + n) * channels, 0.0f);
            done += n;
            continue;
        }
        if (!decodeNextBlock())
            break;
    }
    return static_cast<std::size_t>(done * channels);
}

void flacFileReader::onMetaDataReceived(const FLAC__StreamMetadata* metadata)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    m_streamInfo = metadata->data.stream_info;
    m_hasStreamInfo = true;
}

void flacFileReader::onDataReceived(const FLAC__Frame* frame, const FLAC__int32* const buffer[])
{
    const unsigned channels = m_streamInfo.channels;
    const unsigned blockChannels = frame->header.channels;
    if (blockChannels != channels)
        qWarning() << "Broken frame, channels:" << blockChannels << ", but should be:" << channels;
    const unsigned copied = std::min(blockChannels, channels);
    const unsigned frames = frame->header.blocksize;
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : m_streamInfo.bits_per_sample;
    const float scale = bits > 1 ? 1.0f / static_cast<float>((1ull << (bits - 1)) - 1) : 1.0f;

    // One decoding step may deliver two blocks (libFLAC hands a frame it
    // cannot parse on as silence and decodes on): a block that continues
    // the one of this step is kept beside it.
    const std::uint64_t start = frame->header.number.sample_number;
    const bool follows = m_blockArrived && start == m_blockStart + m_blockFrames;
    const std::size_t at = follows ? static_cast<std::size_t>(m_blockFrames) * channels : 0;
    m_block.resize(at + static_cast<std::size_t>(frames) * channels);
    float* target = m_block.data() + at;
    if (channels == 2 && copied == 2) {
        // The common case in a loop of its own, which the compiler can widen.
        const FLAC__int32* left = buffer[0];
        const FLAC__int32* right = buffer[1];
        for (unsigned i = 0; i < frames; ++i) {
            target[2 * i] = static_cast<float>(left[i]) * scale;
            target[2 * i + 1] = static_cast<float>(right[i]) * scale;
        }
    } else {
        for (unsigned i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < copied; ++c)
                *target++ = static_cast<float>(buffer[c][i]) * scale;
            for (unsigned c = copied; c < channels; ++c)
                *target++ = 0.0f;
        }
    }
    if (follows) {
        m_blockFrames += frames;
    } else {
        // Decoding on from the block before, frames missing between the two
        // were passed over; after a seek nothing before the block is known.
        const std::uint64_t before = m_blockArrived ? m_gapStart : m_decodePosition;
        m_gapStart = before != kUnknownPosition && before < start ? before : start;
        m_blockStart = start;
        m_blockFrames = frames;
    }
    m_decodePosition = m_blockStart + m_blockFrames;
    m_blockArrived = true;
}

FLAC__StreamDecoderReadStatus flacFileReader::_flacRead(
    const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    ulvoFile& file = *readerOf(client).m_view;
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (file.eof()) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::int64_t wanted = static_cast<std::int64_t>(*bytes);
    const std::int64_t got = file.read(reinterpret_cast<char*>(buffer), wanted);
    *bytes = got > 0 ? static_cast<size_t>(got) : 0;
    if (got == wanted || (got >= 0 && file.eof()))
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    readerOf(client).noteInputFailure(file);
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

void flacFileReader::noteInputFailure(const ulvoFile& view)
{
    if (m_inputFailure)
        return;
    const std::string refusal = trackdata::ogg::refusalOf(view);
    m_inputFailure.cause = refusal.empty() ? ReadFailure::Cause::Input : ReadFailure::Cause::Data;
    m_inputFailure.reason = refusal.empty() ? "the file could not be read" : refusal;
}

FLAC__StreamDecoderSeekStatus flacFileReader::_flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    if (offset > static_cast<FLAC__uint64>(INT64_MAX))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return readerOf(client).m_view->seek(static_cast<std::int64_t>(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                            : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus flacFileReader::_flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FLAC__uint64>(std::max<std::int64_t>(readerOf(client).m_view->position(), 0));
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacFileReader::_flacLength(
    const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    *length = static_cast<FLAC__uint64>(std::max<std::int64_t>(readerOf(client).m_view->length(), 0));
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacFileReader::_flacEof(const FLAC__StreamDecoder*, void* client)
{
    return readerOf(client).m_view->eof();
}

FLAC__StreamDecoderWriteStatus flacFileReader::_flacOnData(
    const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
{
    readerOf(client).onDataReceived(frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacFileReader::_flacOnMetaData(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    readerOf(client).onMetaDataReceived(metadata);
}

void flacFileReader::_flacOnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    if (readerOf(client).m_scanning)
        return;
    qWarning() << "Error during FLAC decoding:" << static_cast<int>(status);
}
