#include "soundengine/framework/samplefile.h"

#include "soundengine/dsp/analysis/analysisrecord.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

constexpr const char* kCorrupt = "File is corrupt";

int roundBits(int bits)
{
    return bits >= 0 ? (bits + 7) / 8 * 8 : -((-bits + 7) / 8 * 8);
}

float floatOf(std::uint32_t raw)
{
    float f = 0.0f;
    std::memcpy(&f, &raw, 4);
    return f;
}

double doubleOf(std::uint64_t raw)
{
    double d = 0.0;
    std::memcpy(&d, &raw, 8);
    return d;
}

// Four characters in file order, printable.
void fourChars(const unsigned char* p, char out[5])
{
    for (int i = 0; i < 4; ++i)
        out[i] = p[i] >= 32 && p[i] < 127 ? static_cast<char>(p[i]) : '?';
    out[4] = 0;
}

} // namespace

// --- ChunkParser ------------------------------------------------------------------------

ChunkParser::~ChunkParser() = default;

std::uint32_t ChunkParser::be32(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint32_t ChunkParser::le32(const unsigned char* p) noexcept
{
    return (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16)
        | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

std::uint64_t ChunkParser::be64(const unsigned char* p) noexcept
{
    return (static_cast<std::uint64_t>(be32(p)) << 32) | be32(p + 4);
}

std::uint64_t ChunkParser::le64(const unsigned char* p) noexcept
{
    return (static_cast<std::uint64_t>(le32(p + 4)) << 32) | le32(p);
}

void ChunkParser::setError(const char* format, ...)
{
    char text[kMaxErrorText + 1] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_errorText = text;
}

const unsigned char* ChunkParser::getData(std::int64_t length, std::int64_t offset)
{
    if (offset < 0)
        offset = m_pos;
    if (length < 0 || offset > m_fileLength || length > m_fileLength - offset)
        return nullptr;
    m_pos = offset + length;
    if (!m_file)
        return m_image.get() + offset;
    m_block.resize(static_cast<size_t>(std::max<std::int64_t>(length, 1)));
    if (!copyData(m_block.data(), length, offset))
        return nullptr;
    return m_block.data();
}

bool ChunkParser::copyData(void* out, std::int64_t length, std::int64_t offset)
{
    if (length < 0 || offset < 0 || offset > m_fileLength || length > m_fileLength - offset)
        return false;
    m_pos = offset + length;
    if (length == 0)
        return true;
    if (!m_file) {
        std::memcpy(out, m_image.get() + offset, static_cast<size_t>(length));
        return true;
    }
    if (!m_file->seek(static_cast<long>(offset)))
        return false;
    return m_file->readBytes(out, static_cast<unsigned long>(length)) == length;
}

bool ChunkParser::readFile(ZqFile* file, int memoryLimitMB, std::int64_t length)
{
    m_errorText.clear();
    m_jumpTo = 0;
    m_pos = 0;
    m_ds64Data = -1;
    m_rf64 = false;
    m_depth = 0;
    m_fileLength = length > 0 ? length : (file ? file->getSize() : 0);
    if (file && m_fileLength > file->getSize())
        m_fileLength = file->getSize(); // never past what the file holds
    if (!file || m_fileLength < 1) {
        setError("Invalid file length");
        return false;
    }
    m_file = file;
    m_image.reset();
    if (m_fileLength < static_cast<std::int64_t>(memoryLimitMB) * 1048576) {
        // Every byte is read over: no zero fill first.
        m_image.reset(new unsigned char[static_cast<size_t>(m_fileLength)]);
        if (!file->seek(0)
            || file->readBytes(m_image.get(), static_cast<unsigned long>(m_fileLength)) != m_fileLength) {
            m_image.reset();
            m_file = nullptr;
            return false;
        }
        m_file = nullptr;
    }
    bool result = false;
    const unsigned char* head = m_fileLength >= 12 ? getData(12, 0) : nullptr;
    if (head) {
        const std::int32_t container = static_cast<std::int32_t>(be32(head));
        unsigned char headBytes[12];
        std::memcpy(headBytes, head, 12);
        if (container == id("RIFF") || container == id("RF64") || container == id("FORM")) {
            m_fileBigEndian = container == id("FORM");
            m_rf64 = container == id("RF64");
            std::int64_t size = m_fileBigEndian ? be32(headBytes + 4) : le32(headBytes + 4);
            const std::int32_t form = static_cast<std::int32_t>(be32(headBytes + 8));
            if (form == id("WAVE") || form == id("AIFF") || form == id("AIFC")) {
                if (m_rf64 && size == 0xFFFFFFFFLL) {
                    // The real size lies in the 'ds64' chunk that must come first.
                    const unsigned char* ds64 = getData(36, 12);
                    if (ds64 && be32(ds64) == static_cast<std::uint32_t>(id("ds64")) && le32(ds64 + 4) >= 28) {
                        const std::uint64_t riff = le64(ds64 + 8);
                        m_ds64Data = static_cast<std::int64_t>(std::min<std::uint64_t>(le64(ds64 + 16), INT64_MAX / 2));
                        size = static_cast<std::int64_t>(std::min<std::uint64_t>(riff, INT64_MAX / 2));
                    } else {
                        size = 0;
                    }
                }
                const std::int64_t body = size - 4;
                if (body > 0) {
                    const std::int64_t walk = body == m_fileLength - 16 ? size : std::min(body, m_fileLength - 12);
                    m_pos = 12;
                    result = readList(form, walk);
                }
            }
        } else if (container == id("caff")) {
            m_fileBigEndian = true;
            m_pos = 8;
            result = readList(id("caff"), m_fileLength - 8);
        } else if (container == id("riff") && m_fileLength >= 40) {
            const unsigned char* w64 = getData(40, 0);
            if (w64 && std::memcmp(w64 + 24, "wave", 4) == 0) {
                m_fileBigEndian = false;
                const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(le64(w64 + 16), INT64_MAX / 2));
                const std::int64_t body = size - 40;
                if (body > 0) {
                    m_pos = 40;
                    result = readList(
                        id("wave"), body == m_fileLength - 44 ? size - 36 : std::min(body, m_fileLength - 40));
                }
            }
        }
    }
    m_image.reset();
    m_block.clear();
    m_block.shrink_to_fit();
    m_file = nullptr;
    return result;
}

bool ChunkParser::readList(std::int32_t listType, std::int64_t length)
{
    if (length < 9)
        return true;
    // LIST chunks nest; a file cannot make the walk recurse without end.
    if (++m_depth > 8) {
        --m_depth;
        return true;
    }
    const bool wave64 = listType == id("wave");
    const bool caf = listType == id("caff");
    const int headerBytes = wave64 ? 24 : (caf ? 12 : 8);
    std::int64_t remaining = length;
    bool ok = true;
    while (ok) {
        if (m_jumpTo) {
            m_pos = m_jumpTo;
            m_jumpTo = 0;
        }
        const std::int64_t headerPos = m_pos;
        const unsigned char* header = remaining >= headerBytes ? getData(headerBytes) : nullptr;
        if (!header) {
            setError("%s", kCorrupt);
            ok = false;
            break;
        }
        const std::int32_t chunkId = static_cast<std::int32_t>(be32(header));
        std::int64_t chunkLength = 0;
        if (wave64) {
            chunkLength = static_cast<std::int64_t>(std::min<std::uint64_t>(le64(header + 16), INT64_MAX / 2)) - 24;
        } else if (caf) {
            const std::uint64_t raw = be64(header + 4);
            // A CAF 'data' chunk of unknown size (-1) runs to the end of the file.
            chunkLength = raw == std::numeric_limits<std::uint64_t>::max() && chunkId == id("data")
                ? remaining - headerBytes
                : static_cast<std::int64_t>(std::min<std::uint64_t>(raw, INT64_MAX / 2));
        } else {
            chunkLength = field32(header + 4);
            if (m_rf64 && chunkId == id("data") && chunkLength == 0xFFFFFFFFLL && m_ds64Data >= 0)
                chunkLength = m_ds64Data;
        }
        remaining -= headerBytes;
        const std::int64_t dataPos = headerPos + headerBytes;
        if (chunkLength < 0 || chunkLength > remaining) {
            setError("%s", kCorrupt);
            ok = false;
            break;
        }
        if (!readChunk(listType, chunkId, chunkLength, dataPos)) {
            ok = false;
            break;
        }
        std::int64_t extent = chunkLength;
        if (wave64)
            extent = (extent + 7) / 8 * 8;
        else if (!caf)
            extent += extent & 1;
        if (m_jumpTo) {
            remaining += dataPos - m_jumpTo;
        } else {
            remaining -= extent;
            m_pos = dataPos + extent;
        }
        if (remaining <= 8)
            break;
    }
    --m_depth;
    return ok;
}

bool ChunkParser::readChunk(std::int32_t listType, std::int32_t chunkId, std::int64_t length, std::int64_t dataPos)
{
    const bool riffOrForm = listType == id("WAVE") || listType == id("AIFF") || listType == id("AIFC");
    if (chunkId == id("LIST") && riffOrForm && length >= 4) {
        const unsigned char* type = getData(4, dataPos);
        if (!type)
            return true;
        const std::int32_t subType = static_cast<std::int32_t>(be32(type));
        const std::int64_t after = m_pos;
        const bool ok = readList(subType, length - 4);
        m_pos = after;
        return ok;
    }
    return true;
}

// --- SampleFile ----------------------------------------------------------------------------

bool SampleFile::readFile(
    Sample* sample, ZqFile* file, int memoryLimitMB, std::int64_t length, bool allow32bit, float maxSeconds)
{
    if (!sample)
        return false;
    m_sample = sample;
    m_markChunk.clear();
    m_sustainLoopBeginId = 0;
    m_sustainLoopEndId = 0;
    m_beats = 0.0f;
    m_allow32bit = allow32bit;
    m_maxSeconds = maxSeconds;
    m_sawData = false;
    const bool walked = ChunkParser::readFile(file, memoryLimitMB, length);
    Sample& s = *sample;
    if (!m_markChunk.empty() && m_sustainLoopBeginId != m_sustainLoopEndId)
        calc_MARK();
    m_markChunk.clear();
    if (!walked && !getErrorText().empty() && getErrorText() != kCorrupt)
        return false;
    if (m_beats * s.sampleRate > 0.0f && s.frames > 0) {
        s.tempo = static_cast<float>(60.0 * m_beats * s.sampleRate / s.frames);
        if (s.sliceCount > 0 && static_cast<int>(s.slices.size()) == s.sliceCount + 1) {
            for (int i = 0; i < s.sliceCount; ++i)
                s.slices[static_cast<size_t>(i)].beat = m_beats / static_cast<float>(s.frames)
                    * static_cast<float>(s.slices[static_cast<size_t>(i)].frame);
            s.slices[static_cast<size_t>(s.sliceCount)] = { s.frames, m_beats };
        }
    }
    if (s.sliceCount > 0 && s.loopLength == 0) {
        s.loopEnd = s.frames;
        s.loopLength = s.frames;
    }
    const bool result = s.data() && s.frames > 0 && s.bits > 0 && s.channels > 0;
    if (s.loopEnd > s.frames) {
        s.loopEnd = s.frames;
        if (getErrorText().empty())
            setError("Invalid loop end");
    }
    if (s.loopLength > s.loopEnd) {
        s.loopLength = s.loopEnd;
        if (getErrorText().empty())
            setError("Invalid loop length");
    }
    if (s.loopLength < 0)
        s.loopLength = 0;
    return result;
}

bool SampleFile::readChunk(std::int32_t listType, std::int32_t chunkId, std::int64_t length, std::int64_t dataPos)
{
    const bool wave = listType == id("WAVE") || listType == id("wave");
    const bool aiff = listType == id("AIFF") || listType == id("AIFC");
    const bool caf = listType == id("caff");
    m_pos = dataPos;
    // Chunks of markers, slices and maker data are read whole: one larger than
    // any real one is skipped rather than held in memory.
    const bool wholeChunk
        = chunkId == id("Qkvn") || chunkId == id("MARK") || chunkId == id("trns") || (caf && chunkId == id("mark"));
    if (wholeChunk && length > kMaxWholeChunk) {
        const char name[5] = { static_cast<char>(chunkId >> 24), static_cast<char>(chunkId >> 16),
            static_cast<char>(chunkId >> 8), static_cast<char>(chunkId), 0 };
        qCWarning(log_vantor_engine) << "A sample file's" << name << "chunk of" << length << "bytes is skipped";
        return true;
    }
    if (chunkId == id("Qkvn"))
        return read_Qkvn(length);
    if (chunkId == id("minf")) {
        m_sample->hasMinf = 1;
        return true;
    }
    if (chunkId == id("ulvi")) {
        setError("Unsupported Faltrin file");
        return false;
    }
    if (wave) {
        if (chunkId == id("fmt "))
            return read_fmt(length);
        if (chunkId == id("data"))
            return read_data(length);
        if (chunkId == id("smpl"))
            return read_smpl(length);
        if (chunkId == id("acid"))
            return read_acid(length);
        if (chunkId == id("ds64"))
            return read_ds64(length);
    } else if (aiff) {
        if (chunkId == id("COMM"))
            return read_COMM(length, listType == id("AIFC"));
        if (chunkId == id("SSND"))
            return read_SSND(length);
        if (chunkId == id("INST"))
            return read_INST(length);
        if (chunkId == id("MARK"))
            return read_MARK(length);
        if (chunkId == id("basc"))
            return read_basc(length);
        if (chunkId == id("trns"))
            return read_trns(length);
    } else if (caf) {
        if (chunkId == id("desc"))
            return read_desc(length);
        if (chunkId == id("data")) {
            if (length < 4)
                return true;
            m_pos = dataPos + 4; // the edit count
            return read_data(length - 4);
        }
        if (chunkId == id("inst"))
            return read_caf_inst(length);
        if (chunkId == id("mark"))
            return read_mark(length);
    }
    return true;
}

bool SampleFile::read_ds64(std::int64_t)
{
    return true; // read with the header
}

bool SampleFile::read_fmt(std::int64_t length)
{
    // A format chunk after the sample data is ignored: the data was read with the first.
    if (m_sawData)
        return true;
    if (length < 16)
        return false;
    const unsigned char* p = getData(std::min<std::int64_t>(length, 40));
    if (!p)
        return false;
    Sample& s = *m_sample;
    int tag = le16(p);
    if (tag != 1 && tag != 3 && tag != 0xFFFE) {
        setError("Unsupported data format (%d)", static_cast<std::int16_t>(tag));
        return false;
    }
    // The extensible format names its real one in the first two bytes of its sub-format.
    if (tag == 0xFFFE && length >= 26)
        tag = le16(p + 24) == 3 ? 3 : (le16(p + 24) == 1 ? 1 : tag);
    const int channels = le16(p + 2);
    if (channels < 1 || channels > kMaxChannels) {
        setError("Unsupported channel count (%d)", channels);
        return false;
    }
    s.channels = channels;
    s.sampleRate = static_cast<float>(le32(p + 4));
    int bits = roundBits(static_cast<std::int8_t>(le16(p + 14) & 0xFF));
    if (bits == 24 && le16(p + 12) == 4 * channels && tag != 1)
        bits = 32;
    const bool floatTag = tag == 3 || tag == 0xFFFE;
    if (!(bits == 8 || bits == 16 || bits == 24 || ((bits == 32 || bits == 64) && floatTag))) {
        setError("Unsupported bit depth (%d)", bits);
        return false;
    }
    s.bits = static_cast<std::int8_t>(bits);
    return true;
}

bool SampleFile::read_smpl(std::int64_t length)
{
    if (length < 36)
        return true;
    const unsigned char* p = getData(std::min<std::int64_t>(length, 60));
    if (!p)
        return true;
    Sample& s = *m_sample;
    s.rootKey = static_cast<int>(le32(p + 12) & 0x7F);
    const double fraction = static_cast<double>(static_cast<std::int32_t>(le32(p + 16))) / 4294967296.0;
    s.fineTune = static_cast<float>(fraction);
    if (fraction < 0.0)
        s.rootKey += 1;
    if (le32(p + 28) != 0 && length >= 60) {
        const std::int64_t start = le32(p + 44);
        const std::int64_t end = le32(p + 48);
        s.loopEnd = static_cast<int>(std::min<std::int64_t>(end + 1, INT32_MAX));
        s.loopLength = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(end - start + 1, INT32_MAX)));
        s.loopFraction = static_cast<float>(static_cast<double>(le32(p + 52)) / 4294967296.0);
    }
    return true;
}

