#pragma once
// Reader of single-stream, seekable Ogg Vorbis files over vorbisfile.
// Decodes to 16-bit through a 4096-byte buffer and scales by 1 / 32767.
// Chained files (several logical streams) and sources that cannot seek are
// refused.

#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/audioinputfile.h"

#include <vorbis/vorbisfile.h>

#include <string>

class oggFileReader final : public ulvoAudioFormatReader
{
public:
    explicit oggFileReader(ulvo::refptr<ulvoFile> file);
    ~oggFileReader() override;

    bool initialize() override;
    std::unique_ptr<ulvoAudioFormatReader> clone() const override;
    void close() override;
    // Opens the file for reading under a new shared lock.
    bool open();

    std::uint32_t numChannels() const override;
    std::uint32_t sampleRate() const override;
    std::int32_t averageBytesPerSecond() const override;
    std::int32_t bitsPerSample() const override { return 32; }
    std::int64_t numFrames() const override;

    std::size_t getSamples(float* out, std::size_t startSample, std::size_t count) override;

private:
    static size_t _oggReadFunc(void* buffer, size_t size, size_t count, void* source);
    static int _oggSeekFunc(void* source, ogg_int64_t offset, int whence);
    static long _oggTellFunc(void* source);

    // Keeps why decoding stopped at `where`: the view's refusal, a failed
    // read of the file (OV_EREAD) or damage vorbisfile found (`code`).
    void noteFailure(long code, const std::string& where);
    // The header of the first logical stream; null before opening.
    const vorbis_info* info() const;

    AudioInputFile m_file;
    // The file as the decoder reads it (see initialize).
    ulvo::refptr<ulvoFile> m_view;
    mutable OggVorbis_File m_vorbis {};
    bool m_opened = false;
    // A read of the view failed (not its end) since the last call of ov_read began.
    bool m_inputFailed = false;
};
