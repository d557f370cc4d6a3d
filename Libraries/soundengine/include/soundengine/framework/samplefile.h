#pragma once
// Reading audio sample files into a Sample: WAV (RIFF, RF64 with its 'ds64'
// sizes, Wave64), AIFF and AIFC (FORM) and CAF (caff). ChunkParser walks a
// file's chunks and calls readChunk for each; SampleFile fills the sample
// from the chunks it knows (format, frames, loops and markers, root key and
// tuning, loop-file tempo and slices, the maker chunk with stored analysis).
//
// Files come from anywhere, so every read is bounded by what the file holds:
// each chunk length is checked against what remains before it is read, no
// field is read past its chunk, sizes and positions are 64-bit, and the
// sample data is sized from the bytes the data chunk really holds (never
// from a header's frame count alone). Files smaller than the memory limit
// are read whole; larger ones field by field.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Sample;
class ZqFile;

class ChunkParser
{
public:
    // The longest error text.
    static constexpr int kMaxErrorText = 32;

    ChunkParser() = default;
    virtual ~ChunkParser();
    ChunkParser(const ChunkParser&) = delete;
    ChunkParser& operator=(const ChunkParser&) = delete;

    // Walks `file` (`length` bytes; 0: the file's size). False for a file that
    // is not a chunk file (no text) or a walk that failed (see the text).
    bool readFile(ZqFile* file, int memoryLimitMB, std::int64_t length);
    // Empty when there is no error.
    const std::string& getErrorText() const noexcept { return m_errorText; }

protected:
    static constexpr std::int32_t id(const char (&c)[5])
    {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16)
            | (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8)
            | static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
    }

    // Walks the chunks of one list from the position; false ends the walk.
    bool readList(std::int32_t listType, std::int64_t length);
    // One chunk (`length` data bytes at `dataPos`); the base descends into
    // RIFF and FORM 'LIST' chunks and skips every other. False ends the walk.
    virtual bool readChunk(std::int32_t listType, std::int32_t chunkId, std::int64_t length, std::int64_t dataPos);

    // The `length` bytes at `offset` (-1: at the position), valid until the
    // next call; null when the file does not hold them all. The position
    // moves past them.
    const unsigned char* getData(std::int64_t length, std::int64_t offset = -1);
    // Copies the bytes into `out` (which must hold `length`); false when the file does not hold them.
    bool copyData(void* out, std::int64_t length, std::int64_t offset);

    void setError(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void clearError()
    {
        m_errorText.clear();
    }

    static std::uint16_t be16(const unsigned char* p) noexcept
    {
        return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    static std::uint16_t le16(const unsigned char* p) noexcept
    {
        return static_cast<std::uint16_t>((p[1] << 8) | p[0]);
    }
    static std::uint32_t be32(const unsigned char* p) noexcept;
    static std::uint32_t le32(const unsigned char* p) noexcept;
    static std::uint64_t be64(const unsigned char* p) noexcept;
    static std::uint64_t le64(const unsigned char* p) noexcept;
    // A chunk's 16/32-bit field in the container's byte order.
    std::uint32_t field32(const unsigned char* p) const noexcept
    {
        return m_fileBigEndian ? be32(p) : le32(p);
    }

    bool m_fileBigEndian = false;
    // This engine runs on little-endian hosts only.
    static constexpr bool m_hostBigEndian = false;
    std::int64_t m_pos = 0;
    std::int64_t m_fileLength = 0;
    std::int64_t m_jumpTo = 0;
    // RF64: the real sizes of the RIFF and the 'data' chunk from 'ds64'.
    std::int64_t m_ds64Data = -1;
    bool m_rf64 = false;

private:
    ZqFile* m_file = nullptr;
    std::unique_ptr<unsigned char[]> m_image; // the whole file, when it fits the memory limit
    std::vector<unsigned char> m_block; // the last field read from the file
    std::string m_errorText;
    int m_depth = 0;
};

class SampleFile : public ChunkParser
{
public:
    // At most this many slices and AIFF markers are taken from a file.
    static constexpr int kMaxSlices = 1 << 16;
    static constexpr int kMaxChannels = 8;
    // The largest marker, slice or maker chunk read (they are read whole).
    static constexpr std::int64_t kMaxWholeChunk = 16 << 20;

    // Fills `sample` from `file`; true when the sample has data, frames, bits
    // and channels. `maxSeconds` > 0 keeps at most that much audio (the rest
    // is counted in framesNotLoaded).
    bool readFile(
        Sample* sample, ZqFile* file, int memoryLimitMB, std::int64_t length, bool allow32bit, float maxSeconds);

protected:
    bool readChunk(std::int32_t listType, std::int32_t chunkId, std::int64_t length, std::int64_t dataPos) override;
    virtual bool read_data(std::int64_t length);

    Sample* m_sample = nullptr;

private:
    bool read_fmt(std::int64_t length);
    bool read_smpl(std::int64_t length);
    bool read_acid(std::int64_t length);
    bool read_COMM(std::int64_t length, bool isAIFC);
    bool read_SSND(std::int64_t length);
    bool read_INST(std::int64_t length);
    bool read_MARK(std::int64_t length);
    bool read_basc(std::int64_t length);
    bool read_trns(std::int64_t length);
    bool read_desc(std::int64_t length);
    bool read_caf_inst(std::int64_t length);
    bool read_mark(std::int64_t length);
    bool read_Qkvn(std::int64_t length);
    bool read_ds64(std::int64_t length);
    void calc_MARK();

    std::vector<unsigned char> m_markChunk;
    std::uint16_t m_sustainLoopBeginId = 0;
    std::uint16_t m_sustainLoopEndId = 0;
    float m_beats = 0.0f;
    bool m_allow32bit = true;
    float m_maxSeconds = 0.0f;
    bool m_sawData = false;
};

// Reads a file's format and chunks but only notes where the frames lie.
class SampleFileReadDataLater : public SampleFile
{
public:
    std::int64_t dataOffset = 0;
    std::int64_t dataLength = 0;
    bool dataSwapped = false;

protected:
    bool read_data(std::int64_t length) override;
};