bool SampleFile::read_acid(std::int64_t length)
{
    if (length < 24)
        return true;
    const unsigned char* p = getData(24);
    if (!p)
        return true;
    Sample& s = *m_sample;
    const std::uint32_t flags = le32(p);
    const float tempo = floatOf(le32(p + 20));
    if (tempo > 20.0f && tempo < 1000.0f && (flags & 0x04))
        s.tempo = tempo;
    if (flags & 0x02) {
        s.rootKey = static_cast<int>(le32(p + 4) & 0x7F);
        const float tune = floatOf(le32(p + 8));
        if (std::isfinite(tune))
            s.fineTune = tune;
    }
    return true;
}

bool SampleFile::read_COMM(std::int64_t length, bool isAIFC)
{
    // A format chunk after the sample data is ignored: the data was read with the first.
    if (m_sawData)
        return true;
    if (length < 18)
        return false;
    const unsigned char* p = getData(std::min<std::int64_t>(length, 22));
    if (!p)
        return false;
    Sample& s = *m_sample;
    const int channels = be16(p);
    if (channels < 1 || channels > kMaxChannels) {
        setError("Unsupported channel count (%d)", channels);
        return false;
    }
    s.channels = channels;
    s.frames = static_cast<int>(std::min<std::uint32_t>(be32(p + 2), INT32_MAX));
    int bits = roundBits(be16(p + 6) & 0xFF);
    const int exponent = static_cast<std::int16_t>(be16(p + 8));
    const double mantissa = static_cast<double>((static_cast<std::uint32_t>(p[10]) << 16) | (p[11] << 8) | p[12]);
    const double rate = std::ldexp(mantissa, (exponent & 0x7FFF) - 16406) * ((exponent & 0x8000) ? -1.0 : 1.0);
    s.sampleRate = std::isfinite(rate) && rate > 0.0 && rate < 1e7 ? static_cast<float>(rate) : 0.0f;
    char type[5] = { 'N', 'O', 'N', 'E', 0 };
    const unsigned char* compression = nullptr;
    if (isAIFC && length >= 22) {
        compression = p + 18;
        std::memcpy(type, compression, 4);
    }
    const auto is = [&](const char* t) { return std::memcmp(type, t, 4) == 0; };
    if (is("fl32") || is("FL32")) {
        bits = 32;
    } else if (is("fl64") || is("FL64")) {
        bits = 64;
    } else if (is("sowt")) {
        if (bits != 16 && bits != 24) {
            setError("Unsupported bit depth (%d)", bits);
            return false;
        }
        bits = -bits;
    } else if (is("NONE") || is("twos") || is("in24") || is("raw ")) {
        if (bits != 16 && bits != 24) {
            setError("Unsupported bit depth (%d)", bits);
            return false;
        }
    } else {
        char shown[5];
        fourChars(compression ? compression : reinterpret_cast<const unsigned char*>(type), shown);
        setError("Unsupported data format (%4.4s)", shown);
        return false;
    }
    s.bits = static_cast<std::int8_t>(bits);
    return true;
}

