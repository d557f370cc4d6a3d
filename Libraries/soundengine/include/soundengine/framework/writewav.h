#pragma once
// Writes a RIFF/WAVE file through a ZqFile (not owned): the header with its
// fmt chunk (format 3 for 32 bits, else 1), one data chunk, and the chunk
// sizes once the samples are in.

#include <cstdint>
#include <vector>

class ZqFile;

class WriteWAV
{
public:
    // The largest file it writes.
    static constexpr std::int64_t kMaxFileBytes = 0xFFFFEFFE;

    WriteWAV(ZqFile* file, int sampleRate, int bitsPerSample, int channels);
    // Writes the RIFF chunk size (file length − 8) unless finish did.
    ~WriteWAV();
    WriteWAV(const WriteWAV&) = delete;
    WriteWAV& operator=(const WriteWAV&) = delete;

    // Whether the header was written.
    bool isValid() const { return m_valid; }
    // Once per file; false when already started or on a file failure.
    bool startDataSegment();
    // `count` samples in all, channel after channel; false when the file
    // position cannot be read, the file would pass the limit or count is not
    // a multiple of the channels.
    bool writeAndConvertToInterleaved24bitData(const float* planar, int count, int channels);
    // `count` interleaved samples (frames × the file's channels) as 24-bit
    // integers, clipped to ±1; the same checks.
    bool write24bitData(const float* interleaved, int count);
    // The same as 32-bit float samples (files made with 32 bits).
    bool writeInterleavedFloatData(const float* planar, int count, int channels);
    // Writes the data chunk size and the RIFF chunk size, so the file is
    // complete as it stands; false on any file failure.
    bool updateDataSegment();
    // Lowers (or restores) the size the file may reach; at most kMaxFileBytes.
    void setMaxFileBytes(std::int64_t bytes) noexcept;
    std::int64_t maxFileBytes() const noexcept { return m_maxFileBytes; }
    // Writes the RIFF chunk size and flushes the file; false on any failure
    // (a full disk often shows only here).
    [[nodiscard]] bool finish();

private:
    bool checkWrite(int count, int channels, int bytesPerSample, std::int64_t& position);

    ZqFile* const m_file;
    int m_channels = 0;
    bool m_valid = false;
    bool m_finished = false;
    std::int64_t m_dataSizePosition = -1;
    std::int64_t m_maxFileBytes = kMaxFileBytes;
    std::vector<unsigned char> m_scratch;
};
