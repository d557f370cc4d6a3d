#pragma once
// Reader of FLAC files and of FLAC in an Ogg container (a name ending in
// ".oga"), over libFLAC's stream decoder. A damaged frame is caught by its
// own CRC and passed over as silence; the stream's MD5 is not checked (libFLAC
// tells a mismatch only once a whole stream is decoded without a seek, which
// no read here does). Samples are scaled by 1 / (2^(bits - 1) - 1), so full
// scale positive is exactly 1.

#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/audioinputfile.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class flacFileReader final : public ulvoAudioFormatReader
{
public:
    explicit flacFileReader(ulvo::refptr<ulvoFile> file);
    ~flacFileReader() override;

    bool initialize() override;
    std::unique_ptr<ulvoAudioFormatReader> clone() const override;
    void close() override;
    // Opens the file for reading under a new shared lock.
    bool open();

    std::uint32_t numChannels() const override { return m_streamInfo.channels; }
    std::uint32_t sampleRate() const override { return m_streamInfo.sample_rate; }
    std::int32_t blockSizeInSamples() const override;
    std::int32_t bitsPerSample() const override { return 32; }
    // 0 when the stream does not state its length; a stated length beyond
    // the file's last frame is cut to it.
    std::int64_t numFrames() const override;

    std::size_t getSamples(float* out, std::size_t startSample, std::size_t count) override;

private:
    struct DecoderDeleter {
        void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
    };

    static FLAC__StreamDecoderReadStatus _flacRead(
        const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client);
    static FLAC__StreamDecoderSeekStatus _flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client);
    static FLAC__StreamDecoderTellStatus _flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client);
    static FLAC__StreamDecoderLengthStatus _flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client);
    static FLAC__bool _flacEof(const FLAC__StreamDecoder*, void* client);
    static FLAC__StreamDecoderWriteStatus _flacOnData(
        const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client);
    static void _flacOnMetaData(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client);
    static void _flacOnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client);

    void onMetaDataReceived(const FLAC__StreamMetadata* metadata);
    void onDataReceived(const FLAC__Frame* frame, const FLAC__int32* const buffer[]);

    // Whether the block held covers `frame`.
    bool blockHolds(std::uint64_t frame) const;
    // Whether `frame` lies in frames passed over just before the block held.
    bool gapHolds(std::uint64_t frame) const;
    // Keeps why the decoder stopped as the read's failure (not while the
    // tail is searched).
    void noteDecoderFailure();
    // The file's read failed: the view refused (Data) or the file did not
    // deliver (Input); kept for the decoder's failure that follows.
    void noteInputFailure(const ulvoFile& view);
    // Decodes the next block into the block buffer; false at the end or on failure.
    bool decodeNextBlock();
    bool seekTo(std::uint64_t frame);
    // The frame after the last one in the file's tail: found without
    // decoding when a whole frame ends the file where the stream says it
    // ends, else decoded, the decoder left before the first frame again;
    // the stated length when no frame in the tail decodes. Reads at most
    // 64 MiB.
    std::uint64_t lastFrameEnd();
    // The end of the last whole frame in the file's bytes [from, length),
    // the file's position kept; none when there is none.
    std::optional<std::uint64_t> lastFrameEndInBytes(std::uint64_t from, std::uint64_t length);

    AudioInputFile m_file;
    // What the decoder reads: the file, or for FLAC in Ogg its view without pictures.
    ulvo::refptr<ulvoFile> m_view;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> m_decoder;
    FLAC__StreamMetadata_StreamInfo m_streamInfo {};
    bool m_hasStreamInfo = false;
    // While the tail is searched for the last frame, decoding errors are expected.
    bool m_scanning = false;

    // The last block decoded, interleaved with the stream's channel count,
    // covering frames [m_blockStart, m_blockStart + m_blockFrames).
    std::vector<float> m_block;
    std::uint64_t m_blockStart = 0;
    std::uint64_t m_blockFrames = 0;
    // Where frames the decoder passed over begin, before the block held
    // (m_blockStart when none were).
    std::uint64_t m_gapStart = 0;
    ReadFailure m_inputFailure;
    bool m_blockArrived = false;
    // The frame the decoder delivers next.
    static constexpr std::uint64_t kUnknownPosition = UINT64_MAX;
    std::uint64_t m_decodePosition = 0;
};