bool SampleFile::read_SSND(std::int64_t length)
{
    if (length < 8)
        return true;
    const std::int64_t start = m_pos;
    const unsigned char* p = getData(8);
    if (!p)
        return false;
    const std::int64_t offset = be32(p);
    if (offset > length - 8)
        return false; // past the chunk's end: no text, not a sample
    m_pos = start + 8 + offset;
    return read_data(length - 8 - offset);
}

bool SampleFile::read_INST(std::int64_t length)
{
    if (length < 2)
        return true;
    const unsigned char* p = getData(std::min<std::int64_t>(length, 14));
    if (!p)
        return true;
    Sample& s = *m_sample;
    s.rootKey = static_cast<std::int8_t>(p[0]);
    s.fineTune = static_cast<float>(static_cast<std::int8_t>(p[1])) * 0.01f;
    if (length >= 14 && be16(p + 8) == 1) {
        m_sustainLoopBeginId = be16(p + 10);
        m_sustainLoopEndId = be16(p + 12);
    }
    return true;
}

bool SampleFile::read_MARK(std::int64_t length)
{
    if (!m_markChunk.empty() || length < 2)
        return true;
    const unsigned char* p = getData(length);
    if (p)
        m_markChunk.assign(p, p + length);
    return true;
}

void SampleFile::calc_MARK()
{
    Sample& s = *m_sample;
    const unsigned char* p = m_markChunk.data();
    const auto size = static_cast<std::int64_t>(m_markChunk.size());
    const int count = std::min<int>(be16(p), kMaxSlices);
    std::int64_t at = 2;
    std::int64_t begin = -1;
    std::int64_t end = -1;
    for (int i = 0; i < count && at + 7 <= size; ++i) {
        const int markerId = be16(p + at);
        const std::int64_t position = be32(p + at + 2);
        const int n = p[at + 6];
        if (markerId == m_sustainLoopBeginId)
            begin = position;
        if (markerId == m_sustainLoopEndId)
            end = position;
        at += 8 + n - (n & 1);
    }
    if (end >= 0) {
        s.loopEnd = static_cast<int>(std::min<std::int64_t>(end, INT32_MAX));
        if (begin >= 0 && end > begin)
            s.loopLength = static_cast<int>(std::min<std::int64_t>(end - begin, INT32_MAX));
    }
}

