#include "trackdata/readers/ffmpegfilereader.h"

#include "metadata/picturebounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

// FFmpeg's own buffer size: smaller ones cost a read per packet of PCM.
constexpr int kIoBufferSize = 32768;
// Packets examined for the first decoded frame when a stream opens.
constexpr int kMeasurePackets = 99;
// A first time stamp beyond this many time-base units is refused.
constexpr std::int64_t kMaxFirstTimestamp = 16777215;
// Packets in a row that give no usable frame before a read gives up.
constexpr int kMaxFruitlessPackets = 4096;
// Positions beyond this many frames (some thousand years) are not taken
// from time stamps or requests, so no arithmetic on them can overflow.
constexpr std::int64_t kMaxPosition = std::int64_t(1) << 48;
// The largest single allocation FFmpeg may make for a file.
constexpr std::size_t kMaxAllocation = 256u << 20;
// Only the demuxers of the registered extensions.
constexpr const char* kFormatWhitelist = "mp3,mov,aac,aiff,wav";

void discardLog(void*, int, const char*, va_list) { }

// Demuxers never open other files or URLs named inside a file.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void ffmpegGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_flags(AV_LOG_PRINT_LEVEL);
        av_log_set_callback(&discardLog);
        av_max_alloc(kMaxAllocation);
    });
}

AVChannelLayout defaultLayout(int channels)
{
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, channels);
    return layout;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

struct ffmpegFileReader::Ffmpeg {
    ~Ffmpeg()
    {
        freeConverters();
        freeCodec();
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    void freeCodec() { avcodec_free_context(&codec); }
    void freeConverters()
    {
        swr_free(&interleaved);
        swr_free(&stereo);
    }

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* interleaved = nullptr;
    SwrContext* stereo = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool packetHeld = false;
};

ffmpegFileReader::ffmpegFileReader(ulvo::refptr<ulvoFile> file, std::int64_t length, int streamIndex)
    : m_file(std::move(file))
    , m_length(length)
    , m_lengthGiven(length != 0)
    , m_streamIndex(streamIndex)
{
    ffmpegGlobalInit();
    const bool valid = initialize();
    setValid(valid);
    if (!valid)
        cleanup();
}

ffmpegFileReader::~ffmpegFileReader()
{
    cleanup();
}

bool ffmpegFileReader::initialize()
{
    if (endsWith(m_file->fileName(), ".wma"))
        return false;
    return open();
}

std::unique_ptr<ulvoAudioFormatReader> ffmpegFileReader::clone() const
{
    return cloneReader<ffmpegFileReader>(m_file);
}

void ffmpegFileReader::close()
{
    m_file.close();
}

bool ffmpegFileReader::open()
{
    if (!m_file.open())
        return false;
    m_view = trackdata::pictures::boundedView(m_file.handle(), trackdata::pictures::Keep::NoPicture);
    setStreamCount(0);
    m_ffmpeg = std::make_unique<Ffmpeg>();
    Ffmpeg& ff = *m_ffmpeg;
    if (!ff.packet || !ff.frame)
        return false;
    ff.format = avformat_alloc_context();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!ff.format || !buffer) {
        av_free(buffer);
        return false;
    }
    ff.io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &_ffmpegRead, nullptr, &_ffmpegSeek);
    if (!ff.io) {
        av_free(buffer);
        return false;
    }
    ff.format->pb = ff.io;
    ff.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    ff.format->io_open = &refuseNestedOpen;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    const int opened = avformat_open_input(&ff.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(ff.format, nullptr) < 0)
        return false;
    return chooseStream();
}

bool ffmpegFileReader::chooseStream()
{
    AVFormatContext* format = m_ffmpeg->format;
    const int wanted = m_streamIndex;
    std::uint32_t others = 0;
    bool opened = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        opened = openStream(i);
        if (opened && (wanted < 0 || static_cast<int>(i) == wanted)) {
            setStreamCount(others);
            return true;
        }
        ++others;
        setStreamCount(others);
    }
    return wanted >= 0 && opened;
}

