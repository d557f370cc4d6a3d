#pragma once
// Writes a RIFF/WAVE file through a ZqFile (handed in, or opened from a path
// and then owned): the header with its fmt chunk (format 3 for 32 bits, else
// 1), the samples, and the chunk sizes once they are in. Two modes: single
// shot, where every data write carries its own 'data' chunk header (an odd
// 24-bit chunk gets a zero pad byte), and streaming, where startDataSegment
// opens one chunk that later writes extend and updateDataSegment patches so
// the file is readable as it stands. No write lets the file pass 4 GiB.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Sample;
class ZqFile;

class WriteWAV
{
public:
    // The largest file it writes.
    static constexpr std::int64_t kMaxFileBytes = 0xFFFFEFFE;

    WriteWAV(ZqFile* file, int sampleRate, int bitsPerSample, int channels);
    // Creates (or truncates) the file at `path` and owns it; when it cannot,
    // isValid is false and every write fails.
    WriteWAV(const std::string& path, int sampleRate, int bitsPerSample, int channels);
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
    // The same as 32-bit float samples (files made with 32 bits).
    bool writeInterleavedFloatData(const float* planar, int count, int channels);
    // Writes the data chunk size and the RIFF chunk size, so the file is
    // complete as it stands; false on any file failure.
    bool updateDataSegment();
    // Whether startDataSegment opened the streaming chunk.
    bool isStreaming() const noexcept { return m_dataSizePosition >= 0; }
    // `count` interleaved samples (frames × channels) as they are (16-bit,
    // 32-bit float), dithered to 24 bits, or already packed in 24 bits
    // (count × 3 bytes). Outside streaming each write is its own data chunk.
    bool write16bitData(const std::int16_t* samples, int count);
    bool write32bitData(const float* samples, int count);
    bool write24bitData(const float* samples, int count);
    bool write24bitData(const unsigned char* packed, int count);
    // The 'acid' chunk with `tempo`; false in streaming mode or without a file.
    bool writeSliceInfo(float tempo);

    // The whole sample (16, 24 or 32 bits; 32-bit data as 24 bits with
    // `floatAs24bit`) with its 'acid' chunk when it has slices; false for
    // other depths or any failure.
    static bool saveAs(const Sample& sample, const char* path, bool floatAs24bit);
    // Makes `path` name a file that did not exist and creates it empty (so
    // two writers never take one name): the path itself, else its last
    // component numbered before its extension (take.wav → take.1.wav …
    // take.999.wav). False when all are taken or the folder refuses.
    static bool newUniqueFilename(std::string& path);

    // Lowers (or restores) the size the file may reach; at most kMaxFileBytes.
    void setMaxFileBytes(std::int64_t bytes) noexcept;
    std::int64_t maxFileBytes() const noexcept { return m_maxFileBytes; }
    // Writes the RIFF chunk size and flushes the file; false on any failure
    // (a full disk often shows only here).
    [[nodiscard]] bool finish();

private:
    void writeHeader(int sampleRate, int bitsPerSample, int channels);
    bool checkWrite(int count, int channels, int bytesPerSample, std::int64_t& position);
    // Outside streaming: the chunk header of a single-shot write of `bytes`.
    bool beginSingleShot(std::int64_t bytes);
    bool writeChunk(const unsigned char* bytes, std::int64_t length, bool padOdd);

    std::unique_ptr<ZqFile> m_ownedFile;
    ZqFile* const m_file;
    int m_channels = 0;
    bool m_valid = false;
    bool m_finished = false;
    std::int64_t m_dataSizePosition = -1;
    std::int64_t m_maxFileBytes = kMaxFileBytes;
    std::vector<unsigned char> m_scratch;
};