bool SampleFile::read_basc(std::int64_t length)
{
    if (length < 16)
        return true;
    const unsigned char* p = getData(16);
    if (!p)
        return true;
    Sample& s = *m_sample;
    const int root = be16(p + 8);
    if (root != 0 && s.rootKey == 0)
        s.rootKey = root + 12;
    const int divisor = be16(p + 14);
    if (divisor != 0) // a zero divisor gives no beat length
        m_beats = static_cast<float>(be16(p + 6)) * 4.0f / static_cast<float>(divisor);
    return true;
}

bool SampleFile::read_trns(std::int64_t length)
{
    Sample& s = *m_sample;
    if (s.sliceCount > 0 || length < 76)
        return true;
    const unsigned char* p = getData(length);
    if (!p)
        return true;
    const int count = static_cast<std::int16_t>(be16(p + 74));
    if (count <= 0)
        return true;
    // Only the slices the chunk really holds.
    const auto held = static_cast<int>(std::min<std::int64_t>(count, length >= 84 ? (length - 80 - 4) / 24 + 1 : 0));
    if (held <= 0)
        return true;
    s.sliceCount = std::min(held, kMaxSlices);
    s.slices.assign(static_cast<size_t>(s.sliceCount) + 1, Sample::Slice {});
    for (int i = 0; i < s.sliceCount; ++i)
        s.slices[static_cast<size_t>(i)].frame
            = static_cast<std::int32_t>(std::min<std::uint32_t>(be32(p + 80 + 24 * i), INT32_MAX));
    return true;
}

