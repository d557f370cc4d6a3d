#pragma once
// Reader of mp3, m4a/mp4, aac, aif/aiff and wav files over FFmpeg, with all
// input going through the file object. Delivers the file's own rate as
// 32-bit floats; mono and stereo streams only. Positions count from the
// first frame the decoder delivers after the samples the stream marks for
// skipping (the stream offset places that frame on the decoder's scale).
//
// Only the demuxers of the registered extensions run, and a demuxer never
// opens further files or URLs named inside a file.

#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/audioinputfile.h"

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;

class ffmpegFileReader final : public ulvoAudioFormatReader
{
public:
    // `length` in frames (0: from the stream); `streamIndex` the container
    // index of the stream to open (-1: the first audio stream that opens).
    explicit ffmpegFileReader(ulvo::refptr<ulvoFile> file, std::int64_t length = 0, int streamIndex = -1);
    ~ffmpegFileReader() override;

    // Refuses names ending in ".wma".
    bool initialize() override;
    std::unique_ptr<ulvoAudioFormatReader> clone() const override;
    // Closes the file; reads fail from then on.
    void close() override;

    // Opens the container and chooses the stream.
    bool open();
    // Makes container stream `index` the current one.
    bool openStream(unsigned index);
    // Opens the n-th audio stream in container order; nothing changes when
    // there are fewer.
    void setStreamIndex(unsigned n) override;

    std::uint32_t numChannels() const override;
    std::uint32_t sampleRate() const override;
    std::int64_t numFrames() const override;

    std::int32_t getSampleOffsetToSerato() const override;
    std::int32_t getSampleOffsetToRekordbox() const override;
    std::int32_t getSampleOffsetToTraktor() const override;

    std::size_t getSamples(float* out, std::size_t startSample, std::size_t count) override;
    // Mono is up-mixed with the resampling library's own gains.
    std::size_t getFramesAsStereo(float** out, std::size_t startFrame, std::size_t count) override;

    // Samples the stream marks for skipping past its time zero (a LAME mp3: 1105).
    std::int64_t startSkipSamples() const { return m_startSkip; }
    // Where the first delivered frame lies on the decoder's scale.
    std::int64_t streamOffset() const { return m_streamOffset; }

private:
    struct Ffmpeg;
    enum class Decoded { Frame, End };
    enum class Output { Interleaved, Stereo };

    static int _ffmpegRead(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t _ffmpegSeek(void* opaque, std::int64_t offset, int whence);

    bool chooseStream();
    bool createCodecContext();
    bool createResampleContext();
    bool measureStreamOffset();
    void computeLength();
    void freeStream();
    void freeResampleContext();
    void cleanup();

    std::int64_t timeBaseToFrameNumber(std::int64_t timestamp) const;
    std::int64_t frameNumberToTimeBase(std::int64_t frame) const;

    // Decodes the next frame of the stream into the pending frame; `packets`
    // bounds the packets read (-1: no bound).
    Decoded decodeNextFrame(int packets = -1);
    // Keeps that the decoder gave up on the stream (packet after packet gave
    // no audio) and ends decoding.
    Decoded gaveUp();
    // Empties the decoder after a container seek; `fresh` makes a new one.
    bool resetDecoder(bool fresh);
    // Positions the pending frame at `frame` (delivered scale).
    bool seek(std::int64_t frame);
    std::size_t deliver(Output output, float* const* out, std::size_t frames);
    bool convert(Output output, float* const* out, std::size_t at, int frames);
    void silence(Output output, float* const* out, std::size_t at, std::size_t frames) const;

    AudioInputFile m_file;
    // What FFmpeg reads of it: the file without the pictures of a tag that
    // holds too many to hold at once (trackdata::pictures).
    ulvo::refptr<ulvoFile> m_view;
    std::unique_ptr<Ffmpeg> m_ffmpeg;
    std::int64_t m_length = 0;
    const bool m_lengthGiven;
    std::int64_t m_position = -1;
    int m_streamIndex;
    int m_channels = 0;
    std::int64_t m_streamOffset = 0;
    std::int64_t m_startSkip = 0;
    int m_bytesPerSample = 0;
    bool m_planar = false;

    // The decoded frame being handed out: its first frame's position and
    // how many of its frames are used up.
    bool m_pending = false;
    std::int64_t m_pendingPosition = 0;
    int m_pendingUsed = 0;
    std::int64_t m_nextPosition = 0;
    bool m_nextPositionKnown = false;
    bool m_draining = false;
    bool m_demuxerUsed = false;
    // A read of the file failed (not its end) since the stream opened.
    bool m_inputFailed = false;

    // The first packet of the stream: its time stamp and skip.
    bool m_firstPacketSeen = false;
    std::int64_t m_firstPacketTimestamp = 0;
    std::int64_t m_firstPacketSkip = 0;
};