void ffmpegFileReader::setStreamIndex(unsigned n)
{
    if (!m_ffmpeg || !m_ffmpeg->format)
        return;
    AVFormatContext* format = m_ffmpeg->format;
    unsigned audio = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (audio++ == n) {
            // A stream that does not open leaves the one read so far.
            const int previous = m_streamIndex;
            if (!openStream(i) && previous >= 0)
                openStream(static_cast<unsigned>(previous));
            return;
        }
    }
}

bool ffmpegFileReader::openStream(unsigned index)
{
    freeStream();
    freeResampleContext();
    Ffmpeg& ff = *m_ffmpeg;
    if (index >= ff.format->nb_streams)
        return false;
    ff.stream = ff.format->streams[index];
    m_streamIndex = static_cast<int>(index);
    for (unsigned i = 0; i < ff.format->nb_streams; ++i)
        ff.format->streams[i]->discard = i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    // A stream chosen after reading starts measuring from the beginning.
    if (m_demuxerUsed) {
        const std::int64_t start = ff.stream->start_time != AV_NOPTS_VALUE ? ff.stream->start_time : 0;
        avformat_seek_file(ff.format, m_streamIndex, INT64_MIN, start, start, 0);
    }
    m_demuxerUsed = true;
    m_inputFailed = false;
    clearReadFailure();

    if (!createCodecContext()) {
        freeStream();
        return false;
    }
    m_position = -1;
    if (createResampleContext() && measureStreamOffset()) {
        if (!m_lengthGiven)
            computeLength();
        return true;
    }
    freeStream();
    freeResampleContext();
    return false;
}

bool ffmpegFileReader::createCodecContext()
{
    Ffmpeg& ff = *m_ffmpeg;
    const AVCodec* decoder = avcodec_find_decoder(ff.stream->codecpar->codec_id);
    if (!decoder)
        return false;
    ff.codec = avcodec_alloc_context3(decoder);
    if (!ff.codec || avcodec_parameters_to_context(ff.codec, ff.stream->codecpar) < 0)
        return false;
    ff.codec->pkt_timebase = ff.stream->time_base;
    if (decoder->priv_class)
        av_opt_set(ff.codec->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(ff.codec, decoder, nullptr) != 0)
        return false;

    const int channels = ff.codec->ch_layout.nb_channels;
    if (channels != 1 && channels != 2)
        return false;
    m_channels = channels;
    m_bytesPerSample = av_get_bytes_per_sample(ff.codec->sample_fmt);
    if (m_bytesPerSample <= 0 || ff.codec->sample_rate <= 0)
        return false;
    m_planar = av_sample_fmt_is_planar(ff.codec->sample_fmt) != 0;
    return true;
}

bool ffmpegFileReader::createResampleContext()
{
    Ffmpeg& ff = *m_ffmpeg;
    const AVChannelLayout layout = defaultLayout(m_channels);
    const AVChannelLayout stereo = defaultLayout(2);
    const int rate = ff.codec->sample_rate;
    auto configure = [&](SwrContext*& swr, const AVChannelLayout& outLayout, AVSampleFormat outFormat) {
        swr = swr_alloc();
        return swr && av_opt_set_chlayout(swr, "in_chlayout", &layout, 0) >= 0
            && av_opt_set_chlayout(swr, "out_chlayout", &outLayout, 0) >= 0
            && av_opt_set_int(swr, "in_sample_rate", rate, 0) >= 0
            && av_opt_set_int(swr, "out_sample_rate", rate, 0) >= 0
            && av_opt_set_sample_fmt(swr, "in_sample_fmt", ff.codec->sample_fmt, 0) >= 0
            && av_opt_set_sample_fmt(swr, "out_sample_fmt", outFormat, 0) >= 0 && swr_init(swr) >= 0;
    };
    return configure(ff.interleaved, layout, AV_SAMPLE_FMT_FLT) && configure(ff.stereo, stereo, AV_SAMPLE_FMT_FLTP);
}