bool SampleFile::read_desc(std::int64_t length)
{
    // A format chunk after the sample data is ignored: the data was read with the first.
    if (m_sawData)
        return true;
    if (length < 32)
        return false;
    const unsigned char* p = getData(32);
    if (!p)
        return false;
    Sample& s = *m_sample;
    if (std::memcmp(p + 8, "lpcm", 4) != 0) {
        char shown[5];
        fourChars(p + 8, shown);
        setError("Unsupported data format (%4.4s)", shown);
        return false;
    }
    const double rate = doubleOf(be64(p));
    s.sampleRate = std::isfinite(rate) && rate > 0.0 && rate < 1e7 ? static_cast<float>(rate) : 0.0f;
    const std::uint32_t channels = be32(p + 24);
    if (channels < 1 || channels > static_cast<std::uint32_t>(kMaxChannels)) {
        setError("Unsupported channel count (%u)", channels);
        return false;
    }
    s.channels = static_cast<int>(channels);
    int bits = static_cast<int>(be32(p + 28) & 0xFF);
    if (bits != 16 && bits != 24) {
        setError("Unsupported bit depth (%d)", bits);
        return false;
    }
    if (be32(p + 12) & 2)
        bits = -bits;
    s.bits = static_cast<std::int8_t>(bits);
    return true;
}

bool SampleFile::read_caf_inst(std::int64_t length)
{
    if (length < 4)
        return true;
    const unsigned char* p = getData(4);
    if (!p)
        return true;
    Sample& s = *m_sample;
    const float base = floatOf(be32(p));
    if (!std::isfinite(base) || base < 0.0f || base > 127.0f)
        return true;
    s.rootKey = static_cast<int>(base);
    s.fineTune = base - static_cast<float>(s.rootKey);
    if (s.fineTune > 0.5f) {
        s.rootKey += 1;
        s.fineTune -= 1.0f;
    }
    return true;
}

bool SampleFile::read_mark(std::int64_t length)
{
    if (length < 8)
        return true;
    const unsigned char* p = getData(length);
    if (!p)
        return true;
    Sample& s = *m_sample;
    const std::int64_t count = be32(p + 4);
    double begin = -1.0;
    for (std::int64_t i = 0; i < count && 8 + 28 * (i + 1) <= length; ++i) {
        const unsigned char* marker = p + 8 + 28 * i;
        const double frame = doubleOf(be64(marker + 4));
        if (!std::isfinite(frame) || frame < 0.0 || frame > INT32_MAX)
            continue;
        if (std::memcmp(marker, "slbg", 4) == 0)
            begin = frame;
        else if (std::memcmp(marker, "slen", 4) == 0)
            s.loopEnd = static_cast<int>(frame);
    }
    if (begin >= 0.0 && s.loopEnd > static_cast<int>(begin))
        s.loopLength = s.loopEnd - static_cast<int>(begin);
    return true;
}