bool ffmpegFileReader::measureStreamOffset()
{
    Ffmpeg& ff = *m_ffmpeg;
    m_firstPacketSeen = false;
    m_firstPacketTimestamp = 0;
    m_firstPacketSkip = 0;
    m_startSkip = 0;
    m_nextPositionKnown = false;
    if (decodeNextFrame(kMeasurePackets) != Decoded::Frame)
        return false;
    const std::int64_t timestamp = ff.frame->pts != AV_NOPTS_VALUE ? ff.frame->pts : ff.frame->pkt_dts;
    if (timestamp == AV_NOPTS_VALUE || timestamp > kMaxFirstTimestamp || timestamp < -kMaxFirstTimestamp)
        return false;
    m_streamOffset = m_pendingPosition;
    // The measured frame is the first one delivered.
    m_position = 0;
    return true;
}

void ffmpegFileReader::computeLength()
{
    Ffmpeg& ff = *m_ffmpeg;
    std::int64_t frames = 0;
    if (ff.stream->duration != AV_NOPTS_VALUE && ff.stream->duration > 0)
        frames = timeBaseToFrameNumber(ff.stream->duration);
    else if (ff.format->duration != AV_NOPTS_VALUE && ff.format->duration > 0)
        frames = av_rescale_q(ff.format->duration, AV_TIME_BASE_Q, AVRational { 1, ff.codec->sample_rate });
    // The duration counts the samples marked for skipping, which are never delivered.
    m_length = std::clamp<std::int64_t>(frames - m_startSkip, 0, kMaxPosition);
}

void ffmpegFileReader::freeStream()
{
    m_pending = false;
    m_draining = false;
    m_nextPositionKnown = false;
    m_channels = 0;
    m_position = -1;
    if (!m_lengthGiven)
        m_length = 0;
    if (!m_ffmpeg)
        return;
    m_ffmpeg->freeCodec();
    m_ffmpeg->stream = nullptr;
    if (m_ffmpeg->packetHeld) {
        av_packet_unref(m_ffmpeg->packet);
        m_ffmpeg->packetHeld = false;
    }
}

void ffmpegFileReader::freeResampleContext()
{
    if (m_ffmpeg)
        m_ffmpeg->freeConverters();
}

void ffmpegFileReader::cleanup()
{
    freeStream();
    m_ffmpeg.reset();
}

std::uint32_t ffmpegFileReader::numChannels() const
{
    return m_ffmpeg && m_ffmpeg->codec ? static_cast<std::uint32_t>(m_channels) : 0;
}

std::uint32_t ffmpegFileReader::sampleRate() const
{
    return m_ffmpeg && m_ffmpeg->codec ? static_cast<std::uint32_t>(m_ffmpeg->codec->sample_rate) : 0;
}

std::int64_t ffmpegFileReader::numFrames() const
{
    return std::max<std::int64_t>(m_length - m_streamOffset, 0);
}

std::int32_t ffmpegFileReader::getSampleOffsetToSerato() const
{
    if (!m_ffmpeg || !m_ffmpeg->codec)
        return 0;
    switch (m_ffmpeg->codec->codec_id) {
    case AV_CODEC_ID_MP3:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(-2 * m_startSkip));
    case AV_CODEC_ID_AAC:
        return m_streamOffset == 0 ? 2112 : 0;
    default:
        return 0;
    }
}

std::int32_t ffmpegFileReader::getSampleOffsetToTraktor() const
{
    return getSampleOffsetToSerato();
}

std::int32_t ffmpegFileReader::getSampleOffsetToRekordbox() const
{
    if (!m_ffmpeg || !m_ffmpeg->codec)
        return 0;
    switch (m_ffmpeg->codec->codec_id) {
    case AV_CODEC_ID_MP3: {
        const bool skips = m_startSkip > 0;
        switch (m_ffmpeg->codec->sample_rate) {
        case 8000:
            return skips ? -15 : -1;
        case 16000:
        case 22050:
            return skips ? -1695 : -169;
        default:
            return skips ? -2292 : -229;
        }
    }
    case AV_CODEC_ID_AAC:
        return static_cast<std::int32_t>(-m_streamOffset);
    default:
        return 0;
    }
}

std::int64_t ffmpegFileReader::timeBaseToFrameNumber(std::int64_t timestamp) const
{
    return av_rescale_q(timestamp, m_ffmpeg->stream->time_base, AVRational { 1, m_ffmpeg->codec->sample_rate });
}