bool SampleFile::read_Qkvn(std::int64_t length)
{
    Sample& s = *m_sample;
    s.makerChunk.clear();
    const unsigned char* p = getData(length);
    if (!p || length <= 0)
        return true;
    s.makerChunk.assign(p, p + length);
    unsigned char* chunk = reinterpret_cast<unsigned char*>(s.makerChunk.data());
    std::int64_t at = 0;
    while (at + 8 <= length) {
        if (std::memcmp(chunk + at, "\0\0\0\0", 4) == 0)
            break;
        const std::int64_t recordLength = le32(chunk + at + 4);
        if (recordLength > length - at - 8) {
            qCWarning(log_vantor_engine) << "A sample's maker chunk holds a record that runs past its end; the rest "
                                            "is skipped";
            break;
        }
        unsigned char* payload = chunk + at + 8;
        if (std::memcmp(chunk + at, "StPi", 4) == 0 && recordLength >= 16) {
            // Host order in place (a no-op on this little-endian host).
        } else if (std::memcmp(chunk + at, "PitA", 4) == 0) {
            s.deserializeMetadata(sampleanalysis::kPitchAnalysisKind, static_cast<int>(recordLength),
                reinterpret_cast<const char*>(payload), m_hostBigEndian);
            s.makerChunk.clear();
            break;
        }
        at += 8 + recordLength;
    }
    return true;
}

bool SampleFile::read_data(std::int64_t length)
{
    Sample& s = *m_sample;
    if (s.channels * s.bits == 0) {
        setError("Unknown data format");
        return false;
    }
    if (m_sawData)
        return true; // the first data chunk counts
    bool swap = m_fileBigEndian != m_hostBigEndian;
    int bits = s.bits;
    const bool bigEndianSource = m_fileBigEndian && bits > 0;
    if (bits < 0) {
        bits = -bits;
        swap = !swap;
    }
    const int bytesPerValue = bits / 8;
    const std::int64_t frameBytes = static_cast<std::int64_t>(s.channels) * bytesPerValue;
    if (frameBytes <= 0 || length < 0)
        return false;
    // Frames are what the chunk holds, whatever a header claims.
    const std::int64_t held = length / frameBytes;
    std::int64_t frames = s.frames > 0 ? std::min<std::int64_t>(s.frames, held) : held;
    frames = std::min<std::int64_t>(frames, INT32_MAX / 8);
    s.fileBits = static_cast<std::int8_t>(bits);
    if (bits >= 32 && !m_allow32bit) {
        setError("Unsupported bit depth (%d)", bits);
        return false;
    }
    if (m_maxSeconds > 0.0f && s.sampleRate > 0.0f) {
        const auto limit = static_cast<std::int64_t>(m_maxSeconds * s.sampleRate);
        if (frames > limit) {
            s.framesNotLoaded = static_cast<int>(frames - limit);
            frames = limit;
        }
    }
    s.frames = static_cast<int>(frames);
    const std::int64_t values = frames * s.channels;
    const std::int64_t start = m_pos;
    const std::int64_t rawBytes = values * bytesPerValue;
    std::unique_ptr<char[]> out;
    std::int64_t size = 0;
    // 16- and 32-bit frames are read straight into the sample's block (no
    // zero fill first: every byte is read over); other depths convert from a raw copy.
    auto block = [](std::int64_t bytes) { return std::unique_ptr<char[]>(new char[static_cast<size_t>(bytes)]); };
    std::unique_ptr<char[]> raw;
    if (bits != 16 && bits != 32) {
        raw = block(std::max<std::int64_t>(rawBytes, 1));
        if (!copyData(raw.get(), rawBytes, start))
            return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(raw.get());
    switch (bits) {
    case 8: {
        size = values * 2;
        out = block(std::max<std::int64_t>(size, 1));
        auto* o = reinterpret_cast<std::int16_t*>(out.get());
        for (std::int64_t i = 0; i < values; ++i)
            o[i] = static_cast<std::int16_t>((in[i] << 8) ^ 0x8000);
        s.bits = 16;
        break;
    }
    case 16: {
        size = values * 2;
        out = block(std::max<std::int64_t>(size, 1));
        if (!copyData(out.get(), size, start))
            return false;
        if (swap) {
            auto* b = reinterpret_cast<unsigned char*>(out.get());
            for (std::int64_t i = 0; i < values; ++i)
                std::swap(b[2 * i], b[2 * i + 1]);
        }
        s.bits = 16;
        break;
    }
    case 24: {
        size = values * 4;
        out = block(std::max<std::int64_t>(size, 1));
        auto* o = reinterpret_cast<float*>(out.get());
        for (std::int64_t i = 0; i < values; ++i) {
            const unsigned char* b = in + 3 * i;
            const std::uint32_t u = bigEndianSource
                ? (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) | (b[2] << 8)
                : (static_cast<std::uint32_t>(b[2]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) | (b[0] << 8);
            o[i] = static_cast<float>(static_cast<std::int32_t>(u) >> 8) * (1.0f / 8388608.0f);
        }
        s.bits = 32;
        break;
    }
    case 32: {
        size = values * 4;
        out = block(std::max<std::int64_t>(size, 1));
        if (!copyData(out.get(), size, start))
            return false;
        auto* o = reinterpret_cast<float*>(out.get());
        if (swap) {
            auto* b = reinterpret_cast<unsigned char*>(out.get());
            for (std::int64_t i = 0; i < values; ++i)
                o[i] = floatOf(be32(b + 4 * i));
        }
        if (values > 0 && !(o[values - 1] > -10.0f && o[values - 1] < 10.0f))
            o[values - 1] = 0.0f;
        s.bits = 32;
        break;
    }
    case 64: {
        size = values * 4;
        out = block(std::max<std::int64_t>(size, 1));
        auto* o = reinterpret_cast<float*>(out.get());
        for (std::int64_t i = 0; i < values; ++i) {
            const unsigned char* b = in + 8 * i;
            o[i] = static_cast<float>(doubleOf(swap ? be64(b) : le64(b)));
        }
        s.bits = 32;
        break;
    }
    default:
        return true; // no data: the read fails in readFile
    }
    s.setFrames(std::move(out), size);
    m_sawData = true;
    return true;
}

bool SampleFileReadDataLater::read_data(std::int64_t length)
{
    Sample& s = *m_sample;
    dataLength = length;
    dataOffset = m_pos;
    dataSwapped = std::abs(s.bits) == 24 ? m_fileBigEndian : m_fileBigEndian != m_hostBigEndian;
    return true;
}