std::int64_t ffmpegFileReader::frameNumberToTimeBase(std::int64_t frame) const
{
    return av_rescale_q(frame, AVRational { 1, m_ffmpeg->codec->sample_rate }, m_ffmpeg->stream->time_base);
}

ffmpegFileReader::Decoded ffmpegFileReader::decodeNextFrame(int packets)
{
    Ffmpeg& ff = *m_ffmpeg;
    m_pending = false;
    int fruitless = 0;
    bool sendRefused = false;
    for (;;) {
        const int received = avcodec_receive_frame(ff.codec, ff.frame);
        if (received == 0) {
            const AVFrame& frame = *ff.frame;
            const std::int64_t timestamp = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.pkt_dts;
            const std::int64_t stamped = timestamp != AV_NOPTS_VALUE ? timeBaseToFrameNumber(timestamp) : kMaxPosition;
            const bool hasPosition = std::abs(stamped) < kMaxPosition;
            const bool fits = frame.nb_samples > 0 && frame.format == ff.codec->sample_fmt
                && frame.ch_layout.nb_channels == m_channels && (hasPosition || m_nextPositionKnown);
            if (fits) {
                m_pendingPosition = hasPosition ? stamped - m_startSkip : m_nextPosition;
                m_pendingUsed = 0;
                m_nextPosition = m_pendingPosition + frame.nb_samples;
                m_nextPositionKnown = true;
                m_pending = true;
                return Decoded::Frame;
            }
            // A frame of another shape than the stream's counts as undecodable.
            av_frame_unref(ff.frame);
            if (++fruitless > kMaxFruitlessPackets)
                return gaveUp();
            continue;
        }
        if (received == AVERROR_EOF || m_draining)
            return Decoded::End;

        if (!ff.packetHeld) {
            if (packets == 0)
                return Decoded::End;
            if (++fruitless > kMaxFruitlessPackets)
                return gaveUp();
            if (packets > 0)
                --packets;
            if (const int read = av_read_frame(ff.format, ff.packet); read < 0) {
                // The end of the data, or what the container's reader met
                // (a damaged or cut-off container ends as a file cut there).
                if (m_inputFailed)
                    failRead(ReadFailure::Cause::Input,
                        "the file could not be read after frame " + std::to_string(m_nextPosition));
                else if (read == AVERROR(ENOMEM))
                    failRead(ReadFailure::Cause::Data,
                        "a packet after frame " + std::to_string(m_nextPosition) + " is past the memory bound");
                m_draining = true;
                avcodec_send_packet(ff.codec, nullptr);
                continue;
            }
            if (ff.packet->stream_index != m_streamIndex) {
                av_packet_unref(ff.packet);
                continue;
            }
            ff.packetHeld = true;
            if (!m_firstPacketSeen) {
                // Samples to skip that reach past the stream's time zero;
                // a negative first time stamp already accounts for the rest.
                m_firstPacketSeen = true;
                m_firstPacketTimestamp = ff.packet->pts != AV_NOPTS_VALUE ? ff.packet->pts : ff.packet->dts;
                std::size_t size = 0;
                const std::uint8_t* skip = av_packet_get_side_data(ff.packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                m_firstPacketSkip = skip && size >= 4 ? static_cast<std::int64_t>(AV_RL32(skip)) : 0;
                const std::int64_t first
                    = m_firstPacketTimestamp != AV_NOPTS_VALUE ? timeBaseToFrameNumber(m_firstPacketTimestamp) : 0;
                m_startSkip = std::clamp<std::int64_t>(
                    m_firstPacketSkip + std::min<std::int64_t>(first, 0), 0, kMaxFirstTimestamp);
            }
        }
        const int sent = avcodec_send_packet(ff.codec, ff.packet);
        if (sent == AVERROR(EAGAIN) && !sendRefused) {
            // The decoder wants its output taken first; the packet waits.
            sendRefused = true;
            continue;
        }
        sendRefused = false;
        av_packet_unref(ff.packet);
        ff.packetHeld = false;
    }
}

ffmpegFileReader::Decoded ffmpegFileReader::gaveUp()
{
    failRead(ReadFailure::Cause::Data,
        "the decoder gave up after frame " + std::to_string(m_nextPosition) + ": "
            + std::to_string(kMaxFruitlessPackets) + " packets in a row gave no audio");
    return Decoded::End;
}

bool ffmpegFileReader::resetDecoder(bool fresh)
{
    Ffmpeg& ff = *m_ffmpeg;
    if (fresh) {
        // Flushing keeps some decoder state (the AAC window shape), so the
        // first frames decode as they did when the stream opened only from a
        // new decoder.
        const int channels = m_channels;
        const AVSampleFormat format = ff.codec->sample_fmt;
        const int rate = ff.codec->sample_rate;
        ff.freeCodec();
        // The converters were made for the stream as it opened: a decoder of
        // another shape (the container told the stream's parameters anew)
        // would hand them other data than they take.
        if (!createCodecContext() || m_channels != channels || ff.codec->sample_fmt != format
            || ff.codec->sample_rate != rate) {
            failRead(ReadFailure::Cause::Data, "the stream's decoder changed its channels or sample format");
            freeStream();
            return false;
        }
    } else {
        avcodec_flush_buffers(ff.codec);
    }
    if (ff.packetHeld) {
        av_packet_unref(ff.packet);
        ff.packetHeld = false;
    }
    m_pending = false;
    m_draining = false;
    m_nextPositionKnown = false;
    return true;
}

bool ffmpegFileReader::seek(std::int64_t frame)
{
    if (frame == m_position)
        return true;
    Ffmpeg& ff = *m_ffmpeg;
    if (!ff.codec)
        return false;
    const std::int64_t wanted = frame + m_streamOffset;
    // Start a few codec frames early so the decoder has settled at the
    // target; start earlier still when the container lands past it.
    std::int64_t backoff = 3 * std::max(ff.codec->frame_size, 1152);
    for (int attempt = 0; attempt < 4; ++attempt, backoff *= 4) {
        const std::int64_t target = wanted - backoff;
        const bool fromStart = target <= m_streamOffset || attempt == 3;
        const std::int64_t timestamp = fromStart ? m_firstPacketTimestamp : frameNumberToTimeBase(target + m_startSkip);
        m_position = -1;
        if (avformat_seek_file(ff.format, m_streamIndex, INT64_MIN, timestamp, timestamp, 0) < 0) {
            if (fromStart)
                return false;
            continue;
        }
        if (!resetDecoder(fromStart))
            return false;
        if (decodeNextFrame() != Decoded::Frame) {
            if (!fromStart)
                continue;
            m_position = frame; // past the end: reads deliver nothing
            return true;
        }
        if (m_pendingPosition > wanted && !fromStart)
            continue;
        while (m_nextPosition <= wanted) {
            if (decodeNextFrame() != Decoded::Frame)
                break;
        }
        m_position = frame;
        return true;
    }
    return false;
}

std::size_t ffmpegFileReader::getSamples(float* out, std::size_t startSample, std::size_t count)
{
    if (m_channels == 0 || !m_file.isOpen() || startSample % static_cast<std::size_t>(m_channels) != 0)
        return 0;
    const std::size_t frames = count / static_cast<std::size_t>(m_channels);
    const std::size_t start = startSample / static_cast<std::size_t>(m_channels);
    if (frames == 0 || start >= static_cast<std::size_t>(kMaxPosition) || !seek(static_cast<std::int64_t>(start)))
        return 0;
    float* const planes[] = { out };
    return deliver(Output::Interleaved, planes, frames) * static_cast<std::size_t>(m_channels);
}

std::size_t ffmpegFileReader::getFramesAsStereo(float** out, std::size_t startFrame, std::size_t count)
{
    if (m_channels == 0 || !m_file.isOpen() || count == 0 || startFrame >= static_cast<std::size_t>(kMaxPosition)
        || !seek(static_cast<std::int64_t>(startFrame)))
        return 0;
    return deliver(Output::Stereo, out, count);
}

std::size_t ffmpegFileReader::deliver(Output output, float* const* out, std::size_t frames)
{
    const std::int64_t first = m_position + m_streamOffset;
    std::size_t done = 0;
    while (done < frames) {
        if (!m_pending && decodeNextFrame() != Decoded::Frame)
            break;
        const int available = m_ffmpeg->frame->nb_samples;
        const std::int64_t wanted = first + static_cast<std::int64_t>(done);
        const std::int64_t at = m_pendingPosition + m_pendingUsed;
        if (at < wanted) {
            // Frames before the target (after a seek, or overlapping time stamps).
            const std::int64_t skip = wanted - at;
            if (skip >= available - m_pendingUsed) {
                m_pending = false;
                continue;
            }
            m_pendingUsed += static_cast<int>(skip);
            continue;
        }
        if (at > wanted) {
            // A gap in the stream (an undecodable packet): silence keeps positions true.
            const std::size_t gap = std::min(static_cast<std::size_t>(at - wanted), frames - done);
            silence(output, out, done, gap);
            done += gap;
            continue;
        }
        const int n = static_cast<int>(std::min<std::size_t>(available - m_pendingUsed, frames - done));
        if (!convert(output, out, done, n)) {
            failRead(ReadFailure::Cause::Data, "the decoded audio could not be converted");
            m_position = -1;
            return 0;
        }
        m_pendingUsed += n;
        done += static_cast<std::size_t>(n);
        if (m_pendingUsed >= available)
            m_pending = false;
    }
    m_position += static_cast<std::int64_t>(done);
    return done;
}

bool ffmpegFileReader::convert(Output output, float* const* out, std::size_t at, int frames)
{
    const AVFrame& frame = *m_ffmpeg->frame;
    const std::uint8_t* in[2] = {};
    const std::size_t skip = static_cast<std::size_t>(m_pendingUsed) * static_cast<std::size_t>(m_bytesPerSample);
    if (m_planar) {
        for (int c = 0; c < m_channels; ++c)
            in[c] = frame.extended_data[c] + skip;
    } else {
        in[0] = frame.extended_data[0] + skip * static_cast<std::size_t>(m_channels);
    }
    std::uint8_t* target[2] = {};
    SwrContext* swr = nullptr;
    if (output == Output::Interleaved) {
        target[0] = reinterpret_cast<std::uint8_t*>(out[0] + at * static_cast<std::size_t>(m_channels));
        swr = m_ffmpeg->interleaved;
    } else {
        target[0] = reinterpret_cast<std::uint8_t*>(out[0] + at);
        target[1] = reinterpret_cast<std::uint8_t*>(out[1] + at);
        swr = m_ffmpeg->stereo;
    }
    return swr_convert(swr, target, frames, in, frames) == frames;
}

void ffmpegFileReader::silence(Output output, float* const* out, std::size_t at, std::size_t frames) const
{
    if (output == Output::Interleaved) {
        const std::size_t channels = static_cast<std::size_t>(m_channels);
        std::fill(out[0] + at * channels, out[0] + (at + frames) * channels, 0.0f);
        return;
    }
    std::fill(out[0] + at, out[0] + at + frames, 0.0f);
    std::fill(out[1] + at, out[1] + at + frames, 0.0f);
}

int ffmpegFileReader::_ffmpegRead(void* opaque, std::uint8_t* buffer, int size)
{
    auto& reader = *static_cast<ffmpegFileReader*>(opaque);
    ulvoFile& file = *reader.m_view;
    const std::int64_t got = file.read(reinterpret_cast<char*>(buffer), size);
    if (got > 0)
        return static_cast<int>(got);
    if (got == 0 && file.canRead())
        return AVERROR_EOF;
    reader.m_inputFailed = true;
    return AVERROR(EIO);
}

std::int64_t ffmpegFileReader::_ffmpegSeek(void* opaque, std::int64_t offset, int whence)
{
    ulvoFile& file = *static_cast<ffmpegFileReader*>(opaque)->m_view;
    if (whence == AVSEEK_SIZE)
        return file.length();
    return seekFrom(file, offset, whence) ? file.position() : -1;
}
